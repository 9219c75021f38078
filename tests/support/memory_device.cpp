/*
 * Serves reads from an in-memory byte vector and refuses any request that is not aligned to
 * kSectorSize, runs past the end or touches a bad sector. Every request is logged with its
 * outcome, refused ones included, so tests can count how reads were split; a refused read leaves
 * out untouched.
 */
#include "support/memory_device.h"

#include <algorithm>

namespace tarvik::testing {

bool FaultyDevice::read_at(std::uint64_t byte_offset, std::span<std::uint8_t> out) {
  const std::uint64_t first = byte_offset / kSectorSize;
  const std::uint64_t count = out.size() / kSectorSize;
  // The end is checked as a subtraction, after byte_offset <= size holds, so it cannot overflow.
  bool ok = byte_offset % kSectorSize == 0 && out.size() % kSectorSize == 0 &&
            byte_offset <= bytes_.size() && out.size() <= bytes_.size() - byte_offset;
  for (std::uint64_t s = first; ok && s < first + count; ++s) {
    ok = !bad_sectors_.contains(s);
  }
  requests_.push_back({first, count, ok});
  if (ok) {
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(byte_offset), out.size(), out.begin());
  }
  return ok;
}

std::size_t FaultyDevice::single_reads_of(std::uint64_t sector) const {
  return static_cast<std::size_t>(std::count_if(
      requests_.begin(), requests_.end(),
      [&](const Request& r) { return r.first_sector == sector && r.sector_count == 1; }));
}

}  // namespace tarvik::testing
