#pragma once

#include <filesystem>
#include <string_view>

namespace tarvik::demo {

// The folder on the ext2 volume that the image maker deletes after the file system is made.
inline constexpr std::string_view kDeletedFolder = "Pictures/Holiday 2023";

// Write the folder trees of the two demo volumes under root; the same bytes every time.
void write_ext2_tree(const std::filesystem::path& root);
void write_ext3_tree(const std::filesystem::path& root);

}  // namespace tarvik::demo
