#include "volumes/partition_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "disk/disk.h"
#include "support/ext_filesystem.h"
#include "support/image_file.h"
#include "support/recorders.h"
#include "support/temp_dir.h"

namespace tarvik {
namespace {

using namespace tarvik::testing;

using Sector = std::array<std::uint8_t, kSectorSize>;

// A disk made of the sectors a test wrote, zero elsewhere, that keeps every read request. Sectors
// past its end are not read and the buffer keeps what it held there, as a real device does.
class MemoryDisk final : public SectorReader {
 public:
  struct Request {
    std::uint64_t first;
    std::uint32_t count;
  };

  explicit MemoryDisk(std::uint64_t sectors) : sectors_(sectors) {}

  void put(std::uint64_t sector, const Sector& bytes) { written_[sector] = bytes; }
  bool holds(std::uint64_t sector) const { return written_.contains(sector); }
  std::uint64_t sectors() const { return sectors_; }

  bool read_sectors(std::uint64_t first, std::uint32_t count,
                    std::span<std::uint8_t> buffer) override {
    requests.push_back({first, count});
    // A search that loses its bounds would read for hours; fail the test instead.
    if (requests.size() > kRunawayRequests) {
      throw std::runtime_error("the search made more than " + std::to_string(kRunawayRequests) +
                               " read requests");
    }
    if (on_read) {
      on_read(requests.size());
    }
    const std::uint64_t end = std::min<std::uint64_t>(first + count, sectors_);
    for (std::uint64_t s = first; s < end; ++s) {
      std::fill_n(buffer.begin() + static_cast<std::ptrdiff_t>((s - first) * kSectorSize),
                  kSectorSize, std::uint8_t{0});
    }
    for (auto it = written_.lower_bound(first); it != written_.end() && it->first < end; ++it) {
      std::copy(it->second.begin(), it->second.end(),
                buffer.begin() + static_cast<std::ptrdiff_t>((it->first - first) * kSectorSize));
    }
    return first + count <= sectors_;
  }

  std::vector<Request> requests;
  std::function<void(std::size_t)> on_read;  // runs with the number of requests made so far

 private:
  static constexpr std::size_t kRunawayRequests = 5'000'000;
  std::uint64_t sectors_;
  std::map<std::uint64_t, Sector> written_;
};

void put_le(Sector& sector, std::size_t offset, std::uint32_t value, int width) {
  for (int i = 0; i < width; ++i) {
    sector[offset + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
  }
}

// The first sector of a superblock, holding only the fields the search reads.
struct SuperblockFields {
  std::uint32_t inodes = 64;
  std::uint32_t blocks = 256;
  std::uint32_t log_block_size = 0;
  std::uint32_t blocks_per_group = 64;
  std::uint32_t inodes_per_group = 16;
  std::uint16_t group = 0;
  std::uint32_t identifier = 1;  // the first four of the sixteen identifier bytes
  std::string name;
  std::uint8_t magic_low = 0x53;

  std::uint32_t sectors_per_block() const { return (1024u << (log_block_size % 32)) / 512; }
  std::uint32_t sectors_per_group() const { return blocks_per_group * sectors_per_block(); }
};

Sector superblock_sector(const SuperblockFields& f) {
  Sector sector{};
  put_le(sector, 0, f.inodes, 4);
  put_le(sector, 4, f.blocks, 4);
  put_le(sector, 24, f.log_block_size, 4);
  put_le(sector, 32, f.blocks_per_group, 4);
  put_le(sector, 40, f.inodes_per_group, 4);
  sector[56] = f.magic_low;
  sector[57] = 0xEF;
  put_le(sector, 90, f.group, 2);
  put_le(sector, 104, f.identifier, 4);
  std::fill_n(sector.begin() + 108, 12, std::uint8_t{0xA5});
  std::copy_n(f.name.begin(), std::min<std::size_t>(f.name.size(), 16), sector.begin() + 120);
  return sector;
}

// A sector that only carries the magic: it confirms a volume but is no superblock of its own.
Sector magic_only() {
  Sector sector{};
  sector[56] = 0x53;
  sector[57] = 0xEF;
  return sector;
}

// Where the search meets the superblock of a volume starting at start: sector numbers wrap at
// 32 bits, as the search's do.
std::uint32_t hit_sector(std::uint32_t start, const SuperblockFields& f) {
  return start + f.group * f.sectors_per_group() + 2;
}

// Where the search looks for the copy of group i of a volume starting at start.
std::uint32_t copy_sector(std::uint32_t start, const SuperblockFields& f, std::uint32_t i) {
  return start + i * f.sectors_per_group() + (f.sectors_per_block() == 2 ? 2 : 0);
}

// A volume as the search meets it: the superblock f at its group's place, and magic where the
// confirmation looks for the copies of copy_groups.
void put_volume(MemoryDisk& disk, std::uint32_t start, const SuperblockFields& f,
                const std::vector<std::uint32_t>& copy_groups) {
  for (const std::uint32_t i : copy_groups) {
    disk.put(copy_sector(start, f, i), magic_only());
  }
  disk.put(hit_sector(start, f), superblock_sector(f));
}

struct SearchRun {
  SearchReport report;
  VolumeTable table;
  RecordingProgress progress;
  StopFlag stop;
};

void run_search(SectorReader& reader, SearchRange range, std::uint32_t sectors_per_read,
                std::uint64_t disk_sectors, SearchRun& run) {
  run.report = search_partitions(reader, range, sectors_per_read, disk_sectors, run.table,
                                 run.progress, run.stop);
}

std::vector<std::string> values_of(const RecordingProgress& progress, InfoValue label) {
  std::vector<std::string> result;
  for (const auto& [which, text] : progress.values) {
    if (which == label) {
      result.push_back(text);
    }
  }
  return result;
}

std::vector<std::uint32_t> starts_of(const VolumeTable& table) {
  std::vector<std::uint32_t> starts;
  for (const auto& entry : table.entries()) {
    starts.push_back(entry.start);
  }
  return starts;
}

// ---------------------------------------------------------------------------------------------
// The range the user typed.

struct RangeCase {
  const char* start;
  const char* end;
  std::optional<std::string_view> message;  // none: the range is accepted
};

TEST(SearchRangeTest, EachWrongRangeGetsItsMessageInOrder) {
  const RangeCase cases[] = {
      {"100", "100", kEndBeforeStart},
      {"101", "100", kEndBeforeStart},
      {"0", "0", kEndBeforeStart},
      {"-1", "5", kStartSectorInvalid},
      {"abc", "5", kStartSectorInvalid},
      {"", "5", kStartSectorInvalid},
      {"+5", "9", kStartSectorInvalid},
      {"5x", "9", kStartSectorInvalid},
      {" 5", "9", kStartSectorInvalid},
      {"18446744073709551616", "5", kStartSectorInvalid},
      {"4294967296", "5", kEndBeforeStart},
      {"abc", "abc", kStartSectorInvalid},  // the start is checked first
      {"5", "abc", kEndSectorInvalid},
      {"5", "", kEndSectorInvalid},
      {"5", "18446744073709551616", kEndSectorInvalid},
      {"9", "-1", kEndSectorInvalid},
      {"0", "1", std::nullopt},
      {"0", "4294967295", std::nullopt},
      {"4294967294", "4294967295", std::nullopt},
      // Sector numbers are 64-bit: past 2^32 and up to the last one there is.
      {"5", "4294967296", std::nullopt},
      {"5000000000", "5000000001", std::nullopt},
      {"0", "18446744073709551615", std::nullopt},
      {"18446744073709551614", "18446744073709551615", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.start) + " to " + c.end);
    const auto checked = check_search_range(c.start, c.end);
    if (c.message) {
      ASSERT_TRUE(std::holds_alternative<std::string_view>(checked));
      EXPECT_EQ(std::get<std::string_view>(checked), *c.message);
    } else {
      ASSERT_TRUE(std::holds_alternative<SearchRange>(checked));
      EXPECT_EQ(std::get<SearchRange>(checked).start, std::stoull(c.start));
      EXPECT_EQ(std::get<SearchRange>(checked).end, std::stoull(c.end));
    }
  }
}

TEST(SearchRangeTest, MessagesAreIndentedBySixBlanks) {
  for (const std::string_view message : {kStartSectorInvalid, kEndSectorInvalid, kEndBeforeStart}) {
    EXPECT_TRUE(message.starts_with("      ") && message[6] != ' ') << message;
  }
  EXPECT_EQ(kStartSectorInvalid.substr(6),
            "Start sector value is not valid, It should be a positive number");
  EXPECT_EQ(kEndSectorInvalid.substr(6),
            "End sector value is not valid, It should be a positive number");
  EXPECT_EQ(kEndBeforeStart.substr(6), "End sector should be bigger than start sector");
}

// ---------------------------------------------------------------------------------------------
// Chunks and progress.

struct ChunkCase {
  SearchRange range;
  std::uint32_t sectors_per_read;
  std::vector<std::uint64_t> chunk_starts;
  std::vector<int> percents;
};

TEST(SearchProgressTest, ReadsWholeChunksAndReportsBeforeEach) {
  const ChunkCase cases[] = {
      {{0, 100}, 60, {0, 60}, {0, 60}},    {{10, 130}, 60, {10, 70}, {0, 50}},
      {{0, 100}, 100, {0}, {0}},           {{5, 8}, 1, {5, 6, 7}, {0, 33, 66}},
      {{0, 7}, 3, {0, 3, 6}, {0, 42, 85}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.range.start) + ".." + std::to_string(c.range.end) + " by " +
                 std::to_string(c.sectors_per_read));
    MemoryDisk disk(1000);
    SearchRun run;
    run_search(disk, c.range, c.sectors_per_read, disk.sectors(), run);

    std::vector<std::string> statuses;
    std::vector<std::string> current;
    std::uint64_t scanned = 0;
    for (const std::uint64_t first : c.chunk_starts) {
      statuses.push_back("Scanning sector " + std::to_string(scanned) + " Of " +
                         std::to_string(c.range.end - c.range.start));
      current.push_back(std::to_string(first));
      scanned += c.sectors_per_read;
    }
    EXPECT_EQ(run.progress.statuses, statuses);
    EXPECT_EQ(values_of(run.progress, InfoValue::CurrentSector), current);
    EXPECT_EQ(run.progress.percents, c.percents);
    // Every chunk is read whole in one request, the last one too even where it passes the end.
    ASSERT_EQ(disk.requests.size(), c.chunk_starts.size());
    for (std::size_t i = 0; i < c.chunk_starts.size(); ++i) {
      EXPECT_EQ(disk.requests[i].first, c.chunk_starts[i]);
      EXPECT_EQ(disk.requests[i].count, c.sectors_per_read);
    }
    EXPECT_EQ(run.table.count(), 0u);
    EXPECT_FALSE(run.report.stopped);
    EXPECT_FALSE(run.report.full);
    EXPECT_TRUE(values_of(run.progress, InfoValue::PartitionsFound).empty());
  }
}

TEST(SearchProgressTest, TheLastChunkIsSearchedPastTheEndOfTheRange) {
  // The superblock lies at sector 110, past the end of the range 0..100: it is found when the last
  // chunk reaches over it, and not when the chunks end at 100.
  const SuperblockFields f;
  const std::uint32_t start = 108;
  for (const auto& [sectors_per_read, found] :
       {std::pair{60u, true}, std::pair{40u, true}, std::pair{20u, false}, std::pair{10u, false}}) {
    SCOPED_TRACE(sectors_per_read);
    MemoryDisk disk(2000);
    put_volume(disk, start, f, {0, 1});
    SearchRun run;
    run_search(disk, {0, 100}, sectors_per_read, disk.sectors(), run);
    EXPECT_EQ(starts_of(run.table),
              found ? std::vector<std::uint32_t>{start} : std::vector<std::uint32_t>{});
  }
}

// ---------------------------------------------------------------------------------------------
// The checks on one superblock, each shown by changing one field of a volume that is found.

struct FieldCase {
  const char* name;
  std::function<void(SuperblockFields&)> change;
  std::uint32_t start = 2048;
  std::vector<std::uint32_t> copy_groups = {0, 1};
  bool found = false;
};

void PrintTo(const FieldCase& c, std::ostream* out) {
  *out << c.name;
}

class SuperblockCheckTest : public ::testing::TestWithParam<FieldCase> {};

TEST_P(SuperblockCheckTest, FindsTheVolumeOnlyWhenEveryCheckPasses) {
  const FieldCase& c = GetParam();
  SuperblockFields f;
  f.name = "crafted";
  c.change(f);
  const std::uint32_t hit = hit_sector(c.start, f);
  MemoryDisk disk(std::uint64_t{std::max(hit, copy_sector(c.start, f, 3))} + 4096);
  put_volume(disk, c.start, f, c.copy_groups);

  SearchRun run;
  run_search(disk, {0, static_cast<std::uint32_t>(disk.sectors())}, 60, disk.sectors(), run);

  if (!c.found) {
    EXPECT_EQ(run.table.count(), 0u);
    EXPECT_TRUE(values_of(run.progress, InfoValue::PartitionsFound).empty());
    return;
  }
  ASSERT_EQ(run.table.count(), 1u);
  EXPECT_EQ(run.table[0].start, c.start);
  EXPECT_EQ(run.table[0].size, f.blocks * f.sectors_per_block());
  EXPECT_EQ(run.table[0].name, "crafted");
  EXPECT_EQ(values_of(run.progress, InfoValue::PartitionsFound), std::vector<std::string>{"1"});
}

using F = SuperblockFields;

INSTANTIATE_TEST_SUITE_P(
    Fields, SuperblockCheckTest,
    ::testing::Values(
        FieldCase{"Valid", [](F&) {}, 2048, {0, 1}, true},
        FieldCase{"WrongMagic", [](F& f) { f.magic_low = 0x54; }},
        FieldCase{"NoBlocksPerGroup", [](F& f) { f.blocks_per_group = 0; }},
        FieldCase{"NoInodesPerGroup", [](F& f) { f.inodes_per_group = 0; }},
        FieldCase{"NoBlocks", [](F& f) { f.blocks = 0; }},
        FieldCase{"NoInodes", [](F& f) { f.inodes = 0; }},
        FieldCase{"MoreInodesPerGroupThanInodes", [](F& f) { f.inodes_per_group = 65; }},
        FieldCase{"MoreBlocksPerGroupThanBlocks", [](F& f) { f.blocks_per_group = 257; }},
        FieldCase{"BlocksPerGroupEqualToBlocks",
                  [](F& f) { f.blocks_per_group = 256; },
                  2048,
                  {0, 1},
                  true},
        // The group count comes from the inodes: one group is never enough.
        FieldCase{"OneGroup", [](F& f) { f.inodes_per_group = 64; }},
        FieldCase{"TwoGroupsJustEnough", [](F& f) { f.inodes_per_group = 32; }, 2048, {0, 1}, true},
        FieldCase{"TwoKiBBlocks", [](F& f) { f.log_block_size = 1; }, 2048, {0, 1}, true},
        FieldCase{"FourKiBBlocks", [](F& f) { f.log_block_size = 2; }, 2048, {0, 1}, true},
        FieldCase{"EightKiBBlocks", [](F& f) { f.log_block_size = 3; }},
        // Only the low five bits of the block size's shift count.
        FieldCase{
            "BlockShiftWrapsAtThirtyTwo", [](F& f) { f.log_block_size = 34; }, 2048, {0, 1}, true},
        FieldCase{"BlockShiftOverflows", [](F& f) { f.log_block_size = 31; }},
        // A backup superblock points back at its volume by its group number.
        FieldCase{"FoundThroughGroupThree", [](F& f) { f.group = 3; }, 2048, {1, 3}, true},
        FieldCase{"GroupNumberAtTheLimit",
                  [](F& f) {
                    f.blocks_per_group = 8;
                    f.group = 10000;
                  },
                  2048,
                  {0, 1},
                  true},
        FieldCase{"GroupNumberPastTheLimit",
                  [](F& f) {
                    f.blocks_per_group = 8;
                    f.group = 10001;
                  },
                  2048,
                  {0, 1},
                  false},
        FieldCase{"StartsAtSector63", [](F& f) { f.group = 1; }, 63, {0, 1}, true},
        FieldCase{"StartsAtSector62", [](F& f) { f.group = 1; }, 62, {0, 1}, false},
        // Group 5 of a volume "before" sector 0: with 32-bit sectors the start would wrap to
        // 4294967278, its copies of groups 1 and 2 to sectors 0 and 16. No superblock before
        // sector 65 counts, and a group that puts its volume before sector 0 puts it nowhere:
        // sector numbers are 64-bit and do not wrap.
        FieldCase{"HitBeforeSector65",
                  [](F& f) {
                    f.blocks_per_group = 8;
                    f.group = 5;
                  },
                  4294967278u,
                  {1, 2},
                  false},
        FieldCase{"HitAtSector65WrapsAround",
                  [](F& f) {
                    f.blocks_per_group = 8;
                    f.group = 5;
                  },
                  4294967279u,
                  {1, 2},
                  false},
        // Two copies are needed: the superblock itself counts when the confirmation meets it.
        FieldCase{"NoCopyButItself", [](F&) {}, 2048, {0}, false},
        // With 4 KiB blocks group 0's copy is the primary, 2 sectors into the volume, and group
        // 1's starts its group: the two confirm a volume of two groups.
        FieldCase{"FourKiBBlocksOneCopyOnly", [](F& f) { f.log_block_size = 2; }, 2048, {1}, true},
        FieldCase{"FourKiBBlocksTwoCopies", [](F& f) { f.log_block_size = 2; }, 2048, {1, 3}, true},
        FieldCase{"CopiesInTheLastGroup", [](F&) {}, 2048, {0, 3}, true},
        // Four groups by the inode count: group 4 is not looked at.
        FieldCase{"CopyPastTheGroupCount", [](F&) {}, 2048, {0, 4}, false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Several volumes, Stop, and the limit on how many are found.

TEST(SearchVolumesTest, AVolumeIsListedOnceAndAnIdentifierOnlyOnce) {
  MemoryDisk disk(40000);
  SuperblockFields first;
  first.identifier = 7;
  first.name = "first";
  put_volume(disk, 2048, first, {0, 1, 3});
  // Its group 1 and 3 copies are real superblocks too, met later in the search.
  for (const std::uint16_t group : {1, 3}) {
    SuperblockFields backup = first;
    backup.group = group;
    disk.put(hit_sector(2048, backup), superblock_sector(backup));
  }
  SuperblockFields twin = first;  // another volume that carries the same identifier
  twin.name = "twin";
  put_volume(disk, 8192, twin, {0, 1});
  SuperblockFields other;
  other.identifier = 8;
  put_volume(disk, 16384, other, {0, 1});

  SearchRun run;
  run_search(disk, {0, 40000}, 60, disk.sectors(), run);

  EXPECT_EQ(starts_of(run.table), (std::vector<std::uint32_t>{2048, 16384}));
  ASSERT_EQ(run.table.count(), 2u);
  EXPECT_EQ(run.table[0].name, "first");
  EXPECT_EQ(run.table[1].name, "Can't Find");
  EXPECT_EQ(values_of(run.progress, InfoValue::PartitionsFound),
            (std::vector<std::string>{"1", "2"}));
}

TEST(SearchVolumesTest, StopKeepsTheVolumesFoundSoFar) {
  MemoryDisk disk(40000);
  SuperblockFields first;
  first.identifier = 1;
  put_volume(disk, 2048, first, {0, 1});
  SuperblockFields second;
  second.identifier = 2;
  put_volume(disk, 20000, second, {0, 1});

  SearchRun run;
  // Stop is pressed at the first progress after the first volume was found.
  std::size_t stopped_at = 0;
  run.progress.on_progress = [&](int) {
    if (stopped_at == 0 && !values_of(run.progress, InfoValue::PartitionsFound).empty()) {
      stopped_at = run.progress.percents.size();
      run.stop.request();
    }
  };
  run_search(disk, {0, 40000}, 60, disk.sectors(), run);

  EXPECT_TRUE(run.report.stopped);
  EXPECT_FALSE(run.report.full);
  EXPECT_FALSE(run.stop.is_set()) << "the search takes the request it acted on";
  EXPECT_EQ(starts_of(run.table), std::vector<std::uint32_t>{2048});
  // The chunk after the first volume's is where it stopped; nothing after it was reported.
  const std::size_t chunk_of_first = (2048 + 2) / 60;
  EXPECT_EQ(stopped_at, chunk_of_first + 2);
  EXPECT_EQ(run.progress.percents.size(), stopped_at);
}

TEST(SearchVolumesTest, AStopLeftOverFromEarlierDoesNotStopANewSearch) {
  MemoryDisk disk(4000);
  put_volume(disk, 2048, SuperblockFields{}, {0, 1});
  SearchRun run;
  run.stop.request();
  run_search(disk, {0, 4000}, 60, disk.sectors(), run);
  EXPECT_FALSE(run.report.stopped);
  EXPECT_EQ(starts_of(run.table), std::vector<std::uint32_t>{2048});
}

TEST(SearchVolumesTest, TheSearchEndsAtNinetyNineVolumes) {
  constexpr std::uint32_t kVolumes = 120;
  constexpr std::uint32_t kSpacing = 256;
  MemoryDisk disk(2048 + kVolumes * kSpacing + 1024);
  for (std::uint32_t k = 0; k < kVolumes; ++k) {
    SuperblockFields f;
    f.identifier = 1000 + k;
    f.name = "vol" + std::to_string(k + 1);
    put_volume(disk, 2048 + k * kSpacing, f, {0, 1});
  }

  SearchRun run;
  run_search(disk, {0, static_cast<std::uint32_t>(disk.sectors())}, 60, disk.sectors(), run);

  EXPECT_TRUE(run.report.full);
  EXPECT_FALSE(run.report.stopped);
  ASSERT_EQ(run.table.count(), kMaxSearchVolumes);
  for (std::uint32_t k = 0; k < kMaxSearchVolumes; ++k) {
    EXPECT_EQ(run.table[k].start, 2048 + k * kSpacing);
    EXPECT_EQ(run.table[k].name, "vol" + std::to_string(k + 1));
  }
  const auto found = values_of(run.progress, InfoValue::PartitionsFound);
  ASSERT_FALSE(found.empty());
  EXPECT_EQ(found.back(), "99");
  // No chunk after the one holding the 99th superblock is read.
  const std::uint64_t last_hit = 2048 + (kMaxSearchVolumes - 1) * kSpacing + 2;
  const auto current = values_of(run.progress, InfoValue::CurrentSector);
  ASSERT_FALSE(current.empty());
  const std::uint64_t last_chunk = std::stoull(current.back());
  EXPECT_LE(last_chunk, last_hit);
  EXPECT_GT(last_chunk + 60, last_hit);
}

// ---------------------------------------------------------------------------------------------
// A superblock that claims billions of groups must not keep the search reading.

SuperblockFields huge_group_count() {
  SuperblockFields f;
  f.inodes = 0x80000000u;
  f.inodes_per_group = 1;
  f.blocks = 0x80000000u;
  f.blocks_per_group = 8;  // 16 sectors a group
  return f;
}

TEST(SearchBoundsTest, ConfirmationStopsAtTheGroupsTheDiskHolds) {
  constexpr std::uint64_t kSectors = 4096;
  MemoryDisk disk(kSectors);
  const SuperblockFields f = huge_group_count();
  disk.put(hit_sector(2048, f), superblock_sector(f));  // no copy anywhere

  SearchRun run;
  run_search(disk, {0, kSectors}, 60, kSectors, run);

  EXPECT_EQ(run.table.count(), 0u);
  const std::size_t chunks = (kSectors + 59) / 60;
  const std::size_t groups_on_disk = kSectors / f.sectors_per_group() + 1;
  EXPECT_LE(disk.requests.size(), chunks + groups_on_disk + 1);
  EXPECT_GT(disk.requests.size(), chunks) << "the confirmation looked at no copy";
}

TEST(SearchBoundsTest, StopEndsAConfirmationOnADiskOfUnknownSize) {
  constexpr std::uint64_t kSectors = 4096;
  MemoryDisk disk(kSectors);
  const SuperblockFields f = huge_group_count();
  disk.put(hit_sector(2048, f), superblock_sector(f));

  SearchRun run;
  disk.on_read = [&](std::size_t requests) {
    if (requests == 20000) {
      run.stop.request();
    }
  };
  run_search(disk, {0, kSectors}, 60, /*disk_sectors=*/0, run);

  EXPECT_TRUE(run.report.stopped);
  EXPECT_EQ(run.table.count(), 0u);
  EXPECT_LE(disk.requests.size(), 20001u);
}

// ---------------------------------------------------------------------------------------------
// Sectors that look like superblocks everywhere, with random fields: the search must end, list at
// most 99 volumes, and read nothing outside its buffers (the sanitizer build checks that).

TEST(SearchBoundsTest, RandomSuperblocksEverywhereEndTheSearchSafely) {
  struct Density {
    std::uint32_t seed;
    std::uint32_t superblock_in;  // one sector in this many is a superblock
    std::uint32_t magic_in;       // one sector in this many carries the magic alone
  };
  for (const Density& d : {Density{1, 2, 2}, Density{2, 8, 4}, Density{3, 64, 32}, Density{4, 1, 1},
                           Density{5, 16, 1000000}}) {
    SCOPED_TRACE(d.seed);
    std::mt19937 random(d.seed);
    const auto below = [&](std::uint32_t n) {
      return std::uniform_int_distribution<std::uint32_t>(0, n - 1)(random);
    };
    const auto any = [&] { return static_cast<std::uint32_t>(random()); };
    constexpr std::uint64_t kSectors = 8192;
    MemoryDisk disk(kSectors);
    for (std::uint64_t s = 0; s < kSectors; ++s) {
      if (below(d.superblock_in) == 0) {
        SuperblockFields f;
        f.inodes = below(2) ? any() : 1 + below(4096);
        f.inodes_per_group = below(2) ? any() : 1 + below(64);
        f.blocks = below(2) ? any() : 1 + below(65536);
        f.blocks_per_group = below(4) == 0 ? any() : 1 + below(2048);
        f.log_block_size = below(4) == 0 ? any() : below(4);
        f.group = static_cast<std::uint16_t>(below(2) ? below(16) : any());
        f.identifier = below(300);  // identifiers repeat
        f.magic_low = below(16) == 0 ? 0x00 : 0x53;
        Sector sector = superblock_sector(f);
        for (std::size_t i = 120; i < 136; ++i) {
          sector[i] = static_cast<std::uint8_t>(below(256));  // names of any bytes, unterminated
        }
        disk.put(s, sector);
      } else if (below(d.magic_in) == 0) {
        disk.put(s, magic_only());
      }
    }
    SearchRun run;
    run_search(disk, {0, static_cast<std::uint32_t>(kSectors)}, 1 + below(100), kSectors, run);

    EXPECT_LE(run.table.count(), kMaxSearchVolumes);
    EXPECT_EQ(run.report.full, run.table.count() == kMaxSearchVolumes);
    EXPECT_FALSE(run.report.stopped);
    for (const auto& entry : run.table.entries()) {
      EXPECT_GE(entry.start, 63u);
      EXPECT_FALSE(entry.name.empty());
      EXPECT_LE(entry.name.size(), 16u);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Real volumes made by mke2fs.

constexpr std::uint64_t kMiBBytes = 1024 * 1024;

class RealVolumeSearchTest : public ::testing::Test {
 protected:
  void make_image(std::uint64_t bytes) {
    image_.emplace(ImageFile::create(dir / "disk.img", bytes));
  }

  void put_volume(std::uint32_t start, std::uint32_t block_size, std::uint64_t blocks,
                  std::vector<std::string> options = {}, const std::string& label = "") {
    FilesystemSpec filesystem;
    filesystem.block_size = block_size;
    filesystem.blocks = blocks;
    filesystem.label = label;
    filesystem.offset_bytes = std::uint64_t{start} * kSectorSize;
    filesystem.extra_options = std::move(options);
    make_filesystem(*image_, filesystem);
  }

  bool has_magic(std::uint64_t sector) const {
    const auto bytes = image_->read_bytes(sector * kSectorSize + 56, 2);
    return bytes[0] == 0x53 && bytes[1] == 0xEF;
  }

  SearchReport search() {
    Disk disk([] { return std::uint16_t{3}; });
    EXPECT_EQ(disk.open(image_->path()), "");
    const auto sectors = disk.sector_count();
    return search_partitions(disk, {0, static_cast<std::uint32_t>(sectors)}, 60, sectors, table,
                             progress, stop);
  }

  TempDir dir;
  std::optional<ImageFile> image_;
  VolumeTable table;
  RecordingProgress progress;
  StopFlag stop;
};

TEST_F(RealVolumeSearchTest, OneKiBBlocksAtSector63AreFoundOnceThroughThePrimary) {
  constexpr std::uint64_t kBlocks = 20000;  // three groups of 8192 blocks
  make_image(63 * kSectorSize + kBlocks * 1024 + kMiBBytes);
  put_volume(63, 1024, kBlocks);
  ASSERT_TRUE(has_magic(63 + 2));
  ASSERT_TRUE(has_magic(63 + 16384 + 2)) << "the group 1 copy the search must turn away";

  const auto report = search();

  EXPECT_FALSE(report.stopped);
  EXPECT_FALSE(report.full);
  ASSERT_EQ(table.count(), 1u);
  EXPECT_EQ(table[0].start, 63u);
  EXPECT_EQ(table[0].size, kBlocks * 2);
  EXPECT_EQ(table[0].name, "Can't Find");
  EXPECT_EQ(values_of(progress, InfoValue::PartitionsFound), std::vector<std::string>{"1"});
}

struct RealCase {
  const char* name;
  std::uint32_t start;
  std::uint32_t block_size;
  std::uint32_t blocks_per_group;
  std::uint32_t groups;
  bool wipe_primary;
  bool found;
  std::vector<std::string> more_options = {};
};

void PrintTo(const RealCase& c, std::ostream* out) {
  *out << c.name;
}

class RealVolumeCaseTest : public RealVolumeSearchTest,
                           public ::testing::WithParamInterface<RealCase> {};

TEST_P(RealVolumeCaseTest, FindsTheVolumeWhereItsCopiesConfirmIt) {
  const RealCase& c = GetParam();
  const std::uint64_t blocks = std::uint64_t{c.blocks_per_group} * c.groups;
  make_image(std::uint64_t{c.start} * kSectorSize + blocks * c.block_size + kMiBBytes);
  std::vector<std::string> options{"-g", std::to_string(c.blocks_per_group)};
  options.insert(options.end(), c.more_options.begin(), c.more_options.end());
  put_volume(c.start, c.block_size, blocks, options, "vol");
  if (c.wipe_primary) {
    image_->fill(std::uint64_t{c.start} * kSectorSize + 1024, 1024, 0);
  }

  search();

  if (!c.found) {
    EXPECT_EQ(table.count(), 0u) << "found at " << table[0].start;
    return;
  }
  ASSERT_EQ(table.count(), 1u);
  EXPECT_EQ(table[0].start, c.start);
  EXPECT_EQ(table[0].size, blocks * c.block_size / kSectorSize);
  EXPECT_EQ(table[0].name, "vol");
}

// With 2 and 4 KiB blocks group 0's copy is the primary, 2 sectors into the volume, and every later
// copy starts its group, so the primary and group 1's copy confirm a volume; with a lost primary
// a backup puts the volume's start where its group says and the copies of groups 1 and 3 confirm
// it. One group has no second copy: its descriptor table and root folder confirm it. A lost
// primary with 1 KiB blocks and three groups leaves one copy (groups 1 and 3 of five would do).
INSTANTIATE_TEST_SUITE_P(
    Volumes, RealVolumeCaseTest,
    ::testing::Values(RealCase{"OneKiB", 2048, 1024, 256, 5, false, true},
                      RealCase{"TwoKiB", 2048, 2048, 512, 5, false, true},
                      RealCase{"FourKiB", 2048, 4096, 1024, 5, false, true},
                      RealCase{"FourKiBThreeSparseGroups", 2048, 4096, 1024, 3, false, true},
                      RealCase{"FourKiBTwoGroups", 2048, 4096, 1024, 2, false, true},
                      RealCase{"TwoKiBTwoGroups", 2048, 2048, 512, 2, false, true},
                      RealCase{"FourKiBOneGroup", 2048, 4096, 4096, 1, false, true},
                      RealCase{"OneKiBOneGroup", 2048, 1024, 8192, 1, false, true},
                      RealCase{"FourKiBOneGroupLostPrimary", 2048, 4096, 4096, 1, true, false},
                      RealCase{"FourKiBThreeFullGroups",
                               2048,
                               4096,
                               1024,
                               3,
                               false,
                               true,
                               {"-O", "^sparse_super,^resize_inode"}},
                      RealCase{"OneKiBLostPrimary", 2048, 1024, 256, 5, true, true},
                      RealCase{"OneKiBLostPrimaryThreeGroups", 2048, 1024, 256, 3, true, false},
                      RealCase{"TwoKiBLostPrimary", 2048, 2048, 512, 5, true, true},
                      RealCase{"FourKiBLostPrimary", 2048, 4096, 1024, 5, true, true},
                      RealCase{"FourKiBLostPrimaryTwoGroups", 2048, 4096, 1024, 2, true, false},
                      RealCase{"OneKiBAtSectorZero", 0, 1024, 256, 5, false, false},
                      RealCase{"FourKiBAtSectorZero", 0, 4096, 1024, 5, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RealVolumeSearchTest, ASecondVolumeWithTheSameIdentifierIsNotListed) {
  const std::string shared = "6f1c2a3e-1b2c-4d5e-8f90-0123456789ab";
  make_image(24 * kMiBBytes);
  put_volume(2048, 1024, 1280, {"-g", "256", "-U", shared}, "one");
  put_volume(8192, 1024, 1280, {"-g", "256", "-U", shared}, "two");
  put_volume(16384, 1024, 1280, {"-g", "256", "-U", "0f1c2a3e-1b2c-4d5e-8f90-0123456789ab"},
             "three");

  search();

  ASSERT_EQ(starts_of(table), (std::vector<std::uint32_t>{2048, 16384}));
  EXPECT_EQ(table[0].name, "one");
  EXPECT_EQ(table[1].name, "three");
  EXPECT_EQ(table[1].size, 2560u);
}

// ext4 volumes are found as ext2 ones are, by the same two-copy confirmation, and named ext4.
TEST_F(RealVolumeSearchTest, Ext4VolumesAreFoundAndNamed) {
  struct Ext4Case {
    const char* name;
    std::uint32_t block_size;
    std::uint32_t blocks_per_group;
    std::vector<std::string> options;
  };
  const Ext4Case cases[] = {
      {"default_1k", 1024, 1024, {}},
      {"default_2k", 2048, 1024, {}},
      {"default_4k", 4096, 1024, {}},
      {"no_flex_bg", 1024, 1024, {"-O", "^flex_bg"}},
      {"meta_bg", 1024, 1024, {"-O", "meta_bg,^resize_inode"}},
  };
  for (const Ext4Case& c : cases) {
    SCOPED_TRACE(c.name);
    constexpr std::uint32_t kStart = 2048;
    constexpr std::uint64_t kGroups = 5;
    const std::uint64_t blocks = std::uint64_t{c.blocks_per_group} * kGroups;
    make_image(kStart * kSectorSize + blocks * c.block_size + kMiBBytes);
    FilesystemSpec filesystem;
    filesystem.type = "ext4";
    filesystem.block_size = c.block_size;
    filesystem.inode_size = 256;
    filesystem.blocks = blocks;
    filesystem.label = "four";
    filesystem.offset_bytes = std::uint64_t{kStart} * kSectorSize;
    filesystem.extra_options = {"-g", std::to_string(c.blocks_per_group)};
    filesystem.extra_options.insert(filesystem.extra_options.end(), c.options.begin(),
                                    c.options.end());
    make_filesystem(*image_, filesystem);
    table.clear();

    search();

    ASSERT_EQ(table.count(), 1u);
    EXPECT_EQ(table[0].start, kStart);
    EXPECT_EQ(table[0].size, blocks * c.block_size / kSectorSize);
    EXPECT_EQ(table[0].name, "four");
    EXPECT_EQ(table[0].filesystem, FilesystemKind::Ext4);
  }
}

}  // namespace
}  // namespace tarvik
