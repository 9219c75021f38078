/*
 * Builds, once per test program, the disk images that the wizard tests open, all under one
 * temporary folder. make_images writes a small source tree, formats it onto an ext volume inside
 * "flow", and derives the other images from that work or from blank files with hand-made MBR
 * entries. get keeps the result in a function-local static holder. That holder is built on the
 * first call and removes the folder again when the program exits.
 */
#include "wizard_images.h"

#include <unistd.h>

#include <iterator>
#include <string>
#include <vector>

#include "support/ext_filesystem.h"
#include "support/partition_writer.h"

namespace tarvik::testing {

namespace {

void build_source(const std::filesystem::path& root) {
  write_source_file(root, "readme.txt", "read me first\n");
  write_source_file(root, "docs/letter.txt", "Dear reader,\n");
  write_source_file(root, "docs/deep/deeper/note.txt", std::string(3000, 'n'));
  write_source_file(root, "photos/holiday.png", std::string("\x89PNG\r\n\x1a\n", 8) + "data");
  // Forty files of 100 to 139 bytes plus the four above give the 44 files that the recovery tests
  // expect a full recovery to save.
  for (int i = 0; i < 40; ++i) {
    write_source_file(root, "many/file" + std::to_string(i) + ".dat", std::string(100 + i, 'x'));
  }
}

WizardImages make_images() {
  WizardImages images;
  images.folder =
      std::filesystem::temp_directory_path() / ("tarvik-ui-images-" + std::to_string(::getpid()));
  std::filesystem::remove_all(images.folder);
  std::filesystem::create_directories(images.folder);
  images.source = images.folder / "source";
  build_source(images.source);

  // (2048 + 24576 + 2048) sectors × 512 = 14,680,064 bytes, which leaves 2048 spare sectors after
  // the volume.
  const std::uint64_t disk_bytes =
      (WizardImages::kStart + WizardImages::kVolumeSectors + 2048) * 512ULL;
  images.flow = images.folder / "flow.img";
  const ImageFile flow = ImageFile::create(images.flow, disk_bytes);
  FilesystemSpec mkfs;
  mkfs.label = "flow";
  mkfs.source = images.source;
  mkfs.offset_bytes = WizardImages::kStart * 512ULL;
  // Two 512-byte sectors per block, so 24576 sectors give 12288 blocks.
  mkfs.blocks = WizardImages::kVolumeSectors / 2;
  make_filesystem(flow, mkfs);
  write_mbr(flow, {{kTypeLinux, WizardImages::kStart, WizardImages::kVolumeSectors}});

  images.zeroed_mbr = images.folder / "zeroed-mbr.img";
  // The copy is taken after the MBR is written, so the volume stays intact and only the first 512
  // bytes differ once they are zeroed.
  std::filesystem::copy_file(images.flow, images.zeroed_mbr);
  ImageFile(images.zeroed_mbr).fill(0, 512, 0);

  images.no_linux = images.folder / "no-linux.img";
  const ImageFile no_linux = ImageFile::create(images.no_linux, 4 * 1024 * 1024);
  // A 4 MiB blank disk has 8192 sectors, so this entry spans sectors 2048 to 6143 and its type is
  // not kTypeLinux.
  write_mbr(no_linux, {{0x0C, 2048, 4096}});

  images.unmountable = images.folder / "unmountable.img";
  const ImageFile unmountable = ImageFile::create(images.unmountable, 4 * 1024 * 1024);
  // No filesystem is made, so the Linux entry covers only zero bytes.
  write_mbr(unmountable, {{kTypeLinux, 2048, 4096}});

  images.kinds = images.folder / "kinds.img";
  const ImageFile kinds = ImageFile::create(
      images.kinds, (WizardImages::kKindStarts[2] + WizardImages::kKindSectors + 2048) * 512ULL);
  std::vector<PartitionSpec> partitions;
  for (std::size_t i = 0; i < std::size(WizardImages::kKindTypes); ++i) {
    FilesystemSpec kind;
    kind.type = WizardImages::kKindTypes[i];
    // ext4 gets 256-byte inodes, while ext2 and ext3 get 128.
    kind.inode_size = kind.type == "ext4" ? 256 : 128;
    kind.label = kind.type;
    kind.source = images.source;
    kind.offset_bytes = WizardImages::kKindStarts[i] * 512ULL;
    kind.blocks = WizardImages::kKindSectors / 2;
    make_filesystem(kinds, kind);
    partitions.push_back({kTypeLinux, WizardImages::kKindStarts[i], WizardImages::kKindSectors});
  }
  write_mbr(kinds, partitions);
  return images;
}

struct ImagesHolder {
  // The images are built in the member initializer, so construction, and its cost, happens on the
  // first get.
  WizardImages images = make_images();
  ~ImagesHolder() { std::filesystem::remove_all(images.folder); }
};

}  // namespace

const WizardImages& WizardImages::get() {
  // C++ makes the first call construct this static exactly once, and its destructor runs at exit.
  static const ImagesHolder holder;
  return holder.images;
}

}  // namespace tarvik::testing
