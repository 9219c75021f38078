#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace tarvik::testing {

// Where a child's standard output goes.
enum class StandardOutput {
  Pipe,        // a pipe the test reads
  DevFull,     // /dev/full: every write fails with ENOSPC
  Closed,      // no descriptor 1 at all
  BrokenPipe,  // a pipe whose reader is gone before the child starts
};

struct ChildResult {
  int exit_code = -1;  // -1 when it did not exit normally
  std::string out;
  std::string err;
};

// A program running with the standard output chosen, stderr read by the test, stdin /dev/null.
class ChildProcess {
 public:
  ChildProcess(const std::vector<std::string>& argv, StandardOutput output);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Waits until the child catches signal (it has installed its handler); false after 20 s.
  bool wait_until_catching(int signal) const;
  void send(int signal) const;
  // Reads what it prints until it ends, and its exit status.
  ChildResult finish();

 private:
  pid_t pid_ = -1;
  int out_fd_ = -1;
  int err_fd_ = -1;
};

// Runs a program to its end with the standard output chosen.
ChildResult run_with_output(const std::vector<std::string>& argv, StandardOutput output);

}  // namespace tarvik::testing
