// The snapshot loader on any file. A refused file must leave everything in memory as it was; an
// accepted one must give a sound folder tree, and saving it and loading that again must give the
// same scan back. The input is also the disk, against whose superblock the loader checks the file.
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <memory>
#include <tuple>

#include "ext2/folder_tree.h"
#include "fuzz_support.h"
#include "recovery/snapshot.h"

using namespace tarvik;

namespace {

using Record = std::tuple<std::uint32_t, std::uint32_t, std::uint32_t, std::string, std::uint32_t,
                          std::uint64_t, std::uint32_t, RecordKind>;

// Everything a load may replace, and what the browse step shows of it.
struct State {
  std::uint16_t disk_index;
  std::uint16_t volume_index;
  std::array<std::uint64_t, 14> geometry;
  InodeTableList inode_tables;
  std::vector<Record> folders;
  std::vector<Record> files;
  std::uint32_t folder_count;
  std::uint32_t file_count;
  std::vector<std::tuple<std::string, std::uint32_t, std::uint32_t>> volumes;
  std::vector<std::tuple<std::uint32_t, std::uint32_t, std::vector<std::uint32_t>, bool>> items;
  std::vector<std::string> paths;

  bool operator==(const State&) const = default;
};

std::vector<Record> records_of(const std::vector<FileRecord>& records) {
  std::vector<Record> out;
  for (const FileRecord& r : records) {
    out.emplace_back(r.inode, r.ordinal, r.parent, r.name, r.time, r.size, r.tree_item, r.kind);
  }
  return out;
}

State capture(const RecoveryContext& context) {
  const ScanSession& s = context.session;
  const VolumeGeometry& g = s.geometry;
  State state{s.disk_index,
              s.volume_index,
              {g.volume_length, g.volume_start, g.sectors_per_block,
               static_cast<std::uint32_t>(g.blocks_count),
               g.inodes_count, g.blocks_per_group, g.inodes_per_group, g.group_count,
               g.superblock_sector, g.sectors_per_group, g.gdt_sector, g.inode_size,
               g.large_files ? 1u : 0u, s.tree_item_count},
              s.inode_tables,
              records_of(s.directories()),
              records_of(s.files()),
              s.folder_count,
              s.file_count,
              {},
              {},
              {}};
  for (const VolumeEntry& v : context.volumes.entries()) {
    state.volumes.emplace_back(v.name, v.size, v.start);
  }
  for (std::uint32_t n = 1; n <= context.folder_tree.item_count(); ++n) {
    const FolderTree::Item& item = context.folder_tree.item(n);
    state.items.emplace_back(item.record, item.parent, item.children, item.expanded);
    state.paths.push_back(item_path(s, context.folder_tree, n));
  }
  return state;
}

// A scan in memory before the load: two volumes, a few folders and files, a tree.
void fill(RecoveryContext& context) {
  ScanSession& s = context.session;
  context.volumes.append({"first", 2048, 63, 0});
  context.volumes.append({"second", 4096, 4096, 0});
  s.disk_index = 3;
  s.volume_index = 1;
  s.geometry = {4096, 4096, 2, 2048, 256, 8192, 256, 1, 4098, 16384, 4100, 128, false};
  s.append_inode_table(5);
  s.add_directory_record("docs", 12, kRootInode, 0, 1024, 1600000000, RecordKind::Folder);
  s.add_directory_record("old", 13, 12, 1, 1024, 1600000001, RecordKind::Folder);
  s.folder_count = 2;
  s.add_file_record("a.txt", 14, kRootInode, 0, 10, 1600000002, RecordKind::File);
  s.add_file_record("b.txt", 15, 13, 1, 20, 1600000003, RecordKind::File);
  s.file_count = 2;
  NoProgress progress;
  context.folder_tree = build_folder_tree(s, progress);
}

std::string scratch_file(const char* name) {
  static const fuzz::ScratchFolder* folder = new fuzz::ScratchFolder();  // lives for the process
  return folder->path() + "/" + name;
}

bool write_file(const std::string& path, const std::uint8_t* data, std::size_t size) {
  ::unlink(path.c_str());
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  return static_cast<bool>(out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = scratch_file("input.vtrz");
  FUZZ_REQUIRE(write_file(path, data, size));

  fuzz::CountingMessages messages;
  NoProgress progress;
  RecoveryContext context(messages);
  context.disk.attach(std::make_unique<fuzz::InputDevice>(std::span(data, size)), "input");
  fill(context);
  const State before = capture(context);
  if (!load_snapshot(context, path, progress, false)) {
    FUZZ_REQUIRE(messages.shown == 1);
    FUZZ_REQUIRE(capture(context) == before);
    return 0;
  }
  FUZZ_REQUIRE(messages.shown == 0);
  const ScanSession& session = context.session;
  // Records of inode 0 and repeated folder inodes are dropped; the counts are the file's.
  FUZZ_REQUIRE(session.directories().size() <= session.folder_count);
  FUZZ_REQUIRE(session.files().size() == session.file_count);
  FUZZ_REQUIRE(session.volume_index < context.volumes.count());
  FUZZ_REQUIRE(context.volumes[session.volume_index].name.empty());
  FUZZ_REQUIRE(session.disk_index < 10);
  fuzz::check_tree(context);

  // Saved and loaded again, the scan is the same.
  const auto saved = save_snapshot(context, scratch_file("again"));
  FUZZ_REQUIRE(saved.has_value());
  fuzz::CountingMessages messages_again;
  RecoveryContext again(messages_again);
  again.disk.attach(std::make_unique<fuzz::InputDevice>(std::span(data, size)), "input");
  FUZZ_REQUIRE(load_snapshot(again, *saved, progress, false));
  State first = capture(context);
  State second = capture(again);
  // The save counts the records kept, where the file may have counted dropped ones too; a fresh
  // context has no volume names or sizes to keep, only the count comes back.
  first.folder_count = second.folder_count;
  FUZZ_REQUIRE(first.volumes.size() == second.volumes.size());
  first.volumes = second.volumes;
  FUZZ_REQUIRE(first == second);
  return 0;
}
