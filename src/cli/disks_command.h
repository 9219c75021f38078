#pragma once

#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace tarvik::cli {

struct DisksOptions {
  std::vector<std::string> images;
  bool json = false;
};

// tarvik disks [IMAGE...] [--json]: the host's disks, then the given image files, as slots.
void add_disks_command(CLI::App& app, DisksOptions& options, int& exit_code);
int run_disks_command(const DisksOptions& options);

}  // namespace tarvik::cli
