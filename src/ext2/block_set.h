#pragma once

#include <bitset>
#include <cstdint>
#include <memory>
#include <unordered_map>

namespace tarvik {

// A set of block numbers kept as bitmap pages made on first use: blocks that lie together (a
// volume's folders, a file's map) cost a bit each, and numbers far apart a page each. Any 64-bit
// number may be added.
class BlockSet {
 public:
  // Adds block; false when it was already in the set.
  bool insert(std::uint64_t block) {
    const std::uint64_t page_number = block / kPageBits;
    if (last_page_ == nullptr || page_number != last_page_number_) {
      std::unique_ptr<Page>& page = pages_[page_number];
      if (!page) {
        page = std::make_unique<Page>();
      }
      last_page_ = page.get();
      last_page_number_ = page_number;
    }
    auto bit = (*last_page_)[block % kPageBits];
    if (bit) {
      return false;
    }
    bit = true;
    return true;
  }

 private:
  static constexpr std::uint64_t kPageBits = std::uint64_t{1} << 15;  // 4 KiB a page
  using Page = std::bitset<kPageBits>;
  std::unordered_map<std::uint64_t, std::unique_ptr<Page>> pages_;
  Page* last_page_ = nullptr;
  std::uint64_t last_page_number_ = 0;
};

}  // namespace tarvik
