/*
 * Turns a ScanReport into one line for the user. It adds one clause per kind of damage found, in a
 * fixed order, and returns an empty string when nothing applies.
 */
#include "ext2/scan_report.h"

namespace tarvik {

std::string describe_scan_damage(const ScanReport& report) {
  std::string text;
  // The separator is put only between parts, so the line neither starts nor ends with "; ".
  const auto add = [&text](const std::string& part) { text += (text.empty() ? "" : "; ") + part; };
  if (report.root_unreadable) {
    add("the root folder cannot be read");
  }
  std::uint64_t folders = 0;
  std::uint64_t sectors = 0;
  for (const DamagedFolder& damage : report.damaged_folders) {
    // When the root is unreadable, its inode 2 record is already told by the first clause and is
    // not counted again. Its unreadable sectors still go into the sum, so a root plus one other
    // damaged folder reads "1 folder(s)".
    if (!(report.root_unreadable && damage.inode == 2 &&
          damage.loss == FolderLoss::UnreadableInode)) {
      ++folders;
    }
    sectors += damage.unreadable_sectors;
  }
  if (folders != 0) {
    add(std::to_string(folders) + " folder(s) could not be read whole" +
        (sectors != 0 ? " (" + std::to_string(sectors) + " unreadable sectors)" : ""));
  }
  if (!report.damaged_groups.empty() || report.undescribed_groups != 0) {
    // Groups with a damaged table and groups left undescribed are told as one count.
    add(std::to_string(report.damaged_groups.size() + report.undescribed_groups) +
        " group(s) have no sound inode table: their files cannot be listed");
  }
  if (report.unreadable_inode_sectors != 0) {
    add(std::to_string(report.unreadable_inode_sectors) +
        " unreadable sector(s) in the inode tables");
  }
  if (report.unreadable_inodes != 0) {
    add(std::to_string(report.unreadable_inodes) +
        " entries left out: their inodes could not be read");
  }
  if (report.out_of_memory) {
    add("memory ran out: the listing is not complete");
  }
  return text;
}

}  // namespace tarvik
