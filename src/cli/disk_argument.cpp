/*
 * Adds a path to the context's disk table, makes it the session's selected disk and opens it,
 * printing the reason if opening fails.
 */
#include "cli/disk_argument.h"

#include "cli/message_text.h"

#include <iostream>

namespace tarvik::cli {

bool open_disk_argument(RecoveryContext& context, const std::string& path) {
  context.session.disk_index = static_cast<std::uint16_t>(context.disk_table.add(path));
  const std::string error = context.open_selected_disk();
  if (!error.empty()) {
    std::cerr << "tarvik: cannot open " << shell_quoted(path) << ": " << error << '\n';
    return false;
  }
  return true;
}

}  // namespace tarvik::cli
