/*
 * Collects what the drive information dialog shows from the context's scan session, its volume
 * geometry and the volume table into a DriveInformation, and drive_information_lines then turns
 * that into captioned text lines in display order. The superblock's feature names come as one
 * space-separated string, are split into a list here and joined back with single spaces for
 * display; an empty list is shown as "None".
 */
#include "recovery/drive_information.h"

#include <sstream>

namespace tarvik {

namespace {

// Stream extraction skips any run of whitespace, so "a  b " gives {"a", "b"} and never an empty
// word.
std::vector<std::string> split_words(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  for (std::string word; in >> word;) {
    words.push_back(word);
  }
  return words;
}

// Single spaces between words and none at the ends; an empty list gives an empty string.
std::string joined(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& word : words) {
    if (!text.empty()) {
      text += ' ';
    }
    text += word;
  }
  return text;
}

}  // namespace

DriveInformation drive_information(const RecoveryContext& context) {
  const ScanSession& session = context.session;
  const VolumeGeometry& geometry = session.geometry;
  DriveInformation info;
  // An index past the table leaves the name empty instead of reading past its end.
  if (session.volume_index < context.volumes.count()) {
    info.volume_name = context.volumes[session.volume_index].name;
  }
  info.volume_start = geometry.volume_start;
  info.volume_size = geometry.volume_length;
  info.sectors_per_block = geometry.sectors_per_block;
  info.superblock_sector = geometry.superblock_sector;
  info.total_files = session.file_count;
  info.total_folders = session.folder_count;
  // Any mode other than Extensive reads as "Normal".
  info.recovery_type = session.scan_mode == ScanMode::Extensive ? "Extensive" : "Normal";
  // A session that never judged a superblock has empty fields, which would read as ext2.
  const SuperblockFields& superblock = geometry.superblock;
  // When the magic is zero, filesystem stays empty and the lines show "Unknown", and features
  // stays empty and shows as "None".
  if (superblock.magic) {
    info.filesystem = superblock.kind();
    info.features = split_words(feature_names(superblock));
    info.needs_recovery = superblock.has_incompat(kIncompatRecover);
  }
  return info;
}

std::vector<DetailLine> drive_information_lines(const DriveInformation& info) {
  // Block Size is sectors per block, not bytes.
  std::vector<DetailLine> lines{
      {"Volume Name", info.volume_name},
      {"Volume Start", std::to_string(info.volume_start)},
      {"Volume Size", std::to_string(info.volume_size)},
      {"Block Size", std::to_string(info.sectors_per_block)},
      {"Super Block Start", std::to_string(info.superblock_sector)},
      {"Total Files", std::to_string(info.total_files)},
      {"Total Folders", std::to_string(info.total_folders)},
      {"Recovery Type", info.recovery_type},
      {"File System", info.filesystem ? filesystem_kind_name(*info.filesystem) : "Unknown"},
      {"Features", info.features.empty() ? "None" : joined(info.features)},
  };
  if (info.needs_recovery) {
    lines.push_back({"State",
                     "Not cleanly unmounted (needs_recovery): read as it stands, without "
                     "replaying the journal"});
  }
  return lines;
}

}  // namespace tarvik
