/*
 * A modal dialog edits the filter patterns in a list widget loaded from the table. Add checks the
 * typed text against the filter count, the byte limit, emptiness and duplicates in that order; on
 * any failure it shows a message and leaves the list unchanged, otherwise it inserts the text on
 * top. Remove deletes the selected item. Only accept writes back, replacing the table's contents
 * by the list top to bottom, and reject routes to accept, so every way of closing stores the list.
 */
#include "ui/file_filters_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/icons.h"
#include "ui/qt_text.h"

namespace tarvik {

namespace {

// How many leading characters of text fit in `bytes` bytes of UTF-8: the table keeps patterns as
// bytes, so its limit is counted in bytes, not in characters.
int characters_within(const QString& text, std::size_t bytes) {
  std::size_t used = 0;
  int count = 0;
  // A high surrogate followed by another unit is measured together with it as one character, so a
  // pair is never split; a lone one at the end counts alone. E.g. "aé😀" with 4 bytes: 'a' uses 1,
  // 'é' 2 for 3 in all, the emoji's 4 would give 7, so the count is 2.
  for (qsizetype i = 0; i < text.size();) {
    const qsizetype width = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
    const std::size_t size = static_cast<std::size_t>(text.mid(i, width).toUtf8().size());
    if (used + size > bytes) {
      break;
    }
    used += size;
    count += static_cast<int>(width);
    i += width;
  }
  return count;
}

}  // namespace

FileFiltersDialog::FileFiltersDialog(FilterTable& filters, Messages& messages, QWidget* parent)
    : QDialog(parent), filters_(filters), messages_(messages) {
  setWindowTitle(QStringLiteral("File Filters"));
  setWindowIcon(tool_icon(ToolIcon::FileFilters));
  setModal(true);

  edit_ = new QLineEdit(this);
  edit_->setObjectName(QStringLiteral("filterEdit"));
  edit_->setMaxLength(kMaxEditLength);
  auto* caption = new QLabel(QStringLiteral("Enter Filter"), this);
  caption->setBuddy(edit_);

  list_ = new QListWidget(this);
  list_->setObjectName(QStringLiteral("filterList"));
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setMinimumSize(220, 200);

  add_ = new QPushButton(QStringLiteral("&Add"), this);
  add_->setObjectName(QStringLiteral("addButton"));
  add_->setDefault(true);
  remove_ = new QPushButton(QStringLiteral("&Remove"), this);
  remove_->setObjectName(QStringLiteral("removeButton"));
  remove_->setAutoDefault(false);
  close_ = new QPushButton(QStringLiteral("&Close"), this);
  close_->setObjectName(QStringLiteral("closeButton"));
  close_->setAutoDefault(false);
  connect(add_, &QPushButton::clicked, this, &FileFiltersDialog::add_filter);
  connect(remove_, &QPushButton::clicked, this, &FileFiltersDialog::remove_filter);
  connect(close_, &QPushButton::clicked, this, &QDialog::accept);

  auto* entry = new QVBoxLayout;
  entry->setSpacing(6);
  entry->addWidget(caption);
  entry->addWidget(edit_);
  entry->addWidget(list_, 1);

  auto* actions = new QVBoxLayout;
  actions->setSpacing(8);
  actions->addSpacing(caption->sizeHint().height() + 6);
  actions->addWidget(add_);
  actions->addWidget(remove_);
  actions->addStretch();
  actions->addWidget(close_);

  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(16, 14, 16, 14);
  layout->setSpacing(14);
  layout->addLayout(entry, 1);
  layout->addLayout(actions);

  for (const std::string& pattern : filters_.patterns()) {
    list_->addItem(to_qstring(pattern));
  }
  edit_->setFocus();
}

void FileFiltersDialog::add_filter() {
  // The count is checked first, so with a full list even a blank or duplicate entry gets the
  // too-many message.
  if (static_cast<std::size_t>(list_->count()) >= kMaxFilters) {
    messages_.show_message(MessageKind::Information, kTooManyFilters);
    return;
  }
  const QString text = edit_->text().left(kMaxEditLength);
  // The limit is in UTF-8 bytes, as the table stores them, so a pattern of few characters with
  // wide ones can still be too long.
  if (to_std_string(text).size() > kMaxFilterLength) {
    messages_.show_message(MessageKind::Information, kFilterTooLong);
    // Selects the leading characters that still fit, leaving the excess unselected, so the user
    // sees where the limit falls.
    edit_->setSelection(0, characters_within(text, kMaxFilterLength));
    edit_->setFocus();
    return;
  }
  if (text.isEmpty()) {
    messages_.show_message(MessageKind::Information, kBlankFilter);
    edit_->setFocus();
    return;
  }
  for (int row = 0; row < list_->count(); ++row) {
    // Comparison is exact and case-sensitive, so "*.txt" and "*.TXT" may both be listed.
    if (list_->item(row)->text() == text) {
      messages_.show_message(MessageKind::Information, kFilterExists);
      edit_->setFocus();
      edit_->selectAll();
      return;
    }
  }
  // Row 0, so store_filters writes the newest pattern first.
  list_->insertItem(0, text);
  edit_->clear();
  edit_->setFocus();
}

void FileFiltersDialog::remove_filter() {
  const QList<QListWidgetItem*> selected = list_->selectedItems();
  for (QListWidgetItem* item : selected) {
    // takeItem only detaches the item from the list; deleting it frees it. The list allows one
    // selection, so at most one item goes.
    delete list_->takeItem(list_->row(item));
  }
}

void FileFiltersDialog::store_filters() {
  // Clearing first makes the table equal to the list, so removed patterns leave the table as well.
  filters_.clear();
  for (int row = 0; row < list_->count(); ++row) {
    filters_.add(to_std_string(list_->item(row)->text()));
  }
}

void FileFiltersDialog::accept() {
  store_filters();
  QDialog::accept();
}

void FileFiltersDialog::reject() {
  // The close box and Esc close the dialog as Close does.
  accept();
}

}  // namespace tarvik
