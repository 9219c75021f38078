/*
 * Registers and runs the disks subcommand. It checks that each named image file exists, lists the
 * host's disks, appends one slot per image after them, and prints every slot as a fixed-width
 * table or as one JSON document. A slot's number is its position in that combined list, so images
 * are numbered after the host's disks.
 */
#include "cli/disks_command.h"

#include <CLI/CLI.hpp>
#include <filesystem>
#include <iomanip>
#include <iostream>
#include <nlohmann/json.hpp>

#include "cli/exit_codes.h"
#include "cli/message_text.h"
#include "disk/disk_enumeration.h"
#include "disk/size_text.h"

namespace tarvik::cli {

void add_disks_command(CLI::App& app, DisksOptions& options, int& exit_code) {
  CLI::App* command = app.add_subcommand("disks", "List the host's disks and their geometry");
  command->add_option("IMAGE", options.images, "Disk image files to list after the disks");
  command->add_flag("--json", options.json, "Print one JSON document");
  // The callback captures options and exit_code by reference, so both must outlive the parse; the
  // run's status reaches the caller only through exit_code.
  command->callback([&options, &exit_code] { exit_code = run_disks_command(options); });
}

int run_disks_command(const DisksOptions& options) {
  // A name that is nothing would be listed as an empty disk, which reads as a disk that lost its
  // contents rather than as a mistyped name.
  for (const std::string& image : options.images) {
    std::error_code error;
    // An error from exists counts as absence too; its message replaces the generic reason, and the
    // command stops before anything is listed.
    if (!std::filesystem::exists(image, error)) {
      std::cerr << "tarvik: cannot list " << shell_quoted(image) << ": "
                << (error ? error.message() : "there is no such file") << '\n';
      return kExitUsage;
    }
  }
  std::vector<DiskSlot> slots = enumerate_disks();
  for (const std::string& image : options.images) {
    slots.push_back(image_file_slot(image));
  }
  if (options.json) {
    auto disks = nlohmann::ordered_json::array();
    for (std::size_t i = 0; i < slots.size(); ++i) {
      const DiskSlot& slot = slots[i];
      // The slot is the index i into the combined list, matching the first column of the table
      // form.
      disks.push_back({{"slot", i},
                       {"path", display_text(slot.path)},
                       {"model", display_text(slot.model)},
                       {"capacity", slot.capacity},
                       {"sectors", slot.sectors},
                       {"cylinders", slot.cylinders},
                       {"heads", slot.heads},
                       {"sectors_per_track", slot.sectors_per_track}});
    }
    std::cout << nlohmann::ordered_json{{"disks", std::move(disks)}}.dump(1) << '\n';
    return 0;
  }
  // Header widths mirror the row widths below: 6, 32, 12 right-aligned, 20 right-aligned, two
  // spaces, 22, then the device path unpadded.
  std::cout << std::left << std::setw(6) << "Slot" << std::setw(32) << "Model" << std::right
            << std::setw(12) << "Sectors" << std::setw(20) << "C/H/S"
            << "  " << std::left << std::setw(22) << "Size"
            << "Device\n";
  for (std::size_t i = 0; i < slots.size(); ++i) {
    const DiskSlot& slot = slots[i];
    const std::string chs = std::to_string(slot.cylinders) + "/" + std::to_string(slot.heads) +
                            "/" + std::to_string(slot.sectors_per_track);
    std::cout << std::left << std::setw(6) << i << std::setw(32) << table_text(slot.model)
              << std::right << std::setw(12) << slot.sectors << std::setw(20) << chs << "  "
              << std::left << std::setw(22) << approx_megabytes_text(slot.sectors)
              << shell_quoted(slot.path) << '\n';
  }
  return 0;
}

}  // namespace tarvik::cli
