#pragma once

#include <cstdint>
#include <string>

#include "ext2/scan_session.h"

namespace tarvik::testing {

// Folder and file records put into a session by hand, as a scan would add them, numbered in the
// order they come and all dated alike.
inline constexpr std::uint32_t kHandMadeTime = 1700000000;

inline bool add_folder(ScanSession& session, const std::string& name, std::uint32_t inode,
                       std::uint32_t parent) {
  if (!session.add_directory_record(name, inode, parent, session.folder_count, 0, kHandMadeTime,
                                    RecordKind::Folder)) {
    return false;
  }
  ++session.folder_count;
  return true;
}

inline void add_file(ScanSession& session, const std::string& name, std::uint32_t inode,
                     std::uint32_t parent, std::uint32_t size) {
  session.add_file_record(name, inode, parent, session.file_count, size, kHandMadeTime,
                          RecordKind::File);
  ++session.file_count;
}

}  // namespace tarvik::testing
