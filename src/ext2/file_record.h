#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tarvik {

// Names are byte strings as the volume stores them, at most this long.
inline constexpr std::size_t kMaxNameBytes = 255;

// The inode of the root folder; records placed directly under the root have it as parent.
inline constexpr std::uint32_t kRootInode = 2;

enum class RecordKind : std::uint8_t { Folder = 0, File = 1 };

// One folder or file found on the volume.
struct FileRecord {
  std::uint32_t inode = 0;
  std::uint32_t ordinal = 0;  // position among the records of its kind, from 0
  std::uint32_t parent = 0;   // inode of the containing folder
  std::string name;           // at most kMaxNameBytes bytes
  std::int64_t time = 0;      // seconds since 1970-01-01 00:00 UTC
  // The size in bytes: for a regular file on a volume with large files both halves of the inode's
  // size, otherwise its low 32 bits.
  std::uint64_t size = 0;
  std::uint32_t tree_item = 0;  // folders only: the folder's item in the folder tree, 0 until built
  RecordKind kind = RecordKind::Folder;
  // Its inode says its data (and a folder's names) are encrypted: listed as stored, never
  // recovered as if plain. Not kept in snapshot files.
  bool encrypted = false;
};

// name cut to kMaxNameBytes bytes.
inline std::string record_name(std::string_view name) {
  return std::string(name.substr(0, kMaxNameBytes));
}

}  // namespace tarvik
