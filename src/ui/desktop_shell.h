#pragma once

#include "port/host_shell.h"

namespace tarvik {

// Opens files with the programs the desktop associates with them.
class DesktopShell final : public HostShell {
 public:
  bool open_file(const std::string& path) override;
  void open_file_with(const std::string& path) override;
};

}  // namespace tarvik
