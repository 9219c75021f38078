/*
 * Presents a FolderTree as a single-column Qt tree: every index carries its tree item number as
 * internal id, the one top-level row is the root item, and an item's children show only while its
 * expanded flag is set. row_in_parent_ caches each item's position among its parent's children so
 * parent() needs no search; number_rows fills it at construction and at reset. Names are read from
 * the scan's directory records through each item's record index, and the root shows a settable
 * text. One icon serves every row, its engine showing the open folder for selected rows.
 */
#include "ui/folder_tree_model.h"

#include <QApplication>
#include <QIconEngine>
#include <QPainter>
#include <QStyle>
#include <memory>

namespace tarvik {

namespace {

// A shared empty list lets children_of return a reference for collapsed items too.
const std::vector<std::uint32_t> kNoChildren;

// One icon that paints the closed folder, or the open one in the Selected mode the views use for
// selected rows; so the selected folder shows open without the model tracking the selection.
class FolderIconEngine final : public QIconEngine {
 public:
  FolderIconEngine(QIcon closed, QIcon open) : closed_(std::move(closed)), open_(std::move(open)) {}

  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
    // The mode only picks the picture; Normal is passed on so the chosen picture is not also drawn
    // in its selected style.
    pick(mode).paint(painter, rect, Qt::AlignCenter, QIcon::Normal, state);
  }
  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    return pick(mode).pixmap(size, QIcon::Normal, state);
  }
  QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    return pick(mode).actualSize(size, QIcon::Normal, state);
  }
  QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
    return pick(mode).availableSizes(QIcon::Normal, state);
  }
  // A copy keeps both pictures, so a copied QIcon still switches between them.
  QIconEngine* clone() const override { return new FolderIconEngine(closed_, open_); }
  QString key() const override { return QStringLiteral("tarvik-folder"); }

 private:
  const QIcon& pick(QIcon::Mode mode) const { return mode == QIcon::Selected ? open_ : closed_; }

  QIcon closed_;
  QIcon open_;
};

QIcon folder_icon(const FolderIcons& icons) {
  QStyle* const style = QApplication::style();
  // A null picture falls back to the style's standard folder picture.
  QIcon closed = icons.closed.isNull() ? style->standardIcon(QStyle::SP_DirIcon) : icons.closed;
  QIcon open = icons.open.isNull() ? style->standardIcon(QStyle::SP_DirOpenIcon) : icons.open;
  return QIcon(new FolderIconEngine(std::move(closed), std::move(open)));
}

QString root_text_or_default(const QString& text) {
  return text.isEmpty() ? QStringLiteral("Root") : text;
}

}  // namespace

FolderTreeModel::FolderTreeModel(const ScanSession& session, const FolderTree& tree,
                                 const QString& root_text, const FolderIcons& icons,
                                 QObject* parent)
    : QAbstractItemModel(parent),
      session_(session),
      tree_(tree),
      root_text_(root_text_or_default(root_text)),
      icon_(folder_icon(icons)) {
  number_rows();
}

void FolderTreeModel::number_rows() {
  // Sized item_count + 1 so item numbers index it directly. Children of collapsed items are
  // numbered too, so they have their rows ready once expanded; e.g. the third child of its parent
  // gets row 2. The root's entry stays 0, matching its single top-level row.
  row_in_parent_.assign(tree_.item_count() + 1, 0);
  for (std::uint32_t item = FolderTree::kRootItem; item <= tree_.item_count(); ++item) {
    const auto& children = tree_.item(item).children;
    for (std::size_t row = 0; row < children.size(); ++row) {
      row_in_parent_[children[row]] = static_cast<int>(row);
    }
  }
}

void FolderTreeModel::reset(const QString& root_text) {
  beginResetModel();
  root_text_ = root_text_or_default(root_text);
  number_rows();
  endResetModel();
}

const std::vector<std::uint32_t>& FolderTreeModel::children_of(std::uint32_t item) const {
  const FolderTree::Item& entry = tree_.item(item);
  return entry.expanded ? entry.children : kNoChildren;
}

QModelIndex FolderTreeModel::index_of_item(std::uint32_t item) const {
  if (!tree_.has_item(item)) {
    return {};
  }
  // The root gets row 0, the position of the one top-level row.
  return createIndex(row_in_parent_[item], 0, quintptr{item});
}

std::uint32_t FolderTreeModel::item_of(const QModelIndex& index) const {
  // An invalid index stands for the root item.
  return index.isValid() ? static_cast<std::uint32_t>(index.internalId()) : FolderTree::kRootItem;
}

void FolderTreeModel::item_renamed(std::uint32_t item) {
  const QModelIndex changed = index_of_item(item);
  if (changed.isValid()) {
    // Only the display text is marked changed; names are read from the session on every data call,
    // so the view picks up the new one.
    emit dataChanged(changed, changed, {Qt::DisplayRole});
  }
}

QModelIndex FolderTreeModel::index(int row, int column, const QModelIndex& parent) const {
  if (column != 0 || row < 0) {
    return {};
  }
  if (!parent.isValid()) {
    // The top level holds exactly one row, the root item.
    return row == 0 ? createIndex(0, 0, quintptr{FolderTree::kRootItem}) : QModelIndex();
  }
  const auto& children = children_of(item_of(parent));
  if (static_cast<std::size_t>(row) >= children.size()) {
    return {};
  }
  return createIndex(row, 0, quintptr{children[row]});
}

QModelIndex FolderTreeModel::parent(const QModelIndex& child) const {
  if (!child.isValid()) {
    return {};
  }
  const std::uint32_t item = item_of(child);
  if (item == FolderTree::kRootItem) {
    return {};
  }
  // The root's children get the root's index at top-level row 0 as their parent.
  return index_of_item(tree_.item(item).parent);
}

int FolderTreeModel::rowCount(const QModelIndex& parent) const {
  if (!parent.isValid()) {
    // E.g. a root with three children, expanded: rowCount of the invisible root is 1, of the root
    // index 3; collapsed, 0.
    return 1;
  }
  if (parent.column() != 0) {
    return 0;
  }
  return static_cast<int>(children_of(item_of(parent)).size());
}

int FolderTreeModel::columnCount(const QModelIndex&) const {
  return 1;
}

bool FolderTreeModel::hasChildren(const QModelIndex& parent) const {
  // Follows rowCount, so a collapsed item shows no expander even when it has children in the tree.
  return rowCount(parent) > 0;
}

QVariant FolderTreeModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) {
    return {};
  }
  const std::uint32_t item = item_of(index);
  switch (role) {
    case Qt::DisplayRole:
      if (item == FolderTree::kRootItem) {
        return root_text_;
      }
      // The name bytes of the item's directory record, decoded as UTF-8.
      return QString::fromUtf8(session_.directories()[tree_.item(item).record].name);
    case Qt::DecorationRole:
      return icon_;
    default:
      return {};
  }
}

Qt::ItemFlags FolderTreeModel::flags(const QModelIndex& index) const {
  // Without ItemIsEditable the tree never opens an editor; renamed names reach it through
  // item_renamed.
  return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

}  // namespace tarvik
