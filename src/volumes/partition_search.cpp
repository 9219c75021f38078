#include "volumes/partition_search.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>
#include <vector>

#include "disk/byte_reader.h"
#include "volumes/root_folder_check.h"
#include "volumes/superblock_fields.h"
#include "volumes/volume_name.h"

namespace tarvik {

namespace {

constexpr std::uint32_t kMaxGroupNumber = 10000;
constexpr std::uint64_t kFirstPossibleHit = 65;
constexpr std::uint64_t kFirstPossibleStart = 63;
constexpr std::size_t kIdentifierOffset = 104;
constexpr std::size_t kIdentifierLength = 16;
// The chunk buffer holds at most this many sectors, the most the settings offer.
constexpr std::uint32_t kLargestChunk = 100;

using Identifier = std::array<std::uint8_t, kIdentifierLength>;

std::optional<std::uint64_t> parse_sector(std::string_view text) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

// A superblock that passed the checks on its own fields.
struct Hit {
  std::uint64_t sector = 0;  // where it was read
  std::uint32_t sectors_per_block = 0;
  std::uint64_t sectors_per_group = 0;
  std::uint32_t group = 0;  // the group whose copy it says it is
  std::uint32_t group_count = 0;
  std::uint64_t blocks_count = 0;
  bool group_fits = false;  // a group holds no more blocks than the volume
  Identifier identifier{};

  std::uint64_t sectors() const { return blocks_count * sectors_per_block; }
  // Where the volume starts when the copy lies offset sectors into its group; nothing when that
  // is before any volume can start.
  std::optional<std::uint64_t> start_with(std::uint64_t offset) const {
    const std::uint64_t before = group * sectors_per_group + offset;
    if (before > sector || sector - before < kFirstPossibleStart) {
      return std::nullopt;
    }
    return sector - before;
  }
};

class Search {
 public:
  Search(SectorReader& reader, std::uint64_t disk_sectors, VolumeTable& table, Progress& progress,
         StopFlag& stop)
      : reader_(reader),
        disk_sectors_(disk_sectors),
        table_(table),
        progress_(progress),
        stop_(stop) {}

  // The checks on the sector's own fields, in order.
  std::optional<Hit> judge(std::span<const std::uint8_t> sector, std::uint64_t j) const {
    const SuperblockFields fields = read_superblock_fields(sector);
    if (!fields.magic) {
      return std::nullopt;
    }
    const std::uint32_t inodes = fields.inodes_count;
    const std::uint32_t blocks_per_group = fields.blocks_per_group;
    const std::uint32_t inodes_per_group = fields.inodes_per_group;
    if (blocks_per_group == 0 || inodes_per_group == 0 || fields.blocks_count == 0 || inodes == 0 ||
        inodes_per_group > inodes) {
      return std::nullopt;
    }
    const std::uint64_t sectors_per_block = fields.sectors_per_block();
    if (sectors_per_block != 2 && sectors_per_block != 4 && sectors_per_block != 8) {
      return std::nullopt;
    }
    Hit hit;
    std::copy_n(ByteReader(sector).bytes(kIdentifierOffset, kIdentifierLength).begin(),
                kIdentifierLength, hit.identifier.begin());
    if (std::find(found_.begin(), found_.end(), hit.identifier) != found_.end()) {
      return std::nullopt;
    }
    hit.group = fields.block_group_nr;
    if (hit.group > kMaxGroupNumber || j < kFirstPossibleHit) {
      return std::nullopt;
    }
    hit.sector = j;
    hit.sectors_per_block = static_cast<std::uint32_t>(sectors_per_block);
    hit.sectors_per_group = std::uint64_t{blocks_per_group} * sectors_per_block;
    hit.group_count = inodes / inodes_per_group;
    hit.blocks_count = fields.blocks_count;
    // A volume of one group may be smaller than the group its superblock describes.
    hit.group_fits = blocks_per_group <= fields.blocks_count;
    return hit;
  }

  // Where the hit's volume starts when one of the rules confirms it: first the rule that takes
  // every copy to lie 2 sectors into its group (true of 1 KiB blocks), then the one that puts the
  // copies where the block size does, then, for a volume of one group, its descriptors and root.
  std::optional<std::uint64_t> confirmed_start(const Hit& hit) {
    if (hit.group_fits && hit.group_count >= 2) {
      const std::uint64_t boot_block = hit.sectors_per_block == 2 ? 2 : 0;
      if (const auto start = hit.start_with(kSuperblockSectorOffset);
          start && copies_confirm(hit, *start, boot_block, boot_block)) {
        return start;
      }
      // Group 0's superblock lies 1024 bytes into the volume; with larger blocks every later
      // copy starts its group's first block.
      const std::uint64_t offset = hit.group == 0 ? kSuperblockSectorOffset : 0;
      if (const auto start = hit.start_with(offset);
          hit.sectors_per_block != 2 && start &&
          copies_confirm(hit, *start, kSuperblockSectorOffset, 0)) {
        return start;
      }
      return std::nullopt;
    }
    if (hit.group_count == 1 && hit.group == 0) {
      const auto start = hit.start_with(kSuperblockSectorOffset);
      if (start && single_group_confirms(hit, *start)) {
        return start;
      }
    }
    return std::nullopt;
  }

  void record(const Hit& hit, std::uint64_t start, std::span<const std::uint8_t> sector) {
    table_.append({volume_name_of_superblock(sector), hit.sectors(), start, 0,
                   filesystem_of_superblock(sector)});
    found_.push_back(hit.identifier);
    progress_.set_value(InfoValue::PartitionsFound, std::to_string(table_.count()));
  }

 private:
  // Two superblock copies confirm the volume at start: group 0's first_offset sectors into it,
  // every later group's later_offset sectors into the group. Gives up on Stop and after as many
  // groups as the disk can hold, so an implausible group count cannot keep it reading.
  bool copies_confirm(const Hit& hit, std::uint64_t start, std::uint64_t first_offset,
                      std::uint64_t later_offset) {
    // Without the disk's size, the groups that 2^32 sectors hold.
    const std::uint64_t sectors = disk_sectors_ == 0 ? std::uint64_t{1} << 32 : disk_sectors_;
    const std::uint64_t groups_on_disk = sectors / hit.sectors_per_group + 1;
    const std::uint64_t groups = std::min<std::uint64_t>(hit.group_count, groups_on_disk);
    int copies = 0;
    for (std::uint64_t i = 0; i < groups && !stop_.is_set(); ++i) {
      std::array<std::uint8_t, kSectorSize> sector{};
      const std::uint64_t at =
          start + i * hit.sectors_per_group + (i == 0 ? first_offset : later_offset);
      reader_.read_sectors(at, 1, sector);
      if (has_superblock_magic(sector) && ++copies == 2) {
        return true;
      }
    }
    return false;
  }

  bool single_group_confirms(const Hit& hit, std::uint64_t start) {
    std::array<std::uint8_t, kSuperblockSectors * kSectorSize> superblock{};
    if (reader_.read_sectors_or_zeros(hit.sector, kSuperblockSectors, superblock) != 0) {
      return false;
    }
    return root_folder_confirms(reader_, start, hit.sectors(), superblock, stop_);
  }

  SectorReader& reader_;
  std::uint64_t disk_sectors_;
  VolumeTable& table_;
  Progress& progress_;
  StopFlag& stop_;
  std::vector<Identifier> found_;
};

// done as a whole percentage of total (not 0), without overflowing however large both are.
int percent_of(std::uint64_t done, std::uint64_t total) {
  if (done >= total) {
    return 100;
  }
  if (done <= UINT64_MAX / 100) {
    return static_cast<int>(done * 100 / total);
  }
  return static_cast<int>(done / (total / 100));
}

}  // namespace

std::variant<SearchRange, std::string_view> check_search_range(std::string_view start,
                                                               std::string_view end) {
  const auto first = parse_sector(start);
  if (!first) {
    return kStartSectorInvalid;
  }
  const auto last = parse_sector(end);
  if (!last) {
    return kEndSectorInvalid;
  }
  if (*first >= *last) {
    return kEndBeforeStart;
  }
  return SearchRange{*first, *last};
}

SearchReport search_partitions(SectorReader& reader, SearchRange range,
                               std::uint32_t sectors_per_read, std::uint64_t disk_sectors,
                               VolumeTable& table, Progress& progress, StopFlag& stop) {
  SearchReport report;
  stop.clear();
  table.clear();
  const std::uint32_t chunk_sectors = std::clamp<std::uint32_t>(sectors_per_read, 1, kLargestChunk);
  Search search(reader, disk_sectors, table, progress, stop);
  std::vector<std::uint8_t> chunk(std::size_t{chunk_sectors} * kSectorSize);
  // Nothing past the disk's end can be read, so a range that runs past it (now that a range may
  // reach 2^64 - 1) ends there rather than reading nothing for hours.
  const std::uint64_t end = disk_sectors == 0 ? range.end : std::min(range.end, disk_sectors);
  const std::uint64_t length = end > range.start ? end - range.start : 0;
  std::uint64_t scanned = 0;
  std::uint64_t next_sector = range.start;  // the first sector not yet judged
  // Steps that would pass the last sector number end the walk rather than wrap to sector 0.
  const auto next_chunk = [&](std::uint64_t first) {
    return end - first > chunk_sectors ? first + chunk_sectors : end;
  };
  for (std::uint64_t first = range.start; first < end; first = next_chunk(first)) {
    if (stop.is_set()) {
      break;
    }
    progress.set_value(InfoValue::CurrentSector, std::to_string(first));
    progress.set_status("Scanning sector " + std::to_string(scanned) + " Of " +
                        std::to_string(length));
    progress.set_progress(percent_of(scanned, length));
    // An unreadable sector must not be judged by what the sector at its place in the previous
    // chunk held.
    reader.read_sectors_or_zeros(first, chunk_sectors, chunk);
    const std::uint64_t judged = std::min<std::uint64_t>(chunk_sectors, UINT64_MAX - first);
    for (std::uint64_t k = 0; k < judged && !stop.is_set() && !report.full; ++k) {
      const auto sector =
          std::span<const std::uint8_t>(chunk).subspan(std::size_t{k} * kSectorSize, kSectorSize);
      const auto hit = search.judge(sector, first + k);
      if (const auto start = hit ? search.confirmed_start(*hit) : std::nullopt) {
        search.record(*hit, *start, sector);
        report.full = table.count() >= kMaxSearchVolumes;
      }
      next_sector = first + k + 1;
    }
    if (report.full) {
      break;
    }
    scanned += std::min<std::uint64_t>(chunk_sectors, UINT64_MAX - scanned);
  }
  report.stopped = stop.take();
  report.stopped_at = std::min(next_sector, range.end);
  return report;
}

}  // namespace tarvik
