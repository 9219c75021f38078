#pragma once

// What the fuzz targets share: a disk held in the fuzzer's input buffer, messages that answer every
// question with Yes (so a run never stops on a question), and the checks every target makes of a
// scan. A failed check prints what broke and aborts, which libFuzzer reports as a crash.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

#include "disk/sector_device.h"
#include "port/messages.h"
#include "recovery/recovery_context.h"

namespace tarvik::fuzz {

[[noreturn]] inline void fail(const char* what, const char* file, int line) {
  std::fprintf(stderr, "fuzz invariant broken at %s:%d: %s\n", file, line, what);
  std::abort();
}

#define FUZZ_REQUIRE(condition)                                \
  do {                                                         \
    if (!(condition)) {                                        \
      ::tarvik::fuzz::fail(#condition, __FILE__, __LINE__);    \
    }                                                          \
  } while (false)

// The fuzzer's input as a disk. It points into the input, which outlives every call of the
// target, so nothing is copied. Reads past the end fail, as they do at the end of a real device.
class InputDevice final : public SectorDevice {
 public:
  explicit InputDevice(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  bool read_at(std::uint64_t byte_offset, std::span<std::uint8_t> out) override;
  std::uint64_t size_bytes() const override { return bytes_.size(); }

 private:
  std::span<const std::uint8_t> bytes_;
};

// Counts what is shown and answers every question with Yes.
class CountingMessages final : public Messages {
 public:
  void show_message(MessageKind, std::string_view) override { ++shown; }
  Answer ask_yes_no(MessageKind, std::string_view) override {
    ++asked;
    return Answer::Yes;
  }

  int shown = 0;
  int asked = 0;
};

// The volume table of the input disk, as the wizard would offer it: the partition table's Linux
// volumes, or the whole disk as one volume when the table names none. At most max_volumes are
// kept, so that one input cannot make a target scan a hundred volumes.
void offer_volumes(RecoveryContext& context, std::size_t max_volumes);

// The checks of any folder tree, a loaded snapshot's included: names, the tree's links (each item
// below an earlier, expanded item whose folder is the record's parent, each record in one item at
// most) and the listing of every folder.
void check_tree(const RecoveryContext& context);

// The checks of a finished scan: counts and ordinals, names, every folder's parent, the folder
// tree's links and the listing of every folder. normal_scan adds what only the Normal scan
// promises (every folder is in the tree).
void check_scan(const RecoveryContext& context, bool normal_scan);

// A fresh folder for extraction under the fastest temporary folder there is; removed by the
// destructor with everything in it.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace tarvik::fuzz
