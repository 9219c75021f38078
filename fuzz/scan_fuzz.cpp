// Mount and scan every volume of any disk (the input is the whole disk, partition table
// included), then build the folder tree and list every folder. Built twice: once for the Normal
// scan and once for the Extensive scan with its lost-folder pass (TARVIK_FUZZ_EXTENSIVE).
#include <cstddef>
#include <cstdint>
#include <memory>

#include "fuzz_support.h"
#include "recovery/mount_and_scan.h"

using namespace tarvik;

namespace {

#ifdef TARVIK_FUZZ_EXTENSIVE
constexpr ScanMode kMode = ScanMode::Extensive;
#else
constexpr ScanMode kMode = ScanMode::Normal;
#endif

constexpr std::size_t kMaxVolumes = 4;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::CountingMessages messages;
  NoProgress progress;
  RecoveryContext context(messages);
  context.disk.attach(std::make_unique<fuzz::InputDevice>(std::span(data, size)), "input");
  fuzz::offer_volumes(context, kMaxVolumes);
  for (std::uint16_t v = 0; v < context.volumes.count(); ++v) {
    context.session.volume_index = v;
    context.session.scan_mode = kMode;
    const int shown = messages.shown;
    if (!is_mounted(mount_and_scan(context, progress))) {
      // A volume that cannot be mounted is reported once, and nothing of it is kept.
      FUZZ_REQUIRE(messages.shown == shown + 1);
      FUZZ_REQUIRE(context.session.directories().empty() && context.session.files().empty());
      FUZZ_REQUIRE(context.folder_tree.item_count() == 1);
      continue;
    }
    FUZZ_REQUIRE(messages.shown == shown);
    FUZZ_REQUIRE(!context.session.busy);
    FUZZ_REQUIRE(!context.session.stop_flag.is_set());
    fuzz::check_scan(context, kMode == ScanMode::Normal);
  }
  return 0;
}
