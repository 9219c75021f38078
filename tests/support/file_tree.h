#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>

namespace tarvik::testing {

// The whole file at path, as bytes; empty when it cannot be read.
std::string read_file(const std::filesystem::path& path);

// length bytes with no zero among them, varied by seed: no block of them is ever a run of zeros
// that mke2fs -d would leave out as a hole.
std::string hole_free_bytes(std::size_t length, int seed);

// Whether two files hold the same bytes, read a piece at a time (they may be large). Only the
// ranges where either file holds data are read: holes in both read as zeros in both.
bool same_contents(const std::filesystem::path& a, const std::filesystem::path& b);

// The bytes the file takes on its file system: less than its size where it has holes.
std::uint64_t allocated_bytes(const std::filesystem::path& path);

// Every regular file below root, by its path relative to root, with its bytes.
std::map<std::string, std::string> files_below(const std::filesystem::path& root);

// Every regular file below root, by its path relative to root ("a/b.txt"), with its size. Links
// are neither followed nor listed.
std::map<std::string, std::uint64_t> file_sizes_below(const std::filesystem::path& root);

// Every folder below root, by its path relative to root. Links are neither followed nor listed.
std::set<std::string> folders_below(const std::filesystem::path& root);

// What keeps destination from being a copy of source, as lines for a test's failure message;
// empty when every regular file of source is in destination at the same path with the same bytes,
// and destination holds no other file.
std::string copy_differences(const std::filesystem::path& destination,
                             const std::filesystem::path& source);

}  // namespace tarvik::testing
