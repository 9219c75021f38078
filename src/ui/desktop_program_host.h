#pragma once

#include "ui/program_host.h"

namespace tarvik {

// Opens addresses and documents with the desktop's programs and starts programs detached. The
// program folder is the folder of the running program.
class DesktopProgramHost final : public ProgramHost {
 public:
  std::string program_folder() const override;
  bool file_exists(const std::string& path) const override;
  void open_url(const std::string& url) override;
  void open_document(const std::string& path) override;
  void start_program(const std::string& path, const std::vector<std::string>& args) override;
};

}  // namespace tarvik
