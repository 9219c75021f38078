#include "volumes/partition_search.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>
#include <vector>

#include "disk/byte_reader.h"
#include "volumes/superblock_fields.h"
#include "volumes/volume_name.h"

namespace tarvik {

namespace {

constexpr std::uint32_t kMaxGroupNumber = 10000;
constexpr std::uint32_t kFirstPossibleHit = 65;
constexpr std::uint32_t kFirstPossibleStart = 63;
constexpr std::size_t kIdentifierOffset = 104;
constexpr std::size_t kIdentifierLength = 16;
// The chunk buffer holds at most this many sectors, the most the settings offer.
constexpr std::uint32_t kLargestChunk = 100;

using Identifier = std::array<std::uint8_t, kIdentifierLength>;

std::optional<std::uint32_t> parse_sector(std::string_view text) {
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

// A superblock that passed the checks on its own fields.
struct Hit {
  std::uint32_t candidate_start = 0;
  std::uint32_t sectors_per_block = 0;
  std::uint32_t sectors_per_group = 0;
  std::uint32_t group_count = 0;
  std::uint32_t blocks_count = 0;
  Identifier identifier{};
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

  // The checks on the sector's own fields, in order; all arithmetic wraps at 32 bits, as the
  // sector numbers of the volume table do.
  std::optional<Hit> judge(std::span<const std::uint8_t> sector, std::uint32_t j) const {
    const SuperblockFields fields = read_superblock_fields(sector);
    if (!fields.magic) {
      return std::nullopt;
    }
    const std::uint32_t inodes = fields.inodes_count;
    const auto blocks = static_cast<std::uint32_t>(fields.blocks_count);
    const std::uint32_t blocks_per_group = fields.blocks_per_group;
    const std::uint32_t inodes_per_group = fields.inodes_per_group;
    if (blocks_per_group == 0 || inodes_per_group == 0 || blocks == 0 || inodes == 0 ||
        inodes_per_group > inodes || blocks_per_group > blocks) {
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
    hit.sectors_per_group = blocks_per_group * static_cast<std::uint32_t>(sectors_per_block);
    const std::uint32_t group = fields.block_group_nr;
    if (hit.sectors_per_group == 0 || group > kMaxGroupNumber || j < kFirstPossibleHit) {
      return std::nullopt;
    }
    hit.candidate_start = j - group * hit.sectors_per_group - 2;
    hit.group_count = inodes / inodes_per_group;
    if (hit.candidate_start < kFirstPossibleStart || hit.group_count < 2) {
      return std::nullopt;
    }
    hit.sectors_per_block = static_cast<std::uint32_t>(sectors_per_block);
    hit.blocks_count = blocks;
    return hit;
  }

  // Two superblock copies where the hit's groups put them confirm it. Gives up on Stop and after
  // as many groups as the disk can hold, so an implausible group count cannot keep it reading.
  bool confirmed(const Hit& hit) {
    const std::uint32_t boot_block = hit.sectors_per_block == 2 ? 2 : 0;
    // Sector numbers are 32-bit: without the disk's size, the groups that 2^32 sectors hold.
    const std::uint64_t sectors = disk_sectors_ == 0 ? std::uint64_t{1} << 32 : disk_sectors_;
    const std::uint64_t groups_on_disk = sectors / hit.sectors_per_group + 1;
    const std::uint64_t groups = std::min<std::uint64_t>(hit.group_count, groups_on_disk);
    int copies = 0;
    for (std::uint64_t i = 0; i < groups && !stop_.is_set(); ++i) {
      std::array<std::uint8_t, kSectorSize> sector{};
      const std::uint32_t at =
          hit.candidate_start + static_cast<std::uint32_t>(i) * hit.sectors_per_group + boot_block;
      reader_.read_sectors(at, 1, sector);
      if (has_superblock_magic(sector) && ++copies == 2) {
        return true;
      }
    }
    return false;
  }

  void record(const Hit& hit, std::span<const std::uint8_t> sector) {
    table_.append({volume_name_of_superblock(sector), hit.blocks_count * hit.sectors_per_block,
                   hit.candidate_start, 0, filesystem_of_superblock(sector)});
    found_.push_back(hit.identifier);
    progress_.set_value(InfoValue::PartitionsFound, std::to_string(table_.count()));
  }

 private:
  SectorReader& reader_;
  std::uint64_t disk_sectors_;
  VolumeTable& table_;
  Progress& progress_;
  StopFlag& stop_;
  std::vector<Identifier> found_;
};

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
  const std::uint64_t length = range.end - std::uint64_t{range.start};
  std::uint64_t scanned = 0;
  std::uint64_t next_sector = range.start;  // the first sector not yet judged
  for (std::uint64_t first = range.start; first < range.end; first += chunk_sectors) {
    if (stop.is_set()) {
      break;
    }
    progress.set_value(InfoValue::CurrentSector, std::to_string(first));
    progress.set_status("Scanning sector " + std::to_string(scanned) + " Of " +
                        std::to_string(length));
    progress.set_progress(static_cast<int>(scanned * 100 / length));
    // An unreadable sector must not be judged by what the sector at its place in the previous
    // chunk held.
    reader.read_sectors_or_zeros(first, chunk_sectors, chunk);
    for (std::uint32_t k = 0; k < chunk_sectors && !stop.is_set() && !report.full; ++k) {
      const auto sector =
          std::span<const std::uint8_t>(chunk).subspan(std::size_t{k} * kSectorSize, kSectorSize);
      const auto j = static_cast<std::uint32_t>(first + k);
      const auto hit = search.judge(sector, j);
      if (hit && search.confirmed(*hit)) {
        search.record(*hit, sector);
        report.full = table.count() >= kMaxSearchVolumes;
      }
      next_sector = first + k + 1;
    }
    if (report.full) {
      break;
    }
    scanned += chunk_sectors;
  }
  report.stopped = stop.take();
  report.stopped_at = static_cast<std::uint32_t>(std::min<std::uint64_t>(next_sector, range.end));
  return report;
}

}  // namespace tarvik
