#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "port/host_shell.h"
#include "recovery/recovery_context.h"

namespace tarvik {

// A folder of the program's own under the user's temporary folder, readable by the user alone,
// where files are copied to be opened. A name taken from a volume can then never reach another
// user's file through a link planted in a shared folder.
class PrivateTempFolder {
 public:
  PrivateTempFolder() = default;
  ~PrivateTempFolder();
  PrivateTempFolder(const PrivateTempFolder&) = delete;
  PrivateTempFolder& operator=(const PrivateTempFolder&) = delete;

  // The folder, made on first use; nothing when it cannot be made.
  std::optional<std::string> path();

 private:
  std::string path_;
};

// Copies the file whose list key (ordinal) is given into the private folder and hands it to the
// shell: to its associated program, or to the chooser of programs when with_chooser is set or no
// program is associated. False when nothing was opened (an empty file, an unknown key, a file
// that cannot be written).
bool open_found_file(RecoveryContext& context, std::uint32_t ordinal, bool with_chooser,
                     PrivateTempFolder& temp, HostShell& shell);

}  // namespace tarvik
