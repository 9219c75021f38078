#pragma once

#include <filesystem>
#include <map>
#include <string>

namespace tarvik::testing {

// The whole file at path, as bytes; empty when it cannot be read.
std::string read_file(const std::filesystem::path& path);

// Every regular file below root, by its path relative to root, with its bytes.
std::map<std::string, std::string> files_below(const std::filesystem::path& root);

}  // namespace tarvik::testing
