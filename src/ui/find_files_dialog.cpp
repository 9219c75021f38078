/*
 * Runs a name search on a worker thread and shows the finds in a flat table model. start_search
 * resets the list, the stop flag and the queue and starts the thread, which pushes each find into
 * queue_ under queue_mutex_ and sets worker_done_ when find_files returns. A timer calls
 * take_found, which swaps the queue out and appends it as one batch; end_search joins the worker,
 * stops the timer and takes what is left. stop_search pauses the gate while a yes/no question is
 * up, and asking_ keeps take_found from ending the search under that question. searching() is true
 * from thread start until the join.
 */
#include "ui/find_files_dialog.h"

#include <QAbstractTableModel>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <utility>

#include "ui/icons.h"
#include "ui/mime_types.h"
#include "ui/qt_text.h"

namespace tarvik {

namespace {

enum Column { kNameColumn, kPathColumn, kSizeColumn, kColumnCount };

// Widths in pixels of File Name, Path and Size; their sum also sets the table's minimum width.
constexpr int kColumnWidths[kColumnCount] = {150, 250, 95};

}  // namespace

// The finds of one search, appended a batch at a time.
class FoundFilesModel final : public QAbstractTableModel {
 public:
  FoundFilesModel(MimeTypes& mime_types, QObject* parent)
      : QAbstractTableModel(parent), mime_types_(mime_types) {}

  int rowCount(const QModelIndex& parent = {}) const override {
    // A flat table: only the invisible root has rows.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
  }
  int columnCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() ? 0 : kColumnCount;
  }

  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid() || static_cast<std::size_t>(index.row()) >= rows_.size()) {
      return {};
    }
    const FoundFile& found = rows_[static_cast<std::size_t>(index.row())];
    switch (role) {
      case Qt::DisplayRole:
      case Qt::ToolTipRole:
        switch (index.column()) {
          case kNameColumn:
            return to_qstring(found.name);
          case kPathColumn:
            return to_qstring(found.path);
          case kSizeColumn:
            return QString::number(found.size);
        }
        return {};
      case Qt::DecorationRole:
        // Only the name column shows an icon, chosen from the file name.
        return index.column() == kNameColumn ? QVariant(mime_types_.icon(found.name)) : QVariant();
      case Qt::TextAlignmentRole:
        return index.column() == kSizeColumn
                   ? QVariant(static_cast<int>(Qt::AlignRight | Qt::AlignVCenter))
                   : QVariant(static_cast<int>(Qt::AlignLeft | Qt::AlignVCenter));
    }
    return {};
  }

  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
      return QAbstractTableModel::headerData(section, orientation, role);
    }
    switch (section) {
      case kNameColumn:
        return QStringLiteral("File Name");
      case kPathColumn:
        return QStringLiteral("Path");
      case kSizeColumn:
        return QStringLiteral("Size");
    }
    return {};
  }

  // One insert for the whole batch makes the view update once per take instead of once per file.
  // An empty batch returns early, since inserting zero rows would pass a last row below the first;
  // e.g. with 10 rows and a batch of 3, rows 10 to 12 are inserted.
  void append(std::vector<FoundFile>&& batch) {
    if (batch.empty()) {
      return;
    }
    const int first = static_cast<int>(rows_.size());
    beginInsertRows({}, first, first + static_cast<int>(batch.size()) - 1);
    rows_.insert(rows_.end(), std::make_move_iterator(batch.begin()),
                 std::make_move_iterator(batch.end()));
    endInsertRows();
  }

  void clear() {
    beginResetModel();
    rows_.clear();
    endResetModel();
  }

  // Feeds the Last File label after each take; null while the list is empty.
  const FoundFile* last() const { return rows_.empty() ? nullptr : &rows_.back(); }

 private:
  MimeTypes& mime_types_;
  std::vector<FoundFile> rows_;
};

FindFilesDialog::FindFilesDialog(const ScanSession& session, const FolderTree& tree,
                                 Messages& messages, MimeTypes& mime_types, QWidget* parent)
    : QDialog(parent), session_(session), tree_(tree), messages_(messages) {
  setWindowTitle(QStringLiteral("Find File(s)"));
  setWindowIcon(tool_icon(ToolIcon::FindFiles));
  setModal(true);

  text_ = new QLineEdit(this);
  text_->setObjectName(QStringLiteral("searchText"));
  auto* caption = new QLabel(QStringLiteral("Enter string to search"), this);
  caption->setBuddy(text_);

  start_ = new QPushButton(QStringLiteral("&Start Search"), this);
  start_->setObjectName(QStringLiteral("startSearch"));
  start_->setDefault(true);
  stop_ = new QPushButton(QStringLiteral("S&top Search"), this);
  stop_->setObjectName(QStringLiteral("stopSearch"));
  stop_->setAutoDefault(false);
  stop_->setEnabled(false);
  connect(start_, &QPushButton::clicked, this, &FindFilesDialog::start_search);
  connect(stop_, &QPushButton::clicked, this, &FindFilesDialog::stop_search);

  model_ = new FoundFilesModel(mime_types, this);
  results_ = new QTableView(this);
  results_->setObjectName(QStringLiteral("results"));
  results_->setModel(model_);
  results_->setShowGrid(true);
  results_->setSelectionBehavior(QAbstractItemView::SelectRows);
  results_->setSelectionMode(QAbstractItemView::SingleSelection);
  results_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  results_->setWordWrap(false);
  results_->setIconSize(QSize(16, 16));
  results_->verticalHeader()->hide();
  // Fixed row heights: the view then never measures rows, however many the search finds.
  results_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  // With Fixed sizing every row is this tall: the font height plus 6 pixels.
  results_->verticalHeader()->setDefaultSectionSize(results_->fontMetrics().height() + 6);
  results_->horizontalHeader()->setHighlightSections(false);
  results_->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  int list_width = 0;
  for (int column = 0; column < kColumnCount; ++column) {
    results_->setColumnWidth(column, kColumnWidths[column]);
    list_width += kColumnWidths[column];
  }
  // 150 + 250 + 95 = 495 pixels of columns, plus 24 for the frame and scroll bar, gives 519.
  results_->setMinimumSize(list_width + 24, 260);

  last_file_ = new QLabel(this);
  last_file_->setObjectName(QStringLiteral("lastFile"));
  last_file_->setTextFormat(Qt::PlainText);
  last_file_->setMinimumWidth(200);
  files_found_ = new QLabel(QStringLiteral("0"), this);
  files_found_->setObjectName(QStringLiteral("filesFound"));
  files_found_->setMinimumWidth(80);

  auto* entry = new QHBoxLayout;
  entry->setSpacing(10);
  entry->addWidget(caption);
  entry->addWidget(text_, 1);
  entry->addWidget(start_);
  entry->addWidget(stop_);

  auto* status = new QHBoxLayout;
  status->setSpacing(8);
  status->addWidget(new QLabel(QStringLiteral("Last File"), this));
  status->addWidget(last_file_, 1);
  status->addSpacing(16);
  status->addWidget(new QLabel(QStringLiteral("Files Found"), this));
  status->addWidget(files_found_);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(14, 14, 14, 12);
  layout->setSpacing(10);
  layout->addLayout(entry);
  layout->addWidget(results_, 1);
  layout->addLayout(status);

  take_timer_ = new QTimer(this);
  take_timer_->setInterval(kTakeIntervalMs);
  connect(take_timer_, &QTimer::timeout, this, &FindFilesDialog::take_found);

  text_->setFocus();
}

FindFilesDialog::~FindFilesDialog() {
  // The flag is set before the gate opens, so a worker held at the gate sees it at once; joining
  // before the members are destroyed keeps the worker from using a freed queue, flag or gate.
  if (worker_.joinable()) {
    stop_flag_.request();
    gate_.resume();
    worker_.join();
  }
}

void FindFilesDialog::reject() {
  // The worker captures this, so the dialog must not close while it runs; Esc and the close box
  // are ignored then.
  if (searching()) {
    return;
  }
  QDialog::reject();
}

void FindFilesDialog::start_search() {
  if (searching()) {
    return;
  }
  start_->setEnabled(false);
  stop_->setEnabled(true);
  model_->clear();
  last_file_->clear();
  files_found_->setText(QStringLiteral("0"));

  // Clearing the flag and the done mark before the thread starts keeps a previous search's stop or
  // end from ending this one at once; the queue is emptied under the lock for the same reason.
  stop_flag_.clear();
  worker_done_.store(false, std::memory_order_relaxed);
  {
    const std::lock_guard lock(queue_mutex_);
    queue_.clear();
  }
  // The search text is copied into the lambda, so the worker never reads the line edit.
  worker_ = std::thread([this, text = to_std_string(text_->text())] {
    find_files(
        session_, tree_, text, stop_flag_, gate_,
        [this](FoundFile&& found) {
          const std::lock_guard lock(queue_mutex_);
          queue_.push_back(std::move(found));
        },
        '/');
    // Pairs with the acquire load in take_found: once the UI thread sees done, all the worker did
    // before, its last queue pushes included, is visible to it.
    worker_done_.store(true, std::memory_order_release);
  });
  take_timer_->start();
}

void FindFilesDialog::stop_search() {
  if (!searching()) {
    return;
  }
  stop_->setEnabled(false);
  // The gate is paused first so the worker finds nothing more while the question is up; asking_
  // keeps a take running meanwhile from ending the search under the open question.
  gate_.pause();
  asking_ = true;
  const Answer answer = messages_.ask_yes_no(MessageKind::Question, kStopSearchQuestion);
  asking_ = false;
  if (answer == Answer::Yes) {
    // The flag first: the worker looks at it as soon as the gate lets it go.
    stop_flag_.request();
    gate_.resume();
    end_search();
    return;
  }
  // Should the search end right after, the next take turns Stop off again.
  stop_->setEnabled(true);
  gate_.resume();
}

void FindFilesDialog::take_found() {
  std::vector<FoundFile> batch;
  {
    const std::lock_guard lock(queue_mutex_);
    // The lock is held only for the swap, so the worker is not blocked while the view takes the
    // batch.
    batch.swap(queue_);
  }
  if (!batch.empty()) {
    model_->append(std::move(batch));
    last_file_->setText(to_qstring(model_->last()->name));
    files_found_->setText(QString::number(model_->rowCount()));
  }
  // The search ends only once the worker has reported done and no question is up; anything queued
  // before done was taken in this call.
  if (searching() && !asking_ && worker_done_.load(std::memory_order_acquire)) {
    end_search();
  }
}

void FindFilesDialog::end_search() {
  if (!searching()) {
    return;
  }
  // After the join the worker queues nothing more, so the take below empties the queue for good;
  // and since searching() is now false, that take cannot call end_search again.
  worker_.join();
  take_timer_->stop();
  // What the worker queued after the last take: found before it ended, so it is shown.
  take_found();
  stop_->setEnabled(false);
  start_->setEnabled(true);
  emit search_finished();
}

}  // namespace tarvik
