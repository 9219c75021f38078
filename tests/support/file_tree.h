#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <string>

namespace tarvik::testing {

// The whole file at path, as bytes; empty when it cannot be read.
std::string read_file(const std::filesystem::path& path);

// length bytes with no zero among them, varied by seed: no block of them is ever a run of zeros
// that mke2fs -d would leave out as a hole.
std::string hole_free_bytes(std::size_t length, int seed);

// Whether two files hold the same bytes, read a piece at a time (they may be large).
bool same_contents(const std::filesystem::path& a, const std::filesystem::path& b);

// Every regular file below root, by its path relative to root, with its bytes.
std::map<std::string, std::string> files_below(const std::filesystem::path& root);

}  // namespace tarvik::testing
