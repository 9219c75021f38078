#pragma once

#include <string>

namespace CLI {
class App;
}

namespace tarvik::cli {

struct VolumesOptions {
  std::string disk;
  bool json = false;
};

// tarvik volumes DISK [--json]: the Linux volumes of DISK's partition table.
void add_volumes_command(CLI::App& app, VolumesOptions& options, int& exit_code);
int run_volumes_command(const VolumesOptions& options);

}  // namespace tarvik::cli
