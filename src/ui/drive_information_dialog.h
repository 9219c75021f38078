#pragma once

#include <QDialog>

#include "recovery/drive_information.h"

namespace tarvik {

// The mounted volume and its scan: name, where it starts, its size, the block size in sectors, the
// superblock's sector, the totals of files and folders, the scan's mode, the file system and its
// features, and a line when the volume was not cleanly unmounted.
class DriveInformationDialog : public QDialog {
  Q_OBJECT

 public:
  // The object names of the value labels, in the order the lines are shown.
  static constexpr const char* kValueNames[] = {
      "volumeName",   "volumeStart",  "volumeSize", "blockSize", "superBlockStart", "totalFiles",
      "totalFolders", "recoveryType", "fileSystem", "features",  "state",
  };

  explicit DriveInformationDialog(const DriveInformation& info, QWidget* parent = nullptr);
};

}  // namespace tarvik
