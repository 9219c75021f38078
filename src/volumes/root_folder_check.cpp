/*
 * Decides whether a superblock found on disk starts a real volume by reading just enough of it to
 * judge. A scratch ScanSession with silenced messages takes the volume's bounds, then the
 * superblock is validated and the group descriptor table located. The table's inode tables and
 * in-use counts go to an InodeReader, which reads inode 2 and the first block of its data. The
 * check passes only when that block's first two entries are "." and "..", both naming the root.
 * Any failure, or a stop flag set along the way, gives false.
 */
#include "volumes/root_folder_check.h"

#include <string_view>
#include <vector>

#include "ext2/directory_entries.h"
#include "ext2/file_record.h"
#include "ext2/group_descriptors.h"
#include "ext2/inode.h"
#include "ext2/superblock.h"
#include "port/messages.h"

namespace tarvik {

namespace {

// The check only judges; nothing it meets is the user's business.
class SilentMessages final : public Messages {
 public:
  // Messages are dropped and every question is answered No without being shown.
  void show_message(MessageKind, std::string_view) override {}
  Answer ask_yes_no(MessageKind, std::string_view) override { return Answer::No; }
};

// Whether the first two live entries of the block are "." and "..", both naming the root.
bool opens_as_root_folder(std::span<const std::uint8_t> block, const StopFlag& stop) {
  int seen = 0;
  bool as_root = true;
  // seen counts every entry the walk reports; only the first two are compared, but the count must
  // reach 2, so a block holding a single entry fails.
  walk_directory_block(block, stop, [&](const DirectoryEntry& entry) {
    if (seen < 2) {
      as_root = as_root && entry.inode == kRootInode && entry.name == (seen == 0 ? "." : "..");
    }
    ++seen;
  });
  return as_root && seen >= 2 && !stop.is_set();
}

}  // namespace

bool root_folder_confirms(SectorReader& reader, std::uint64_t start, std::uint64_t length,
                          std::span<const std::uint8_t> superblock, const StopFlag& stop) {
  SilentMessages silent;
  ScanSession session(silent);
  VolumeGeometry& geometry = session.geometry;
  geometry.volume_start = start;
  geometry.volume_length = length;
  // An incompat bit outside kIncompatReadable refuses the volume before any table is read.
  if (!validate_superblock(start + kSuperblockSectorOffset, superblock, geometry) ||
      geometry.superblock.unreadable_features() != 0) {
    return false;
  }
  GroupTable groups;
  // A table with any damaged group, or any group it does not describe, does not confirm the
  // volume.
  if (stop.is_set() || !find_group_descriptor_table(reader, geometry, superblock, groups) ||
      !groups.damaged_groups.empty() || groups.undescribed_groups != 0) {
    return false;
  }
  // The InodeReader reads inodes through the session, so the session gets the group tables before
  // the reader is built.
  session.inode_tables = std::move(groups.inode_tables);
  session.inodes_in_use = std::move(groups.inodes_in_use);
  InodeReader inodes(reader, session);
  const auto root = inodes.read_inode(kRootInode);
  if (!root || !root->is_directory()) {
    return false;
  }
  const std::uint64_t block = inodes.first_data_block(kRootInode);
  if (block == 0 || stop.is_set()) {
    return false;
  }
  std::vector<std::uint8_t> bytes(geometry.block_size());
  // The block is judged only when the read returns 0.
  if (reader.read_sectors_or_zeros(geometry.block_sector(block), geometry.sectors_per_block,
                                   bytes) != 0) {
    return false;
  }
  return opens_as_root_folder(bytes, stop);
}

}  // namespace tarvik
