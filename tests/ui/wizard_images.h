#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "support/image_file.h"

namespace tarvik::testing {

// The disk images the wizard tests walk through, made once per test program.
struct WizardImages {
  static constexpr std::uint32_t kStart = 2048;           // first sector of the volume
  static constexpr std::uint32_t kVolumeSectors = 24576;  // two groups, so a search can confirm it

  std::filesystem::path folder;
  std::filesystem::path source;       // the tree copied onto the volume
  std::filesystem::path flow;         // MBR with one Linux volume labelled "flow"
  std::filesystem::path zeroed_mbr;   // the same disk with its first sector zeroed
  std::filesystem::path no_linux;     // an MBR listing only a FAT volume
  std::filesystem::path unmountable;  // an MBR whose Linux entry points at zeros

  static const WizardImages& get();
};

}  // namespace tarvik::testing
