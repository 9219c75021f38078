// The superblock search over the start of any disk. The range is capped so that an input takes
// milliseconds; the first byte picks the sectors read per request (the search must find the same
// volumes whatever the chunk size, which the second search checks).
#include <cstddef>
#include <cstdint>
#include <memory>

#include "disk/disk.h"
#include "fuzz_support.h"
#include "volumes/partition_search.h"

using namespace tarvik;

namespace {

constexpr std::uint32_t kMaxRangeSectors = 512;

struct Found {
  std::string name;
  std::uint64_t size;
  std::uint64_t start;
  bool operator==(const Found&) const = default;
};

std::vector<Found> search(std::span<const std::uint8_t> input, SearchRange range,
                          std::uint32_t sectors_per_read, SearchReport& report) {
  Disk disk([] { return std::uint16_t{1}; });
  disk.attach(std::make_unique<fuzz::InputDevice>(input), "input");
  VolumeTable table;
  NoProgress progress;
  StopFlag stop;
  report = search_partitions(disk, range, sectors_per_read, disk.sector_count(), table, progress,
                             stop);
  std::vector<Found> found;
  for (const VolumeEntry& entry : table.entries()) {
    found.push_back({entry.name, entry.size, entry.start});
  }
  return found;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  const auto input = std::span(data, size);
  const auto sectors = static_cast<std::uint32_t>(size / kSectorSize);
  const SearchRange range{0, std::max<std::uint32_t>(1, std::min(sectors, kMaxRangeSectors))};
  const std::uint32_t per_read = 1 + data[0] % 100;
  SearchReport report;
  const std::vector<Found> found = search(input, range, per_read, report);

  FUZZ_REQUIRE(!report.stopped);
  FUZZ_REQUIRE(found.size() <= kMaxSearchVolumes);
  FUZZ_REQUIRE(report.full == (found.size() == kMaxSearchVolumes));
  for (const Found& volume : found) {
    FUZZ_REQUIRE(volume.start >= 63);
    FUZZ_REQUIRE(!volume.name.empty() && volume.name.size() <= 16);
  }
  // The chunk size changes how the disk is read, never what is found; the search reads up to
  // one chunk past the range's end, so the same hits need a range ending on a chunk boundary of
  // both sizes: one sector per read covers exactly the range.
  if (range.end % per_read == 0 && !report.full) {
    SearchReport single;
    FUZZ_REQUIRE(search(input, range, 1, single) == found);
  }
  return 0;
}
