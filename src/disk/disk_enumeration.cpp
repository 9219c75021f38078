/*
 * Lists the host's disks by scanning the sysfs block directory and keeping names of known disk
 * kinds. The list is sorted so plain disks come first in name order, then mapped devices and md
 * arrays. Each kept entry gets its size in 512-byte sectors from sysfs, a display model and a
 * geometry. The geometry comes from HDIO_GETGEO when the device answers, otherwise from 255 heads
 * and 63 sectors per track. An image file gets a slot the same way, from its byte size.
 */
#include "disk/disk_enumeration.h"

#include <fcntl.h>
#include <linux/hdreg.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <optional>

#include "disk/size_text.h"

namespace tarvik {

namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kDefaultHeads = 255;
constexpr std::uint32_t kDefaultSectorsPerTrack = 63;

// Only the first line is read: leading spaces and tabs and trailing whitespace are trimmed. A
// missing or empty file gives an empty string, which callers treat as absent.
std::string read_text(const fs::path& path) {
  std::ifstream in(path);
  std::string text;
  std::getline(in, text);
  const auto first = text.find_first_not_of(" \t");
  const auto last = text.find_last_not_of(" \t\r\n");
  return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
}

bool starts_with_any(const std::string& name, std::initializer_list<std::string_view> prefixes) {
  return std::any_of(prefixes.begin(), prefixes.end(),
                     [&](std::string_view prefix) { return name.starts_with(prefix); });
}

// Mapped devices and arrays come after every other disk, so that adding them moved no disk to
// another slot.
bool is_mapped_device(const std::string& name) {
  return name.starts_with("dm-");
}

bool is_raid_array(const std::string& name) {
  return name.starts_with("md");
}

bool is_listed_disk(const fs::path& entry) {
  const std::string name = entry.filename().string();
  if (starts_with_any(name, {"sd", "hd", "vd", "xvd"})) {
    return true;
  }
  if (name.starts_with("nvme")) {
    // An 'n' must follow the "nvme" prefix: nvme0n1 is kept, and the controller node nvme0 is not.
    return name.find('n', 4) != std::string::npos;
  }
  if (name.starts_with("mmcblk")) {
    // Leaves out mmcblk0boot0 and mmcblk0rpmb but keeps mmcblk0.
    return name.find("boot") == std::string::npos && name.find("rpmb") == std::string::npos;
  }
  if (name.starts_with("loop")) {
    // A loop device with no backing file is left out.
    return !read_text(entry / "loop" / "backing_file").empty();
  }
  return is_mapped_device(name) || is_raid_array(name);
}

bool listed_later(const fs::path& entry) {
  const std::string name = entry.filename().string();
  return is_mapped_device(name) || is_raid_array(name);
}

// The path a user knows the device by: /dev/mapper/NAME for a mapped device that has a name.
std::string device_path(const HostPaths& host, const fs::path& entry) {
  const std::string name = entry.filename().string();
  if (is_mapped_device(name)) {
    const std::string mapped = read_text(entry / "dm" / "name");
    // The name goes under /dev/mapper only if it stays inside that directory. A name with a slash,
    // or "." or "..", falls back to /dev/NAME.
    if (!mapped.empty() && mapped.find('/') == std::string::npos && mapped != "." &&
        mapped != "..") {
      return (host.dev / "mapper" / mapped).string();
    }
  }
  return (host.dev / name).string();
}

std::string model_text(const fs::path& entry) {
  const std::string name = entry.filename().string();
  if (is_mapped_device(name)) {
    const std::string mapped = read_text(entry / "dm" / "name");
    return mapped.empty() ? name : mapped;
  }
  if (is_raid_array(name)) {
    const std::string level = read_text(entry / "md" / "level");
    return level.empty() ? name : name + " (" + level + ")";
  }
  std::error_code error;
  const fs::path device = fs::canonical(entry / "device", error);
  // A device whose resolved sysfs path passes through a USB node shows the generic USB model
  // instead of its own model text.
  if (!error && device.string().find("/usb") != std::string::npos) {
    return std::string(kUsbModel);
  }
  const std::string model = read_text(entry / "device" / "model");
  if (model.empty()) {
    return entry.filename().string();
  }
  const std::string vendor = read_text(entry / "device" / "vendor");
  // A vendor starting with "0x" is left out: vendor "ATA" with model "X" gives "ATA X", and vendor
  // "0x1af4" gives just "X".
  return vendor.empty() || vendor.starts_with("0x") ? model : vendor + " " + model;
}

// The geometry the device reports, when it answers.
std::optional<hd_geometry> reported_geometry(const fs::path& device) {
  const int fd = ::open(device.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    return std::nullopt;
  }
  hd_geometry geometry{};
  // A device that answers with zero heads or zero sectors per track counts as not answering. This
  // also keeps set_geometry from dividing by zero.
  const bool answered =
      ::ioctl(fd, HDIO_GETGEO, &geometry) == 0 && geometry.heads != 0 && geometry.sectors != 0;
  ::close(fd);
  return answered ? std::optional(geometry) : std::nullopt;
}

void set_geometry(DiskSlot& slot, std::uint64_t sectors, std::optional<hd_geometry> reported) {
  slot.heads = reported ? reported->heads : kDefaultHeads;
  slot.sectors_per_track = reported ? reported->sectors : kDefaultSectorsPerTrack;
  // The reported cylinder count is 16 bits and overflows on any modern disk: take what the size
  // allows instead.
  slot.cylinders =
      static_cast<std::uint32_t>(sectors / (std::uint64_t{slot.heads} * slot.sectors_per_track));
  // 1,000,000 sectors at 255 × 63 = 16,065 per cylinder gives 62 cylinders and a capacity of
  // 996,030. Capacity is rounded down to whole cylinders, while sectors keeps the true count.
  slot.capacity = slot.cylinders * slot.heads * slot.sectors_per_track;
  slot.sectors = sectors;
}

}  // namespace

std::vector<DiskSlot> enumerate_disks(const HostPaths& host) {
  std::vector<fs::path> entries;
  std::error_code error;
  // If the sys_block directory cannot be read, the error is set and the loop runs no times, so the
  // list comes back empty.
  for (const auto& entry : fs::directory_iterator(host.sys_block, error)) {
    if (is_listed_disk(entry.path())) {
      entries.push_back(entry.path());
    }
  }
  std::sort(entries.begin(), entries.end(), [](const fs::path& a, const fs::path& b) {
    // Comparing the pairs puts every entry with listed_later false first, and sorts by path within
    // each group: sda, sdb, then dm-0, md0.
    return std::pair(listed_later(a), a) < std::pair(listed_later(b), b);
  });
  std::vector<DiskSlot> slots;
  for (const fs::path& entry : entries) {
    DiskSlot slot;
    slot.path = device_path(host, entry);
    const std::string size = read_text(entry / "size");
    // A missing or zero size marks the slot as having no media. Its model is not read and its
    // geometry stays at 0.
    const std::uint64_t sectors = size.empty() ? 0 : std::strtoull(size.c_str(), nullptr, 10);
    if (sectors == 0) {
      slot.model = std::string(kNoMediaModel);
    } else {
      slot.model = model_text(entry);
      set_geometry(slot, sectors, reported_geometry(slot.path));
    }
    slots.push_back(std::move(slot));
  }
  return slots;
}

DiskSlot image_file_slot(const fs::path& image) {
  DiskSlot slot;
  slot.path = image.string();
  slot.model = image.filename().string();
  std::error_code error;
  const auto bytes = fs::file_size(image, error);
  // An image whose size cannot be read gets 0 sectors. With no reported geometry it takes the
  // 255/63 defaults, giving 0 cylinders.
  set_geometry(slot, error ? 0 : bytes / 512, std::nullopt);
  return slot;
}

std::vector<DetailLine> disk_details(const DiskSlot& slot) {
  return {{"Model", slot.model},
          {"Capacity", approx_megabytes_text(slot.capacity)},
          {"Cylinders", std::to_string(slot.cylinders)},
          {"Head", std::to_string(slot.heads)},
          {"Sectors Per Track", std::to_string(slot.sectors_per_track)}};
}

}  // namespace tarvik
