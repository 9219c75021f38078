#pragma once

#include <string>

#include "disk/disk.h"
#include "disk/disk_table.h"
#include "ext2/folder_tree.h"
#include "ext2/scan_session.h"
#include "port/messages.h"
#include "recovery/filter_table.h"
#include "recovery/settings.h"
#include "volumes/volume_table.h"

namespace tarvik {

// Everything one running program works on: the chosen disk, its volumes, the scan state, the
// settings. The wizard and the command-line tool each own one; engine code is handed it.
class RecoveryContext {
 public:
  explicit RecoveryContext(Messages& messages)
      : messages(messages), disk([this] { return settings.retry_count; }), session(messages) {}
  RecoveryContext(const RecoveryContext&) = delete;
  RecoveryContext& operator=(const RecoveryContext&) = delete;

  // Opens the disk of slot session.disk_index; returns the reason when it cannot be opened.
  std::string open_selected_disk();

  Messages& messages;
  RecoverySettings settings;
  FilterTable filters;
  DiskTable disk_table;
  Disk disk;
  VolumeTable volumes;
  ScanSession session;
  FolderTree folder_tree;
};

}  // namespace tarvik
