/*
 * Turns VolumeEntry values into the text that the volume list and its detail panes show, and keeps
 * VolumeTable's entries within kVolumeTableCapacity. volume_tree_label numbers entries from 1 and
 * adds the name unless it is the unnamed placeholder. volume_details and volume_table_details
 * build label and value pairs; the latter adds a type line and a partition name line only when the
 * entry has them.
 */
#include "volumes/volume_table.h"

#include <algorithm>

#include "disk/size_text.h"
#include "volumes/gpt_types.h"

namespace tarvik {

const char* volume_scheme_name(VolumeScheme scheme) {
  switch (scheme) {
    case VolumeScheme::Mbr:
      return "mbr";
    case VolumeScheme::Gpt:
      return "gpt";
    case VolumeScheme::GptBackup:
      return "gpt-backup";
    case VolumeScheme::None:
      break;
  }
  return "none";
}

bool VolumeTable::append(VolumeEntry entry) {
  // Returns false without adding when the table is full; read_partition_table tests full() first
  // so that it can note the entries it leaves out.
  if (full()) {
    return false;
  }
  entries_.push_back(std::move(entry));
  return true;
}

void VolumeTable::restore_count(std::size_t count) {
  // A count above capacity is cut to kVolumeTableCapacity; a count below the current size drops
  // the later entries, and one above it adds default-constructed entries.
  entries_.resize(std::min(count, kVolumeTableCapacity));
}

std::string volume_tree_label(std::size_t index, const VolumeEntry& entry) {
  // index is zero-based, so the first entry reads "Linux Partition 1", and a named one reads
  // "Linux Partition 1 ( data ) ".
  std::string label = "Linux Partition " + std::to_string(index + 1);
  if (entry.name != kUnnamedVolume) {
    label += " ( " + entry.name + " ) ";
  }
  return label;
}

std::vector<DetailLine> volume_details(const VolumeEntry& entry) {
  return {
      {"Volume Type  ", "Linux Volume"},
      {"Volume Name    ", entry.name},
      {"Volume Start      ", std::to_string(entry.start)},
      {"Volume Size     ", approx_megabytes_text(entry.size)},
      {"File System     ", entry.filesystem ? filesystem_kind_name(*entry.filesystem) : "Unknown"},
  };
}

namespace {

std::string scheme_text(VolumeScheme scheme) {
  switch (scheme) {
    case VolumeScheme::Mbr:
      return "MBR";
    case VolumeScheme::Gpt:
      return "GPT";
    case VolumeScheme::GptBackup:
      return "GPT, backup copy (the primary table is damaged)";
    case VolumeScheme::None:
      break;
  }
  return "None";
}

}  // namespace

std::string partition_type_text(const VolumeEntry& entry) {
  const bool gpt = entry.scheme == VolumeScheme::Gpt || entry.scheme == VolumeScheme::GptBackup;
  // Only GPT entries look up their type's name; an MBR type such as "0x83", or a GPT type whose
  // name is empty, is shown as stored.
  const std::string_view name = gpt ? gpt_type_name(entry.type) : std::string_view();
  return name.empty() ? entry.type : std::string(name);
}

std::vector<DetailLine> volume_table_details(const VolumeEntry& entry) {
  std::vector<DetailLine> lines{{"Partition Table ", scheme_text(entry.scheme)}};
  // An entry with an empty type gets no type line.
  if (!entry.type.empty()) {
    lines.push_back({"Partition Type  ", partition_type_text(entry)});
  }
  if (entry.partition_name) {
    lines.push_back({"Partition Name  ", *entry.partition_name});
  }
  lines.push_back({"Sector Size       ", std::to_string(entry.sector_size) + " bytes"});
  return lines;
}

}  // namespace tarvik
