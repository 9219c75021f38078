#pragma once

#include <cstdint>
#include <string>

#include "recovery/settings.h"

namespace CLI {
class App;
}

namespace tarvik::cli {

struct SearchOptions {
  std::string disk;
  std::string start = "0";
  std::string end = "end";
  std::uint16_t retries = RecoverySettings{}.retry_count;
  std::uint16_t sectors_per_read = RecoverySettings{}.sectors_per_read;
  bool json = false;
};

// tarvik search DISK [--start S] [--end E] [--sectors-per-read N] [--json]: the volumes found by
// searching for superblocks, listed as the volumes command lists them.
void add_search_command(CLI::App& app, SearchOptions& options, int& exit_code);
int run_search_command(const SearchOptions& options);

}  // namespace tarvik::cli
