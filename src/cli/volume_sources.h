#pragma once

#include <string>

#include "recovery/recovery_context.h"

namespace tarvik::cli {

// Fills the context's volume table from the open disk's partition table. Returns 0, or the exit
// code to end with when no Linux volume is listed (the message has been shown).
int list_volumes_by_table(RecoveryContext& context);

// Fills it by searching sectors start to end for superblocks ("end" names the disk's last sector),
// with progress on a terminal and Ctrl-C as Stop. Returns 0, or the exit code to end with: 130
// when Ctrl-C stopped it, the volumes found until then being in the table.
int list_volumes_by_search(RecoveryContext& context, const std::string& start,
                           const std::string& end);

// Splits "S:E" into its two sectors; false when there is no colon.
bool split_search_range(const std::string& text, std::string& start, std::string& end);

}  // namespace tarvik::cli
