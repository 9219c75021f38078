#pragma once

#include <QDialog>

#include "ext2/folder_tree.h"
#include "ext2/scan_session.h"
#include "recovery/entry_properties.h"

namespace tarvik {

// The name, size, date and time of one row of the file list and, for a folder, what it holds with
// all the folders below it. Object names of the values: name, size, creationDate, creationTime,
// contains.
class PropertiesDialog : public QDialog {
  Q_OBJECT

 public:
  PropertiesDialog(const ScanSession& session, const FolderTree& tree, const EntryRow& row,
                   QWidget* parent = nullptr);
  // Shows properties worked out already; folder chooses the picture.
  PropertiesDialog(const EntryProperties& properties, bool folder, QWidget* parent = nullptr);
};

}  // namespace tarvik
