#pragma once

#include <ostream>

#include "volumes/volume_table.h"

namespace tarvik::cli {

// Prints a volume table as the volumes and search commands show it: a table for people, or
// {"volumes": [...]} as one JSON document.
void print_volume_table(std::ostream& out, const VolumeTable& table, bool json);

}  // namespace tarvik::cli
