/*
 * Shows a sector count in whole MiB: shifting by 11 divides by 2048, the number of 512-byte
 * sectors in one MiB.
 */
#include "disk/size_text.h"

namespace tarvik {

std::string approx_megabytes_text(std::uint64_t sectors) {
  return std::to_string(sectors >> 11) + " MB ( Approx )";
}

}  // namespace tarvik
