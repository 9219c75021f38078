#pragma once

#include <string>
#include <vector>

namespace tarvik {

// The program's ties to its surroundings beyond the disk: its home page, its help file and its
// update program. The desktop opens and starts them; tests record the calls instead.
class ProgramHost {
 public:
  virtual ~ProgramHost() = default;
  // The folder the help file and the update program lie in, ending in '/'.
  virtual std::string program_folder() const = 0;
  virtual bool file_exists(const std::string& path) const = 0;
  virtual void open_url(const std::string& url) = 0;
  virtual void open_document(const std::string& path) = 0;
  virtual void start_program(const std::string& path, const std::vector<std::string>& args) = 0;
};

}  // namespace tarvik
