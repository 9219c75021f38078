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
  // An MBR listing an ext2, an ext3 and an ext4 volume (labelled so), each kKindSectors long from
  // kKindStarts[i] and holding the source tree.
  std::filesystem::path kinds;
  static constexpr const char* kKindTypes[] = {"ext2", "ext3", "ext4"};
  static constexpr std::uint32_t kKindStarts[] = {2048, 10240, 18432};
  static constexpr std::uint32_t kKindSectors = 8192;

  static const WizardImages& get();
};

}  // namespace tarvik::testing
