#pragma once

namespace tarvik::cli {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitNothingFound = 1;  // the work ran but found nothing or could not mount
inline constexpr int kExitUsage = 2;         // bad arguments, or DISK or a file cannot be opened

}  // namespace tarvik::cli
