#include "disk/disk_enumeration.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/image_file.h"
#include "support/temp_dir.h"

namespace tarvik {
namespace {

using namespace tarvik::testing;
namespace fs = std::filesystem;

void write_text(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

// A /sys/block and a /dev made of plain folders and files, as the kernel lays them out.
class FakeHost {
 public:
  FakeHost() { fs::create_directories(paths.dev); }

  // A block device folder with its size in sectors (as the kernel writes it, with a newline).
  fs::path disk(const std::string& name, const std::string& size) {
    const fs::path entry = paths.sys_block / name;
    write_text(entry / "size", size + "\n");
    return entry;
  }

  // The device folder behind a disk, reached through a link as sysfs does, at a path below root.
  fs::path linked_device(const fs::path& entry, const fs::path& target) {
    const fs::path device = root / target;
    fs::create_directories(device);
    fs::create_directory_symlink(device, entry / "device");
    return device;
  }

  TempDir dir;
  fs::path root = dir / "host";
  HostPaths paths{root / "sys" / "block", root / "dev"};
};

std::vector<std::string> names_of(const std::vector<DiskSlot>& slots) {
  std::vector<std::string> names;
  for (const auto& slot : slots) {
    names.push_back(fs::path(slot.path).filename().string());
  }
  return names;
}

const DiskSlot* slot_named(const std::vector<DiskSlot>& slots, const std::string& name) {
  for (const auto& slot : slots) {
    if (fs::path(slot.path).filename() == name) {
      return &slot;
    }
  }
  return nullptr;
}

TEST(DiskEnumerationTest, ListsDisksInNameOrderAndLeavesOutEverythingElse) {
  FakeHost host;
  for (const char* name : {"vdb", "sda", "nvme0n1", "mmcblk0", "hdb", "xvda", "sr0", "md0",
                           "mmcblk0boot0", "mmcblk0boot1", "mmcblk0rpmb", "zram0", "dm-0", "ram0",
                           "nbd0", "loop0", "loop1", "loop2"}) {
    host.disk(name, "2048");
  }
  write_text(host.paths.sys_block / "loop1" / "loop" / "backing_file", "/images/disk one.img\n");
  // A loop device with no file behind it has an empty backing_file, or no loop folder at all.
  write_text(host.paths.sys_block / "loop2" / "loop" / "backing_file", "\n");

  const auto slots = enumerate_disks(host.paths);

  // Mapped devices and arrays come last, so the other disks keep their slots.
  EXPECT_EQ(names_of(slots), (std::vector<std::string>{"hdb", "loop1", "mmcblk0", "nvme0n1", "sda",
                                                       "vdb", "xvda", "dm-0", "md0"}));
  for (const auto& slot : slots) {
    EXPECT_EQ(fs::path(slot.path).parent_path(), host.paths.dev) << slot.path;
  }
}

TEST(DiskEnumerationTest, ModelTextComesFromTheDeviceOrItsName) {
  FakeHost host;
  const fs::path sda = host.disk("sda", "16450660");
  write_text(sda / "device" / "vendor", "ATA     \n");
  write_text(sda / "device" / "model", "VBOX HARDDISK   \n");

  const fs::path sdb = host.disk("sdb", "2048");
  const fs::path usb_device =
      host.linked_device(sdb, "devices/pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/6:0:0:0");
  write_text(usb_device / "vendor", "Generic\n");
  write_text(usb_device / "model", "Flash Disk\n");

  const fs::path sdc = host.disk("sdc", "2048");
  const fs::path ata_device = host.linked_device(sdc, "devices/pci0000:00/ata1/host0/0:0:0:0");
  write_text(ata_device / "vendor", "ATA\n");
  write_text(ata_device / "model", "Linked Disk\n");

  // NVMe devices give a PCI vendor number, not a name.
  const fs::path nvme = host.disk("nvme0n1", "2048");
  write_text(nvme / "device" / "vendor", "0x144d\n");
  write_text(nvme / "device" / "model", "Samsung SSD 970\n");

  const fs::path vda = host.disk("vda", "2048");
  write_text(vda / "device" / "model", "QEMU disk\n");

  host.disk("vdb", "2048");  // no device folder
  host.disk("sdd", "0");     // a card reader with no card
  const fs::path sde = host.disk("sde", "0\n");
  write_text(sde / "device" / "model", "Card Reader\n");

  const auto slots = enumerate_disks(host.paths);

  const std::pair<const char*, const char*> expected[] = {
      {"sda", "ATA VBOX HARDDISK"},
      {"sdb", "USB Device"},
      {"sdc", "ATA Linked Disk"},
      {"nvme0n1", "Samsung SSD 970"},
      {"vda", "QEMU disk"},
      {"vdb", "vdb"},
      {"sdd", "Media missing or not inserted"},
      {"sde", "Media missing or not inserted"},
  };
  ASSERT_EQ(slots.size(), std::size(expected));
  for (const auto& [name, model] : expected) {
    SCOPED_TRACE(name);
    const DiskSlot* slot = slot_named(slots, name);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->model, model);
  }
  for (const char* empty : {"sdd", "sde"}) {
    const DiskSlot* slot = slot_named(slots, empty);
    EXPECT_EQ(slot->cylinders, 0u);
    EXPECT_EQ(slot->heads, 0u);
    EXPECT_EQ(slot->sectors_per_track, 0u);
    EXPECT_EQ(slot->capacity, 0u);
  }
}

struct GeometryCase {
  std::string size;  // sectors, as /sys/block/NAME/size gives them
  std::uint32_t cylinders;
  std::uint32_t capacity;
  const char* capacity_text;
};

TEST(DiskEnumerationTest, GeometryIs255HeadsOf63SectorsWhenTheDeviceSaysNothing) {
  const GeometryCase cases[] = {
      // 1024 whole cylinders and 100 sectors that make no cylinder.
      {"16450660", 1024, 16450560, "8032 MB ( Approx )"},
      {"16065", 1, 16065, "7 MB ( Approx )"},
      {"16064", 0, 0, "0 MB ( Approx )"},
      // 4 TiB: the capacity wraps at 2^32 sectors, as the field it fills is 32 bits.
      {"8589934592", 534698, 4294956074u, "2097146 MB ( Approx )"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    FakeHost host;
    host.disk("sda", c.size);
    const auto slots = enumerate_disks(host.paths);
    ASSERT_EQ(slots.size(), 1u);
    const DiskSlot& slot = slots[0];
    EXPECT_EQ(slot.path, (host.paths.dev / "sda").string());
    EXPECT_EQ(slot.model, "sda");
    EXPECT_EQ(slot.heads, 255u);
    EXPECT_EQ(slot.sectors_per_track, 63u);
    EXPECT_EQ(slot.cylinders, c.cylinders);
    EXPECT_EQ(slot.capacity, c.capacity);

    const auto details = disk_details(slot);
    ASSERT_EQ(details.size(), 5u);
    const std::pair<std::string, std::string> lines[] = {
        {"Model", "sda"}, {"Capacity", c.capacity_text}, {"Cylinders", std::to_string(c.cylinders)},
        {"Head", "255"},  {"Sectors Per Track", "63"},
    };
    for (std::size_t i = 0; i < details.size(); ++i) {
      EXPECT_EQ(details[i].caption, lines[i].first);
      EXPECT_EQ(details[i].value, lines[i].second);
    }
  }
}

// Volume groups, encrypted volumes and software RAID: the devices a Linux volume often lives on.
TEST(DiskEnumerationTest, MappedDevicesByTheirMapperNameAndArraysWithTheirLevel) {
  FakeHost host;
  host.disk("sda", "16450660");
  const fs::path home = host.disk("dm-0", "6442450944");
  write_text(home / "dm" / "name", "vg-home\n");
  host.disk("dm-1", "2048");  // no dm folder: known only by its kernel name
  const fs::path hostile = host.disk("dm-2", "2048");
  write_text(hostile / "dm" / "name", "../sda\n");
  const fs::path mirror = host.disk("md0", "409600");
  write_text(mirror / "md" / "level", "raid1\n");
  host.disk("md127", "2048");  // an array whose level cannot be read
  host.disk("md1", "0");       // an array that is not running

  const auto slots = enumerate_disks(host.paths);

  struct Expected {
    fs::path path;
    std::string model;
    std::uint64_t sectors;
  };
  const Expected expected[] = {
      {host.paths.dev / "sda", "sda", 16450660},
      {host.paths.dev / "mapper" / "vg-home", "vg-home", 6442450944},
      {host.paths.dev / "dm-1", "dm-1", 2048},
      {host.paths.dev / "dm-2", "../sda", 2048},
      {host.paths.dev / "md0", "md0 (raid1)", 409600},
      {host.paths.dev / "md1", std::string(kNoMediaModel), 0},
      {host.paths.dev / "md127", "md127", 2048},
  };
  ASSERT_EQ(slots.size(), std::size(expected));
  for (std::size_t i = 0; i < slots.size(); ++i) {
    SCOPED_TRACE(expected[i].path);
    EXPECT_EQ(slots[i].path, expected[i].path.string());
    EXPECT_EQ(slots[i].model, expected[i].model);
    EXPECT_EQ(slots[i].sectors, expected[i].sectors);
  }
  // Past 2^32 sectors the count is whole; the last sector is where a search of it ends.
  EXPECT_EQ(slots[1].last_sector(), 6442450943u);
  EXPECT_EQ(slots[5].last_sector(), 0u);
}

TEST(DiskEnumerationTest, AMissingSysBlockListsNothing) {
  TempDir dir;
  EXPECT_TRUE(enumerate_disks({dir / "no-sys" / "block", dir / "dev"}).empty());
}

TEST(DiskEnumerationTest, AnImageFileIsModelledByItsFileName) {
  TempDir dir;
  const auto image = ImageFile::create(dir / "my disk.img", 16450660ULL * 512);
  const DiskSlot slot = image_file_slot(image.path());
  EXPECT_EQ(slot.path, image.path().string());
  EXPECT_EQ(slot.model, "my disk.img");
  EXPECT_EQ(slot.cylinders, 1024u);
  EXPECT_EQ(slot.heads, 255u);
  EXPECT_EQ(slot.sectors_per_track, 63u);
  EXPECT_EQ(slot.capacity, 16450560u);
  EXPECT_EQ(disk_details(slot)[1].value, "8032 MB ( Approx )");

  const DiskSlot missing = image_file_slot(dir / "gone.img");
  EXPECT_EQ(missing.model, "gone.img");
  EXPECT_EQ(missing.capacity, 0u);
}

}  // namespace
}  // namespace tarvik
