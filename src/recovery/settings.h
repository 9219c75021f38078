#pragma once

#include <cstdint>

#include "disk/disk_table.h"

namespace tarvik {

enum class DuplicateMode : std::uint16_t { Rename = 1, Overwrite = 2, Skip = 3 };

inline constexpr std::uint16_t kMinSectorsPerRead = 1;
inline constexpr std::uint16_t kMaxSectorsPerRead = 100;
inline constexpr std::uint16_t kMinRetryCount = 1;
inline constexpr std::uint16_t kMaxRetryCount = 10;

// How disks are read and files written during a recovery. Starts from its defaults at every run
// and is never saved; readers take its values at the moment they use them.
struct RecoverySettings {
  // Sectors the partition search reads at a time.
  std::uint16_t sectors_per_read = kAccessMode == AccessMode::Direct ? 60 : 8;
  DuplicateMode duplicate_mode = DuplicateMode::Rename;
  // Attempts per sector after a request of several sectors failed.
  std::uint16_t retry_count = 3;

  // True when every value lies in the range the settings offer.
  bool valid() const {
    return sectors_per_read >= kMinSectorsPerRead && sectors_per_read <= kMaxSectorsPerRead &&
           retry_count >= kMinRetryCount && retry_count <= kMaxRetryCount &&
           duplicate_mode >= DuplicateMode::Rename && duplicate_mode <= DuplicateMode::Skip;
  }
};

}  // namespace tarvik
