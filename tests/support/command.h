#pragma once

#include <string>
#include <vector>

namespace tarvik::testing {

struct CommandResult {
  int exit_code = -1;  // -1 when the program could not be run or did not exit normally
  std::string out;
  std::string err;
};

// Runs a program (looked up on PATH, then in /sbin and /usr/sbin, where e2fsprogs lives) with
// arguments and no shell, and collects what it prints.
CommandResult run_command(const std::vector<std::string>& argv);

// Reads both pipes until both are closed, so neither can fill up and stall the child, and closes
// them; a negative descriptor counts as closed already.
void drain_pipes(int out_fd, int err_fd, std::string& out, std::string& err);

// The same, throwing with the program's output when it does not exit with 0.
CommandResult run_checked(const std::vector<std::string>& argv);

}  // namespace tarvik::testing
