#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace tarvik {

// The bytes of an inode's i_block, which holds the root of its extent tree.
inline constexpr std::size_t kExtentRootBytes = 60;
// Logical block numbers in an extent tree are 32 bits: no file maps a block at or past this.
inline constexpr std::uint64_t kExtentLogicalLimit = std::uint64_t{1} << 32;
// The deepest tree the format allows; a deeper root is damage, and it bounds the recursion.
inline constexpr std::uint16_t kExtentMaxDepth = 5;

// One run of a file, in logical blocks.
struct ExtentPiece {
  enum class Kind : std::uint8_t {
    Data,       // blocks physical.. hold the file's bytes
    Unwritten,  // allocated at physical.. but reads as zeros
    Lost,       // the map of this range could not be read: its bytes are unknown, not zeros
  };
  std::uint64_t logical = 0;   // first logical block
  std::uint64_t length = 0;    // blocks
  std::uint64_t physical = 0;  // first physical block (Data and Unwritten; 0 for Lost)
  Kind kind = Kind::Data;

  std::uint64_t end() const { return logical + length; }
  bool operator==(const ExtentPiece&) const = default;
};

struct ExtentTreeLimits {
  std::uint64_t blocks_count = 0;  // a block b is on the volume when 0 < b < blocks_count
  std::uint32_t block_size = 0;    // 1024..65536; tree blocks are this big
  std::uint64_t max_pieces = 0;    // the walk stops (and says so) rather than make more
};

struct ExtentWalk {
  bool damaged = false;              // something failed its checks; pieces hold what was read
  bool piece_limit_reached = false;  // stopped at max_pieces: later parts of the file are missing
  std::uint64_t unreadable_sectors = 0;  // of tree blocks
};

// Reads one tree block into out (block_size bytes); returns how many of its sectors could not be
// read (they read as zeros).
using ReadTreeBlock =
    std::function<std::uint64_t(std::uint64_t block, std::span<std::uint8_t> out)>;

// Walks the extent tree whose root is root (an inode's i_block) and replaces pieces with the
// file's runs, in strictly increasing logical order and never overlapping. Holes between pieces
// are not listed: the caller fills them up to the file's size.
//
// Every header, index and extent is checked, and what fails is left out and marks the walk
// damaged: an extent or index out of order, overlapping what came before, or outside the range
// its parent index gives it, is dropped; an extent of no blocks is skipped. A range whose map
// cannot be read becomes a Lost piece rather than a hole, because its bytes are not known to be
// zeros: the range of an index whose tree block is off the volume, visited before (a loop, or a
// block shared by two indexes), has an unreadable sector or fails its header checks; and the range
// of an extent whose blocks are off the volume. An index's range runs from its logical block to the
// next index's; the last index of a node inherits its node's end, so the last one of all runs to
// kExtentLogicalLimit and the caller cuts it at the file's size. A root failing its checks, or
// needing tree blocks when block_size is out of range or read is empty, loses [0,
// kExtentLogicalLimit).
//
// Work is bounded: each tree block is read at most once (so never more than blocks_count of
// them), the recursion is at most kExtentMaxDepth deep, memory beyond pieces is one block_size
// buffer per level and the set of blocks visited, and pieces never exceeds max_pieces.
ExtentWalk walk_extent_tree(std::span<const std::uint8_t> root, const ExtentTreeLimits& limits,
                            const ReadTreeBlock& read, std::vector<ExtentPiece>& pieces);

}  // namespace tarvik
