#pragma once

#include <cstdint>

#include "disk/disk_table.h"

namespace tarvik {

enum class DuplicateMode : std::uint16_t { Rename = 1, Overwrite = 2, Skip = 3 };

// How files are read and written during a recovery; starts from its defaults at every run.
struct RecoverySettings {
  std::uint16_t sectors_per_read = kAccessMode == AccessMode::Direct ? 60 : 8;  // 1..100
  DuplicateMode duplicate_mode = DuplicateMode::Rename;
  std::uint16_t retry_count = 3;  // 1..10, attempts per sector after a failed request
};

}  // namespace tarvik
