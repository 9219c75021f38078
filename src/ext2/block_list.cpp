/*
 * Builds a file's block list as runs. Every append either extends the last run or opens a new one
 * at the current size, so run indexes rise and lookups can binary-search them.
 */
#include "ext2/block_list.h"

#include <algorithm>

namespace tarvik {

BlockList::BlockList(std::initializer_list<std::uint64_t> blocks) {
  for (const std::uint64_t block : blocks) {
    push_back(block);
  }
}

void BlockList::clear() {
  runs_.clear();
  size_ = 0;
}

void BlockList::push_back(std::uint64_t block) {
  append(block, 1);
}

void BlockList::append_holes(std::uint64_t count) {
  append(0, count);
}

void BlockList::append_lost(std::uint64_t count) {
  append(kLostBlock, count);
}

namespace {

// Holes and lost blocks stand for no block: their runs repeat one value.
bool is_marker(std::uint64_t first) {
  return first == 0 || first == kLostBlock;
}

}  // namespace

void BlockList::append(std::uint64_t first, std::uint64_t count) {
  if (count == 0) {
    return;
  }
  bool continues = false;
  if (!runs_.empty()) {
    const Run& last = runs_.back();
    const std::uint64_t last_length = size_ - last.index;
    // For example, after blocks 100 and 101 (one run at index 0, first 100, length 2), appending
    // 102 continues the run and 105 opens a new one. A hole continues only a run of holes.
    continues = is_marker(first) ? last.first == first
                                 : !is_marker(last.first) && last.first + last_length == first;
  }
  if (!continues) {
    runs_.push_back({size_, first});
  }
  size_ += count;
}

std::uint64_t BlockList::operator[](std::uint64_t index) const {
  // The last run starting at or before index.
  const auto after =
      std::upper_bound(runs_.begin(), runs_.end(), index,
                       [](std::uint64_t i, const Run& run) { return i < run.index; });
  // The first run always starts at index 0, so for any index below size() after is never begin().
  const Run& run = *(after - 1);
  return is_marker(run.first) ? run.first : run.first + (index - run.index);
}

std::uint64_t BlockList::Iterator::operator*() const {
  const Run& run = list_->runs_[run_];
  return is_marker(run.first) ? run.first : run.first + (index_ - run.index);
}

BlockList::Iterator& BlockList::Iterator::operator++() {
  ++index_;
  // The iterator moves into the next run exactly when index reaches that run's start.
  if (run_ + 1 < list_->runs_.size() && list_->runs_[run_ + 1].index == index_) {
    ++run_;
  }
  return *this;
}

}  // namespace tarvik
