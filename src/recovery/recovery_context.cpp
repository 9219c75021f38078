/*
 * Opens the disk that the session's slot names, and closes the current disk when that slot holds
 * none.
 */
#include "recovery/recovery_context.h"

namespace tarvik {

std::string RecoveryContext::open_selected_disk() {
  const auto path = disk_table.path(session.disk_index);
  if (!path) {
    disk.close();
    return "No disk in slot " + std::to_string(session.disk_index);
  }
  return disk.open(*path);
}

}  // namespace tarvik
