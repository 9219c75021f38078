/*
 * Shows a recovery's save progress while a worker writes the files. The worker reports into
 * SaveProgressBridge under its mutex; the dialog's timer takes those reports every kPollMs and
 * shows them in the path, name and total labels and the bar. Stop Saving and Skip File set
 * requests in the shared SaveFlags for the worker; the dialog closes only through finish, and any
 * earlier close attempt becomes a stop request.
 */
#include "ui/saving_dialog.h"

#include <QFont>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStringList>
#include <QTextLayout>
#include <QTextOption>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

#include "ui/icons.h"
#include "ui/qt_text.h"

namespace tarvik {

void SaveProgressBridge::begin_file(std::string_view path, std::string_view name,
                                    std::string_view total_files) {
  const std::lock_guard lock(mutex_);
  pending_.file =
      SaveProgressUpdate::File{std::string(path), std::string(name), std::string(total_files)};
  // A new file starts empty, whatever the last one reached.
  pending_.percent = 0;
}

void SaveProgressBridge::set_file_progress(int percent) {
  const std::lock_guard lock(mutex_);
  pending_.percent = percent;
}

SaveProgressUpdate SaveProgressBridge::take() {
  const std::lock_guard lock(mutex_);
  // Returns the reports since the last take and leaves an empty update, so a file reported once is
  // shown once.
  return std::exchange(pending_, SaveProgressUpdate{});
}

namespace {

// The lines text takes in width, broken as the mode says.
QStringList wrap(const QString& text, const QFont& font, int width, QTextOption::WrapMode mode) {
  QTextLayout layout(text, font);
  QTextOption option;
  option.setWrapMode(mode);
  layout.setTextOption(option);
  QStringList lines;
  layout.beginLayout();
  // Each created line gets the full width; QTextLayout decides where it breaks, and the loop ends
  // when the text is used up.
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(width);
    lines.append(text.mid(line.textStart(), line.textLength()));
  }
  layout.endLayout();
  return lines;
}

const QString kEllipsis = QStringLiteral("\u2026");

}  // namespace

QString fit_path_to_lines(const QString& path, const QFont& font, int width, int lines) {
  // No room, no lines or no text: the path is returned unchanged.
  if (width <= 0 || lines <= 0 || path.isEmpty()) {
    return path;
  }
  // Breaks after a '/' or a blank read best; when they take too many lines, full lines it is.
  for (const QTextOption::WrapMode mode :
       {QTextOption::WrapAtWordBoundaryOrAnywhere, QTextOption::WrapAnywhere}) {
    const QStringList wrapped = wrap(path, font, width, mode);
    if (wrapped.size() <= lines) {
      return wrapped.join(QLatin1Char('\n'));
    }
  }
  const auto wrap_anywhere = [&](const QString& text) {
    return wrap(text, font, width, QTextOption::WrapAnywhere);
  };
  // The longest end of the path that fits behind the ellipsis.
  qsizetype fits = 0;
  // Binary search over how many trailing characters to keep, from 1 to size-1. For a 200-character
  // path, keep 100 fitting moves low to 101; keep 150 failing drops high to 149; it ends at the
  // longest tail found to fit.
  qsizetype low = 1;
  qsizetype high = path.size() - 1;
  while (low <= high) {
    const qsizetype keep = low + (high - low) / 2;
    if (wrap_anywhere(kEllipsis + path.right(keep)).size() <= lines) {
      fits = keep;
      low = keep + 1;
    } else {
      high = keep - 1;
    }
  }
  // When not even one character fits, fits stays 0 and only the ellipsis is shown.
  return wrap_anywhere(kEllipsis + path.right(fits)).join(QLatin1Char('\n'));
}

namespace {

QLabel* add_row(QGridLayout* grid, int row, const QString& caption, const QString& object_name,
                QWidget* parent) {
  auto* label = new QLabel(caption, parent);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  auto* value = new QLabel(parent);
  value->setObjectName(object_name);
  value->setTextFormat(Qt::PlainText);
  value->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  value->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  // The dialog keeps its width whatever the names: long values are shortened to fit instead.
  value->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  value->setTextInteractionFlags(Qt::TextSelectableByMouse);
  grid->addWidget(label, row, 0);
  grid->addWidget(value, row, 1);
  return value;
}

int inner_width(const QLabel* label) {
  // Text is fitted to this width: the contents rectangle less the label's margin on each side and
  // 2 pixels more.
  return label->contentsRect().width() - 2 * label->margin() - 2;
}

}  // namespace

SavingDialog::SavingDialog(SaveFlags& flags, QWidget* parent) : QDialog(parent), flags_(flags) {
  setObjectName(QStringLiteral("savingDialog"));
  setWindowTitle(QStringLiteral("Saving the data please wait"));
  setWindowIcon(app_icon());
  setModal(true);

  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(10);
  grid->setVerticalSpacing(8);
  grid->setColumnStretch(1, 1);
  path_label_ = add_row(grid, 0, QStringLiteral("Path"), QStringLiteral("savingPath"), this);
  path_label_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  name_label_ = add_row(grid, 1, QStringLiteral("File Name"), QStringLiteral("savingName"), this);
  total_label_ =
      add_row(grid, 2, QStringLiteral("Total Files"), QStringLiteral("savingTotal"), this);
  const int frame = 2 * path_label_->frameWidth();
  // Room for two lines plus the frame and 4 pixels, matching the two lines refresh_labels asks
  // fit_path_to_lines for; the other rows get one line.
  path_label_->setFixedHeight(2 * path_label_->fontMetrics().lineSpacing() + frame + 4);
  for (QLabel* one_line : {name_label_, total_label_}) {
    one_line->setFixedHeight(one_line->fontMetrics().lineSpacing() + frame + 4);
  }

  bar_ = new QProgressBar(this);
  bar_->setObjectName(QStringLiteral("savingProgress"));
  bar_->setRange(0, 100);
  bar_->setValue(0);

  stop_ = new QPushButton(QStringLiteral("&Stop Saving"), this);
  stop_->setObjectName(QStringLiteral("stopSaving"));
  // Stop Saving is the default, so Enter stops; Skip File never becomes default when it takes
  // focus.
  stop_->setDefault(true);
  skip_ = new QPushButton(QStringLiteral("S&kip File"), this);
  skip_->setObjectName(QStringLiteral("skipFile"));
  skip_->setAutoDefault(false);
  connect(stop_, &QPushButton::clicked, this, [this] { request_stop(); });
  connect(skip_, &QPushButton::clicked, this, [this] { flags_.skip_file.request(); });

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(stop_);
  buttons->addWidget(skip_);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(16, 16, 16, 12);
  layout->setSpacing(12);
  layout->addLayout(grid);
  layout->addWidget(bar_);
  layout->addLayout(buttons);
  setMinimumWidth(480);
  resize(520, sizeHint().height());

  // Reports are taken on the window thread every kPollMs until finish stops the timer.
  timer_ = new QTimer(this);
  timer_->setInterval(kPollMs);
  connect(timer_, &QTimer::timeout, this, [this] { take_reports(); });
  timer_->start();
}

SavingDialog::~SavingDialog() = default;

void SavingDialog::show_file(const QString& path, const QString& name, const QString& total_files) {
  path_ = path;
  name_ = name;
  total_ = total_files;
  refresh_labels();
}

void SavingDialog::show_progress(int percent) {
  // Out-of-range reports are clamped: 130 shows as 100 and -5 as 0.
  bar_->setValue(std::clamp(percent, 0, 100));
}

void SavingDialog::finish() {
  // Takes the last reports before stopping the timer so the final file and percent show; finished_
  // is set before done so the override lets the close through.
  take_reports();
  timer_->stop();
  finished_ = true;
  QDialog::done(QDialog::Accepted);
}

void SavingDialog::done(int result) {
  // Only the end of the run closes the dialog; anything else asking to close it asks to stop.
  if (finished_) {
    QDialog::done(result);
    return;
  }
  // Before the run ends, Esc, the close button and any accept or reject only request a stop and
  // leave the dialog open.
  request_stop();
}

void SavingDialog::reject() {
  done(QDialog::Rejected);
}

void SavingDialog::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  // Widths change on resize, so path and name are fitted again from the full texts kept in path_
  // and name_.
  refresh_labels();
}

void SavingDialog::request_stop() {
  stop_requested_ = true;
  flags_.stop_saving.request();
}

void SavingDialog::take_reports() {
  // The run clears a stop left over from an earlier run as it starts; a Stop pressed in that
  // moment is asked for again until the run has ended.
  if (stop_requested_ && !finished_) {
    flags_.stop_saving.request();
  }
  SaveProgressUpdate update = bridge_.take();
  if (update.file) {
    show_file(to_qstring(update.file->path), to_qstring(update.file->name),
              to_qstring(update.file->total_files));
  }
  if (update.percent) {
    show_progress(*update.percent);
  }
}

void SavingDialog::refresh_labels() {
  path_label_->setText(fit_path_to_lines(path_, path_label_->font(), inner_width(path_label_), 2));
  path_label_->setToolTip(path_);
  name_label_->setText(
      name_label_->fontMetrics().elidedText(name_, Qt::ElideMiddle, inner_width(name_label_)));
  name_label_->setToolTip(name_);
  total_label_->setText(total_);
}

}  // namespace tarvik
