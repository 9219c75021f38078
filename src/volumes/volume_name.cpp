#include "volumes/volume_name.h"

#include <algorithm>
#include <array>

#include "disk/byte_reader.h"
#include "volumes/volume_table.h"

namespace tarvik {

namespace {
constexpr std::size_t kVolumeNameOffset = 120;
constexpr std::size_t kVolumeNameLength = 16;
}  // namespace

std::string volume_name_of_superblock(std::span<const std::uint8_t> superblock) {
  const auto field = ByteReader(superblock).bytes(kVolumeNameOffset, kVolumeNameLength);
  const auto end = std::find(field.begin(), field.end(), std::uint8_t{0});
  std::string name(field.begin(), end);
  return name.empty() ? std::string(kUnnamedVolume) : name;
}

std::optional<FilesystemKind> filesystem_of_superblock(std::span<const std::uint8_t> superblock) {
  if (!has_superblock_magic(superblock)) {
    return std::nullopt;
  }
  return read_superblock_fields(superblock).kind();
}

VolumeIdentity read_volume_identity(SectorReader& reader, std::uint64_t start_sector) {
  // Cleared for every volume, so an unreadable superblock never lends a volume the name of the one
  // read before it.
  std::array<std::uint8_t, kSectorSize> sector{};
  reader.read_sectors(start_sector + kSuperblockSectorOffset, 1, sector);
  return {volume_name_of_superblock(sector), filesystem_of_superblock(sector)};
}

}  // namespace tarvik
