#pragma once

#include <cstdint>
#include <string>

namespace tarvik {

// A sector count as whole MiB, rounded down, the way disks and volumes show their size:
// 1048576 sectors give "512 MB ( Approx )".
std::string approx_megabytes_text(std::uint64_t sectors);

}  // namespace tarvik
