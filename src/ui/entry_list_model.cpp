/*
 * Presents scanned volume entries as a Qt table in two shapes: six browse columns filled from
 * EntryRow values, or a single Details column with no rows outside the browse step. show_rows and
 * set_browse_columns reset the whole model. data colours each row by its type text and picks its
 * icon by folder kind or by name. setData renames a record through the ScanSession after
 * name_bytes trims the text and acceptable_name checks it, then emits folder_renamed with the
 * folder's tree item.
 */
#include "ui/entry_list_model.h"

#include <QApplication>
#include <QColor>
#include <QStyle>
#include <array>
#include <string_view>

namespace tarvik {

namespace {

struct ColumnLook {
  const char* title;
  int width;
};

constexpr std::array<ColumnLook, EntryListModel::kBrowseColumnCount> kBrowseColumns{{
    {"Name", 150},
    {"Type", 100},
    {"Size", 70},
    {"Date", 100},
    {"Time", 70},
    {"Sector", 70},
}};

// The one column outside the browse step: its title sits 44 spaces in.
constexpr std::string_view kDetailsTitle = "                                            Details";
// The assertion keeps the padding at exactly 44 spaces before the seven letters of "Details" if
// the literal is edited.
static_assert(kDetailsTitle.size() == 44 + 7);
constexpr int kDetailsWidth = 500;

QColor row_colour(std::string_view type) {
  // Type text beginning "Deleted " is grey, "Compressed " is red, anything else is black.
  if (type.starts_with("Deleted ")) {
    return {150, 150, 150};
  }
  if (type.starts_with("Compressed ")) {
    return {255, 0, 0};
  }
  return {0, 0, 0};
}

const std::string& column_text(const EntryRow& row, int column) {
  switch (column) {
    case EntryListModel::Name:
      return row.name;
    case EntryListModel::Type:
      return row.type;
    case EntryListModel::Size:
      return row.size;
    case EntryListModel::Date:
      return row.date;
    case EntryListModel::Time:
      return row.clock;
    default:
      // The Sector column, and any column past it, shows the row's key.
      return row.key;
  }
}

// Names the volume could not hold, or that would lead a recovery out of its folder.
bool acceptable_name(std::string_view name) {
  // The two-character view holds '/' and a NUL byte, so a name with an embedded NUL is rejected as
  // well as one with a slash.
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

}  // namespace

std::string name_bytes(const QString& text) {
  std::string bytes = text.toStdString();
  if (bytes.size() > kMaxNameBytes) {
    std::size_t cut = kMaxNameBytes;
    // bytes[cut] is the first byte dropped; when it continues a character, drop that character's
    // first bytes too.
    while (cut > 0 && (static_cast<unsigned char>(bytes[cut]) & 0xC0) == 0x80) {
      --cut;
    }
    bytes.resize(cut);
  }
  return bytes;
}

EntryListModel::EntryListModel(ScanSession& session, MimeTypes& mime_types,
                               const QIcon& folder_icon, QObject* parent)
    : QAbstractTableModel(parent),
      session_(session),
      mime_types_(mime_types),
      folder_icon_(folder_icon.isNull() ? QApplication::style()->standardIcon(QStyle::SP_DirIcon)
                                        : folder_icon) {}

void EntryListModel::show_rows(std::vector<EntryRow> rows) {
  beginResetModel();
  rows_ = std::move(rows);
  endResetModel();
}

void EntryListModel::clear() {
  show_rows({});
}

void EntryListModel::set_browse_columns(bool six) {
  beginResetModel();
  six_ = six;
  // Leaving the browse columns also discards the rows, so show_rows must be called again after
  // switching back.
  if (!six) {
    rows_.clear();
  }
  endResetModel();
}

const EntryRow* EntryListModel::row_at(int row) const {
  // Outside the browse shape this returns null for every row, which makes data return nothing for
  // any cell.
  return six_ && row >= 0 && static_cast<std::size_t>(row) < rows_.size() ? &rows_[row] : nullptr;
}

int EntryListModel::column_width(int column, bool six) {
  if (!six) {
    // In the Details shape only column 0 has a width, 500; every other column, and any browse
    // column out of range, gets 0.
    return column == 0 ? kDetailsWidth : 0;
  }
  return column >= 0 && column < kBrowseColumnCount ? kBrowseColumns[column].width : 0;
}

int EntryListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() || !six_ ? 0 : static_cast<int>(rows_.size());
}

int EntryListModel::columnCount(const QModelIndex& parent) const {
  if (parent.isValid()) {
    return 0;
  }
  return six_ ? kBrowseColumnCount : 1;
}

QVariant EntryListModel::data(const QModelIndex& index, int role) const {
  const EntryRow* row = row_at(index.row());
  if (!index.isValid() || row == nullptr) {
    return {};
  }
  switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
      return QString::fromStdString(column_text(*row, index.column()));
    case Qt::DecorationRole:
      if (index.column() != Name) {
        return {};
      }
      // Folders take the shared folder icon; other rows get an icon looked up from the entry's
      // name.
      return row->kind == RecordKind::Folder ? folder_icon_ : mime_types_.icon(row->name);
    case Qt::TextAlignmentRole:
      if (index.column() == Size) {
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
      }
      return {};
    case Qt::ForegroundRole:
      return row_colour(row->type);
    case Qt::BackgroundRole:
      return QColor(Qt::white);
    default:
      return {};
  }
}

QVariant EntryListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= columnCount()) {
    return {};
  }
  if (role == Qt::DisplayRole) {
    return six_ ? QString::fromLatin1(kBrowseColumns[section].title)
                : QString::fromLatin1(kDetailsTitle.data(), kDetailsTitle.size());
  }
  if (role == Qt::TextAlignmentRole && six_ && section == Size) {
    return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
  }
  return {};
}

Qt::ItemFlags EntryListModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) {
    return Qt::NoItemFlags;
  }
  Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
  // Only the Name column is editable, and only while editing is enabled and the browse columns are
  // shown.
  if (editable_ && six_ && index.column() == Name) {
    flags |= Qt::ItemIsEditable;
  }
  return flags;
}

bool EntryListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role != Qt::EditRole || !index.isValid() || index.column() != Name ||
      !(flags(index) & Qt::ItemIsEditable)) {
    return false;
  }
  EntryRow& row = rows_[index.row()];
  const QString text = value.toString();
  // An untouched edit of a name with bytes that are not UTF-8 must not replace them.
  if (text == QString::fromStdString(row.name)) {
    return false;
  }
  std::string name = name_bytes(text);
  if (!acceptable_name(name)) {
    return false;
  }
  // The session is renamed first, and the cached row name is updated after it to match.
  if (row.kind == RecordKind::Folder) {
    session_.rename_directory(row.record, name);
  } else {
    session_.rename_file(row.record, name);
  }
  row.name = std::move(name);
  emit dataChanged(index, index, {Qt::DisplayRole, Qt::EditRole, Qt::DecorationRole});
  if (row.kind == RecordKind::Folder) {
    // A folder rename also sends the folder's tree item, taken from the session's directories, so
    // a tree showing it can update.
    emit folder_renamed(session_.directories()[row.record].tree_item);
  }
  return true;
}

}  // namespace tarvik
