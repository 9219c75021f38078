#pragma once

#include <string>

namespace tarvik {

// The desktop around the program: opening a file with the program the desktop associates with
// it, or letting the user choose one. The wizard asks the desktop; tests record the calls.
class HostShell {
 public:
  virtual ~HostShell() = default;
  // False when no program is associated with the file's type.
  virtual bool open_file(const std::string& path) = 0;
  virtual void open_file_with(const std::string& path) = 0;
};

}  // namespace tarvik
