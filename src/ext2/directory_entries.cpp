#include "ext2/directory_entries.h"

namespace tarvik {

std::uint8_t entry_type_of_mode(std::uint16_t mode) {
  // Regular, character device, block device, FIFO, socket, symbolic link.
  switch (mode & 0xF000) {
    case 0x8000:
      return 1;
    case 0x4000:
      return kEntryTypeDirectory;
    case 0x2000:
      return 3;
    case 0x6000:
      return 4;
    case 0x1000:
      return 5;
    case 0xC000:
      return 6;
    case 0xA000:
      return kEntryTypeSymlink;
    default:
      return 0;
  }
}

bool is_dot_or_dot_dot(std::string_view name) {
  return name == "." || name == "..";
}

}  // namespace tarvik
