#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "ext2/file_record.h"

namespace tarvik::cli {

// A folder or file record as ls prints it in JSON; path is null for folders outside the tree.
nlohmann::ordered_json entry_json(const FileRecord& record, const std::string* path);

}  // namespace tarvik::cli
