#pragma once

#include <string>
#include <vector>

#include "port/host_shell.h"
#include "ui/program_host.h"

namespace tarvik {

// Surroundings for running the wizard unattended (screenshots, benchmarks): nothing is opened,
// started or found beside the program.
class QuietShell final : public HostShell {
 public:
  bool open_file(const std::string&) override { return true; }
  void open_file_with(const std::string&) override {}
};

class QuietHost final : public ProgramHost {
 public:
  std::string program_folder() const override { return "/nonexistent/"; }
  bool file_exists(const std::string&) const override { return false; }
  void open_url(const std::string&) override {}
  void open_document(const std::string&) override {}
  void start_program(const std::string&, const std::vector<std::string>&) override {}
};

}  // namespace tarvik
