#include "ext2/extent_tree.h"

#include <algorithm>
#include <array>
#include <optional>
#include <unordered_set>

#include "disk/byte_reader.h"

namespace tarvik {

namespace {

constexpr std::uint16_t kExtentMagic = 0xF30A;
constexpr std::size_t kHeaderBytes = 12;
constexpr std::size_t kRecordBytes = 12;
// An extent length above this marks an unwritten extent of (length - this) blocks; exactly this
// is an initialized extent of that many blocks.
constexpr std::uint16_t kUnwrittenBias = 32768;
constexpr std::uint32_t kMinBlockSize = 1024;
constexpr std::uint32_t kMaxBlockSize = 65536;

struct ExtentHeader {
  std::uint16_t magic = 0;
  std::uint16_t entries = 0;
  std::uint16_t max = 0;
  std::uint16_t depth = 0;
};

ExtentHeader decode_header(std::span<const std::uint8_t> node) {
  const ByteReader reader(node);
  ExtentHeader header;
  header.magic = reader.u16(0);
  header.entries = reader.u16(2);
  header.max = reader.u16(4);
  header.depth = reader.u16(6);
  // The generation at 8 is unused by anything that reads the tree.
  if (!reader.ok()) {
    header.magic = 0;
  }
  return header;
}

struct ExtentIndex {
  std::uint64_t logical = 0;
  std::uint64_t child = 0;  // the tree block one level down
};

ExtentIndex decode_index(std::span<const std::uint8_t> record) {
  const ByteReader reader(record);
  ExtentIndex index;
  index.logical = reader.u32(0);
  index.child = std::uint64_t{reader.u32(4)} | std::uint64_t{reader.u16(8)} << 32;
  return index;
}

struct LeafExtent {
  std::uint64_t logical = 0;
  std::uint64_t length = 0;
  std::uint64_t physical = 0;
  bool unwritten = false;
};

LeafExtent decode_leaf(std::span<const std::uint8_t> record) {
  const ByteReader reader(record);
  LeafExtent extent;
  extent.logical = reader.u32(0);
  const std::uint16_t raw_length = reader.u16(4);
  extent.unwritten = raw_length > kUnwrittenBias;
  extent.length = extent.unwritten ? raw_length - kUnwrittenBias : raw_length;
  extent.physical = std::uint64_t{reader.u16(6)} << 32 | std::uint64_t{reader.u32(8)};
  return extent;
}

// Records a node of area_bytes can hold.
std::size_t capacity(std::size_t area_bytes) {
  return area_bytes < kHeaderBytes ? 0 : (area_bytes - kHeaderBytes) / kRecordBytes;
}

bool header_ok(const ExtentHeader& header, std::size_t area_bytes) {
  return header.magic == kExtentMagic && header.entries <= header.max &&
         header.max <= capacity(area_bytes);
}

// Record i of a node; empty (so decoding as zeros) if it does not fit, which the header checks
// already rule out.
std::span<const std::uint8_t> record(std::span<const std::uint8_t> node, std::size_t i) {
  return ByteReader(node).bytes(kHeaderBytes + i * kRecordBytes, kRecordBytes);
}

class Walker {
 public:
  Walker(const ExtentTreeLimits& limits, const ReadTreeBlock& read,
         std::vector<ExtentPiece>& pieces, ExtentWalk& walk)
      : limits_(limits), read_(read), pieces_(pieces), walk_(walk) {}

  // Walks a node whose header passed its checks; everything it maps must lie in [lo, hi).
  void node(std::span<const std::uint8_t> bytes, std::uint64_t lo, std::uint64_t hi,
            std::uint16_t depth) {
    const ExtentHeader header = decode_header(bytes);
    if (depth == 0) {
      for (std::size_t i = 0; i < header.entries && !stopped_; ++i) {
        leaf_extent(decode_leaf(record(bytes, i)), lo, hi);
      }
      return;
    }
    // An index's range ends where the next index in order starts, so each one is walked once
    // the next is known.
    std::optional<ExtentIndex> pending;
    for (std::size_t i = 0; i < header.entries && !stopped_; ++i) {
      const ExtentIndex index = decode_index(record(bytes, i));
      if (index.logical < lo || index.logical >= hi ||
          (pending && index.logical <= pending->logical)) {
        walk_.damaged = true;
        continue;
      }
      if (pending) {
        child(*pending, pending->logical, index.logical, depth - 1);
      }
      pending = index;
    }
    if (pending && !stopped_) {
      child(*pending, pending->logical, hi, depth - 1);
    }
  }

  // The range [lo, hi) is known to hold data whose map could not be read.
  void lose(std::uint64_t lo, std::uint64_t hi) {
    walk_.damaged = true;
    lo = std::max(lo, cursor_);
    if (lo < hi) {
      emit({lo, hi - lo, 0, ExtentPiece::Kind::Lost});
    }
  }

 private:
  bool on_volume(std::uint64_t first, std::uint64_t count) const {
    return first > 0 && first <= limits_.blocks_count && count <= limits_.blocks_count - first;
  }

  void leaf_extent(const LeafExtent& extent, std::uint64_t lo, std::uint64_t hi) {
    if (extent.length == 0) {
      return;
    }
    const std::uint64_t end = extent.logical + extent.length;
    if (extent.logical < std::max(lo, cursor_) || end > hi) {
      walk_.damaged = true;
      return;
    }
    if (!on_volume(extent.physical, extent.length)) {
      lose(extent.logical, end);
      return;
    }
    emit({extent.logical, extent.length, extent.physical,
          extent.unwritten ? ExtentPiece::Kind::Unwritten : ExtentPiece::Kind::Data});
  }

  void child(const ExtentIndex& index, std::uint64_t lo, std::uint64_t hi, std::uint16_t depth) {
    if (!on_volume(index.child, 1) || visited_.contains(index.child) ||
        visited_.size() >= limits_.blocks_count) {
      lose(lo, hi);
      return;
    }
    visited_.insert(index.child);
    std::vector<std::uint8_t>& buffer = buffers_[depth];
    buffer.assign(limits_.block_size, 0);
    const std::uint64_t unreadable = read_(index.child, buffer);
    walk_.unreadable_sectors += unreadable;
    const ExtentHeader header = decode_header(buffer);
    if (unreadable > 0 || !header_ok(header, buffer.size()) || header.depth != depth) {
      lose(lo, hi);
      return;
    }
    node(buffer, lo, hi, depth);
  }

  void emit(const ExtentPiece& piece) {
    if (pieces_.size() >= limits_.max_pieces) {
      stopped_ = true;
      walk_.piece_limit_reached = true;
      return;
    }
    pieces_.push_back(piece);
    cursor_ = piece.end();
  }

  const ExtentTreeLimits& limits_;
  const ReadTreeBlock& read_;
  std::vector<ExtentPiece>& pieces_;
  ExtentWalk& walk_;
  std::uint64_t cursor_ = 0;  // the end of the last piece: the next one starts at or after it
  bool stopped_ = false;
  // One buffer per level below the root: a node's records stay readable while its children are
  // walked.
  std::array<std::vector<std::uint8_t>, kExtentMaxDepth> buffers_;
  std::unordered_set<std::uint64_t> visited_;
};

}  // namespace

ExtentWalk walk_extent_tree(std::span<const std::uint8_t> root, const ExtentTreeLimits& limits,
                            const ReadTreeBlock& read, std::vector<ExtentPiece>& pieces) {
  pieces.clear();
  ExtentWalk walk;
  Walker walker(limits, read, pieces, walk);
  root = root.first(std::min(root.size(), kExtentRootBytes));
  const ExtentHeader header = decode_header(root);
  const bool block_size_ok =
      limits.block_size >= kMinBlockSize && limits.block_size <= kMaxBlockSize;
  if (!header_ok(header, root.size()) || header.depth > kExtentMaxDepth ||
      (header.depth > 0 && (!block_size_ok || !read))) {
    walker.lose(0, kExtentLogicalLimit);
    return walk;
  }
  walker.node(root, 0, kExtentLogicalLimit, header.depth);
  return walk;
}

}  // namespace tarvik
