#pragma once

#include <QAbstractItemModel>
#include <QIcon>
#include <QString>
#include <cstdint>
#include <vector>

#include "ext2/folder_tree.h"
#include "ext2/scan_session.h"

namespace tarvik {

// The two pictures of a folder in the tree: closed, and open while the folder is selected.
// A null icon stands for the style's folder icon.
struct FolderIcons {
  QIcon closed;
  QIcon open;
};

// The folder tree of a scan for a QTreeView: one column, the root folder as the single top-level
// row. Model indexes carry the tree's item number, so finding an index, its parent and its row
// takes constant time however many folders the volume holds; rows are made only as the view asks.
//
// The model reads the tree and the folder list as they are; after a new scan or tree build, call
// reset() before the view is shown again.
class FolderTreeModel final : public QAbstractItemModel {
  Q_OBJECT

 public:
  // root_text: the volume's name; empty shows "Root".
  FolderTreeModel(const ScanSession& session, const FolderTree& tree, const QString& root_text,
                  const FolderIcons& icons = {}, QObject* parent = nullptr);

  // The index of a tree item (FolderTree::kRootItem for the root row); invalid for no such item.
  QModelIndex index_of_item(std::uint32_t item) const;
  // The tree item of an index; the root item for an invalid one.
  std::uint32_t item_of(const QModelIndex& index) const;
  // Tells the views that the folder of this item has a new name in the folder list.
  void item_renamed(std::uint32_t item);
  // Starts over from the tree and folder list as they are now, with a new root text.
  void reset(const QString& root_text);

  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  bool hasChildren(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 private:
  void number_rows();
  const std::vector<std::uint32_t>& children_of(std::uint32_t item) const;

  const ScanSession& session_;
  const FolderTree& tree_;
  QString root_text_;
  QIcon icon_;
  // Element n: the row of item n among its parent's children (element 0 unused).
  std::vector<int> row_in_parent_;
};

}  // namespace tarvik
