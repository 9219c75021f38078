#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "disk/read_sectors.h"
#include "port/progress.h"
#include "volumes/volume_table.h"

namespace tarvik {

inline constexpr std::string_view kStartSectorInvalid =
    "      Start sector value is not valid, It should be a positive number";
inline constexpr std::string_view kEndSectorInvalid =
    "      End sector value is not valid, It should be a positive number";
inline constexpr std::string_view kEndBeforeStart =
    "      End sector should be bigger than start sector";
inline constexpr std::string_view kSearchingInstruction =
    "\r\n                Please Wait, Tarvik is searching for partitions. Once this process is "
    "completed, it will show you all the Partitions.";

// A search finds at most this many volumes.
inline constexpr std::size_t kMaxSearchVolumes = 99;

struct SearchRange {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
};

// The start and end sectors as the user typed them: unsigned decimal numbers below 2^64, start
// below end. Otherwise the message that says what is wrong, checked in that order.
std::variant<SearchRange, std::string_view> check_search_range(std::string_view start,
                                                               std::string_view end);

struct SearchReport {
  bool stopped = false;          // the user stopped it
  std::uint64_t stopped_at = 0;  // when stopped: the first sector it did not search
  bool full = false;             // it ended at kMaxSearchVolumes volumes
};

// Scans the sectors of range (and up to one chunk past its end) for ext2 superblocks, in chunks of
// sectors_per_read sectors, and lists every volume it can confirm: by a second superblock copy
// where its groups put one (with blocks of 2 KiB and more, group 0's copy lies 2 sectors into
// the volume and the others at their group's first sector), or, for a volume of one group, by a
// descriptor table that validates and a root folder that names itself as "." and "..". Refills
// table. disk_sectors, when known, bounds the confirmation, and the walk: no chunk starts past
// the disk's end.
SearchReport search_partitions(SectorReader& reader, SearchRange range,
                               std::uint32_t sectors_per_read, std::uint64_t disk_sectors,
                               VolumeTable& table, Progress& progress, StopFlag& stop);

}  // namespace tarvik
