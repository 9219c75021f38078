#pragma once

#include <QAbstractTableModel>
#include <QIcon>
#include <cstdint>
#include <vector>

#include "ext2/folder_tree.h"
#include "ext2/scan_session.h"
#include "ui/mime_types.h"

namespace tarvik {

// The right-hand list of the wizard. In the browse step it shows the rows of one folder in six
// columns (Name, Type, Size, Date, Time, Sector); in the other steps it is a single empty
// "Details" column. Row texts stay as the engine made them and become QStrings only when a view
// paints them, so showing a folder of a hundred thousand files costs one move.
//
// Names in column 0 can be edited while editing is switched on: the new name goes into the scan's
// record, so a recovery writes the file or folder under it.
class EntryListModel final : public QAbstractTableModel {
  Q_OBJECT

 public:
  enum Column : int { Name = 0, Type, Size, Date, Time, Sector };
  static constexpr int kBrowseColumnCount = 6;

  // folder_icon: the picture of folder rows; a null icon stands for the style's folder icon.
  EntryListModel(ScanSession& session, MimeTypes& mime_types, const QIcon& folder_icon = {},
                 QObject* parent = nullptr);

  // Shows these rows (from list_folder) in place of the current ones.
  void show_rows(std::vector<EntryRow> rows);
  void clear();
  // Six browse columns, or the one empty "Details" column (which drops the rows). Starts in the
  // Details layout.
  void set_browse_columns(bool six);
  bool browse_columns() const { return six_; }
  // Whether names may be edited; off until the window turns it on in the browse step.
  void set_editable(bool editable) { editable_ = editable; }
  bool editable() const { return editable_; }

  // The row shown at position row, or null.
  const EntryRow* row_at(int row) const;
  // The preferred width in pixels of a column of either layout, for the view's header.
  static int column_width(int column, bool six);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

 signals:
  // A folder row was renamed; the folder tree should show the new name of this item.
  void folder_renamed(std::uint32_t tree_item);

 private:
  ScanSession& session_;
  MimeTypes& mime_types_;
  QIcon folder_icon_;
  std::vector<EntryRow> rows_;
  bool six_ = false;
  bool editable_ = false;
};

// The name as the volume would store it: the UTF-8 bytes of text, cut to at most kMaxNameBytes
// without splitting a character.
std::string name_bytes(const QString& text);

}  // namespace tarvik
