#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <vector>

namespace tarvik {

// Stands for a block whose number could not be read (its sector of the block map was unreadable):
// unlike a hole, its data is not known to be zeros.
inline constexpr std::uint64_t kLostBlock = ~std::uint64_t{0};

// The data block numbers of a file in file order, 0 standing for a hole. Kept as runs of holes
// and of consecutive blocks: a missing map stands for millions of holes, and most files lie in
// long stretches of consecutive blocks, so a list costs a few entries where one number per block
// took hundreds of megabytes.
class BlockList {
 public:
  // From logical block index on, consecutive blocks from first (or holes when first is 0, lost
  // blocks when it is kLostBlock) up to the next run's index.
  struct Run {
    std::uint64_t index = 0;
    std::uint64_t first = 0;
    bool operator==(const Run&) const = default;
  };

  // Reads the list block by block.
  class Iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = std::uint64_t;
    using difference_type = std::ptrdiff_t;
    using pointer = const std::uint64_t*;
    using reference = std::uint64_t;

    Iterator() = default;
    Iterator(const BlockList* list, std::size_t run, std::uint64_t index)
        : list_(list), run_(run), index_(index) {}
    std::uint64_t operator*() const;
    Iterator& operator++();
    Iterator operator++(int) {
      Iterator before = *this;
      ++*this;
      return before;
    }
    bool operator==(const Iterator& other) const { return index_ == other.index_; }

   private:
    const BlockList* list_ = nullptr;
    std::size_t run_ = 0;
    std::uint64_t index_ = 0;
  };
  using value_type = std::uint64_t;
  using iterator = Iterator;
  using const_iterator = Iterator;

  BlockList() = default;
  BlockList(std::initializer_list<std::uint64_t> blocks);

  void clear();
  void push_back(std::uint64_t block);
  void append_holes(std::uint64_t count);
  void append_lost(std::uint64_t count);
  // count consecutive blocks from first on (first is neither 0 nor kLostBlock).
  void append_blocks(std::uint64_t first, std::uint64_t count) { append(first, count); }

  std::uint64_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // The block at index, which must be below size().
  std::uint64_t operator[](std::uint64_t index) const;
  const std::vector<Run>& runs() const { return runs_; }
  // The number of blocks run r covers.
  std::uint64_t run_length(std::size_t r) const {
    return (r + 1 < runs_.size() ? runs_[r + 1].index : size_) - runs_[r].index;
  }
  Iterator begin() const { return {this, 0, 0}; }
  Iterator end() const { return {this, runs_.size(), size_}; }

  // Runs are merged as they are appended, so equal lists have equal runs.
  bool operator==(const BlockList& other) const {
    return size_ == other.size_ && runs_ == other.runs_;
  }

 private:
  // Appends count blocks from first on (holes when first is 0), extending the last run when the
  // new blocks continue it.
  void append(std::uint64_t first, std::uint64_t count);

  std::vector<Run> runs_;
  std::uint64_t size_ = 0;
};

}  // namespace tarvik
