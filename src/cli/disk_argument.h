#pragma once

#include <string>

#include "recovery/recovery_context.h"

namespace tarvik::cli {

// Puts DISK in a slot of the context and opens it read-only. On failure prints a message naming
// the path and the reason and returns false.
bool open_disk_argument(RecoveryContext& context, const std::string& path);

}  // namespace tarvik::cli
