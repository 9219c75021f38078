#pragma once

#include <cstdint>
#include <vector>

namespace tarvik {

// A set of 64-bit hashes in one array with open addressing: a run that creates hundreds of
// thousands of files asks it once a file, where a node-based set allocated and chased a
// pointer for each.
class HashSet {
 public:
  // Adds hash; false when it was there already.
  bool insert(std::uint64_t hash) {
    if ((count_ + 1) * 4 > slots_.size() * 3) {
      grow();
    }
    const std::uint64_t key = stored(hash);
    for (std::size_t at = key & mask();; at = (at + 1) & mask()) {
      if (slots_[at] == key) {
        return false;
      }
      if (slots_[at] == kEmpty) {
        slots_[at] = key;
        ++count_;
        return true;
      }
    }
  }

  bool contains(std::uint64_t hash) const {
    if (slots_.empty()) {
      return false;
    }
    const std::uint64_t key = stored(hash);
    for (std::size_t at = key & mask();; at = (at + 1) & mask()) {
      if (slots_[at] == key) {
        return true;
      }
      if (slots_[at] == kEmpty) {
        return false;
      }
    }
  }

  std::size_t size() const { return count_; }

 private:
  static constexpr std::uint64_t kEmpty = 0;
  // 0 marks an empty slot, so the hash 0 is kept as 1: the two then count as one.
  static std::uint64_t stored(std::uint64_t hash) { return hash == kEmpty ? 1 : hash; }
  std::size_t mask() const { return slots_.size() - 1; }

  void grow() {
    std::vector<std::uint64_t> old = std::move(slots_);
    slots_.assign(old.empty() ? 64 : old.size() * 2, kEmpty);
    count_ = 0;
    for (const std::uint64_t key : old) {
      if (key != kEmpty) {
        insert(key);
      }
    }
  }

  std::vector<std::uint64_t> slots_;  // a power of two long, at most three quarters full
  std::size_t count_ = 0;
};

}  // namespace tarvik
