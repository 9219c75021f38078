/*
 * Shows an "Open With" dialog for one file. It lists browsed programs, the MIME type's default
 * application in bold, the applications registered for that type and, when asked, every
 * application. Each list row stores an index into choices_ under Qt::UserRole, so fill_list always
 * clears and rebuilds the list and choices_ together and restores the selection by key. accept
 * starts the chosen entry on file_ through launcher_. Failures go to messages_ if it is set,
 * otherwise to a local message box. browse gets its file from picker_.
 */
#include "ui/program_chooser.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>
#include <set>
#include <string>
#include <utility>

#include "ui/icons.h"
#include "ui/qt_prompts.h"
#include "ui/qt_text.h"

namespace tarvik {

namespace {

// For an empty name it uses the fallback. An absolute path is loaded as a file and falls back if
// null. Any other name is looked up in the icon theme.
QIcon icon_of(const DesktopApp& app, const QStyle* style) {
  const QIcon fallback = QIcon::fromTheme(QStringLiteral("application-x-executable"),
                                          style->standardIcon(QStyle::SP_FileIcon));
  if (app.icon.isEmpty()) {
    return fallback;
  }
  if (QFileInfo(app.icon).isAbsolute()) {
    const QIcon icon(app.icon);
    return icon.isNull() ? fallback : icon;
  }
  return QIcon::fromTheme(app.icon, fallback);
}

// What a row stands for, to find it again after the list is refilled.
QString key_of(const DesktopApp* app, const QString& program) {
  // The "app:" and "program:" prefixes keep an application id and a program path from ever giving
  // the same key.
  return app ? QStringLiteral("app:") + app->id : QStringLiteral("program:") + program;
}

}  // namespace

// The file dialog opens in /usr/bin and shows files of every name.
QString pick_program_file(QWidget* parent) {
  return QFileDialog::getOpenFileName(parent, QStringLiteral("Choose a Program"),
                                      QStringLiteral("/usr/bin"), QStringLiteral("All Files (*)"));
}

ProgramChooserDialog::ProgramChooserDialog(const QString& file_path,
                                           DesktopApplications applications, QWidget* parent)
    : QDialog(parent), file_(file_path), applications_(std::move(applications)) {
  setObjectName(QStringLiteral("programChooser"));
  setWindowTitle(QStringLiteral("Open With"));
  setWindowIcon(app_icon());
  setModal(true);

  const QMimeDatabase database;
  // The type comes from QMimeDatabase's default matching of this path; its name chooses the
  // applications and its comment labels the file.
  const QMimeType type = database.mimeTypeForFile(file_path);
  mime_ = type.name();

  auto* picture = new QLabel(this);
  // Tries the type's themed icon, then its generic icon, then the program's own file picture.
  picture->setPixmap(
      QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName(), file_icon()))
          .pixmap(48, 48));
  picture->setAlignment(Qt::AlignTop | Qt::AlignHCenter);

  auto* prompt =
      new QLabel(QStringLiteral("Choose the program you want to use to open this file:"), this);
  prompt->setWordWrap(true);
  auto* name = new QLabel(QFileInfo(file_path).fileName(), this);
  name->setObjectName(QStringLiteral("fileName"));
  name->setTextFormat(Qt::PlainText);
  QFont bold = name->font();
  bold.setBold(true);
  name->setFont(bold);
  name->setToolTip(file_path);
  auto* kind = new QLabel(type.comment(), this);
  kind->setObjectName(QStringLiteral("fileType"));
  kind->setTextFormat(Qt::PlainText);

  auto* words = new QVBoxLayout;
  words->setSpacing(4);
  words->addWidget(prompt);
  words->addWidget(name);
  words->addWidget(kind);
  auto* top = new QHBoxLayout;
  top->setSpacing(14);
  top->addWidget(picture);
  top->addLayout(words, 1);

  list_ = new QListWidget(this);
  list_->setObjectName(QStringLiteral("programs"));
  list_->setIconSize(QSize(24, 24));
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setMinimumHeight(220);

  show_all_ = new QCheckBox(QStringLiteral("&Show all programs"), this);
  show_all_->setObjectName(QStringLiteral("showAll"));
  auto* browse_button = new QPushButton(QStringLiteral("&Browse..."), this);
  browse_button->setObjectName(QStringLiteral("browse"));
  // Keeps Browse from becoming the button that Enter presses in the dialog.
  browse_button->setAutoDefault(false);
  auto* options = new QHBoxLayout;
  options->addWidget(show_all_);
  options->addStretch();
  options->addWidget(browse_button);

  buttons_ = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons_, &QDialogButtonBox::accepted, this, &ProgramChooserDialog::accept);
  connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(show_all_, &QCheckBox::toggled, this, [this] { fill_list(); });
  connect(browse_button, &QPushButton::clicked, this, [this] { browse(); });
  connect(list_, &QListWidget::currentRowChanged, this, [this] { update_ok(); });
  // Activating a row starts its program at once, just as OK does.
  connect(list_, &QListWidget::itemActivated, this, [this] { accept(); });

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(16, 16, 16, 12);
  layout->setSpacing(12);
  layout->addLayout(top);
  layout->addWidget(list_, 1);
  layout->addLayout(options);
  layout->addWidget(buttons_);
  resize(440, 420);

  // With nothing registered for the type, the whole list is the only useful one.
  if (applications_.for_type(mime_).empty() && !applications_.default_for(mime_)) {
    // The blocker stops the toggle from filling the list here; fill_list is called once just
    // below.
    const QSignalBlocker quiet(show_all_);
    show_all_->setChecked(true);
  }
  fill_list();
}

ProgramChooserDialog::~ProgramChooserDialog() = default;

void ProgramChooserDialog::fill_list() {
  QString selected;
  // The key of the current row is taken before clearing, because the row's index into choices_
  // becomes meaningless afterwards.
  if (const QListWidgetItem* item = list_->currentItem()) {
    const Choice& choice = choices_[item->data(Qt::UserRole).toUInt()];
    selected = key_of(choice.app ? &*choice.app : nullptr, choice.program);
  }
  list_->clear();
  choices_.clear();

  // Applications are listed once by id. The default comes first, so its bold row wins over a later
  // copy in the registered or full list. Browsed programs are not checked against this set.
  std::set<QString> listed;
  const auto add_app = [&](const DesktopApp& app, bool bold) {
    if (listed.insert(app.id).second) {
      add_row({app, {}}, bold);
    }
  };
  // Walking browsed_ backwards puts the most recently browsed program at row 0.
  for (auto program = browsed_.rbegin(); program != browsed_.rend(); ++program) {
    add_row({std::nullopt, *program}, false);
  }
  if (const std::optional<DesktopApp> fallback = applications_.default_for(mime_)) {
    add_app(*fallback, true);
  }
  for (const DesktopApp& app : applications_.for_type(mime_)) {
    add_app(app, false);
  }
  if (show_all_->isChecked()) {
    for (const DesktopApp& app : applications_.all()) {
      add_app(app, false);
    }
  }

  // Falls back to row 0 when the old key is gone or nothing was selected; if a key occurs twice,
  // the later row is chosen.
  int row = 0;
  for (int i = 0; i < list_->count(); ++i) {
    const Choice& choice = choices_[list_->item(i)->data(Qt::UserRole).toUInt()];
    if (key_of(choice.app ? &*choice.app : nullptr, choice.program) == selected) {
      row = i;
    }
  }
  // An empty list has no current row, so update_ok disables OK.
  list_->setCurrentRow(list_->count() > 0 ? row : -1);
  update_ok();
}

void ProgramChooserDialog::add_row(const Choice& choice, bool bold) {
  auto* item = new QListWidgetItem(list_);
  if (choice.app) {
    item->setText(choice.app->name);
    item->setIcon(icon_of(*choice.app, style()));
    item->setToolTip(choice.app->exec);
  } else {
    item->setText(QFileInfo(choice.program).fileName());
    item->setIcon(QIcon::fromTheme(QStringLiteral("application-x-executable"),
                                   style()->standardIcon(QStyle::SP_FileIcon)));
    item->setToolTip(choice.program);
  }
  if (bold) {
    QFont font = item->font();
    font.setBold(true);
    item->setFont(font);
  }
  // The stored index equals the position the choice takes in choices_ on the next line.
  item->setData(Qt::UserRole, static_cast<uint>(choices_.size()));
  choices_.push_back(choice);
}

void ProgramChooserDialog::update_ok() {
  buttons_->button(QDialogButtonBox::Ok)->setEnabled(list_->currentItem() != nullptr);
}

QStringList ProgramChooserDialog::listed_names() const {
  QStringList names;
  for (int i = 0; i < list_->count(); ++i) {
    names.append(list_->item(i)->text());
  }
  return names;
}

bool ProgramChooserDialog::select_name(const QString& name) {
  for (int i = 0; i < list_->count(); ++i) {
    if (list_->item(i)->text() == name) {
      list_->setCurrentRow(i);
      return true;
    }
  }
  return false;
}

void ProgramChooserDialog::report_error(const std::string& text) {
  if (messages_ != nullptr) {
    messages_->show_message(MessageKind::Error, text);
  } else {
    make_message_box(this, MessageKind::Error, text, false)->exec();
  }
}

void ProgramChooserDialog::browse() {
  // With no picker set, or a cancelled dialog, Browse does nothing.
  const QString program = picker_ ? picker_(this) : QString();
  if (program.isEmpty()) {
    return;
  }
  const QFileInfo info(program);
  // Only an existing regular file with execute permission is accepted; anything else is reported
  // and left out of the list.
  if (!info.isFile() || !info.isExecutable()) {
    const std::string text =
        "This file is not a program that can be started:\r\n" + to_std_string(program);
    report_error(text);
    return;
  }
  const QString absolute = info.absoluteFilePath();
  // Erasing first keeps each path once and moves a browsed-again program to the end of browsed_,
  // so fill_list shows it at row 0. The next line selects it in place of the restored selection.
  std::erase(browsed_, absolute);
  browsed_.push_back(absolute);
  fill_list();
  list_->setCurrentRow(0);
}

void ProgramChooserDialog::accept() {
  const QListWidgetItem* item = list_->currentItem();
  if (item == nullptr) {
    return;
  }
  const Choice& choice = choices_[item->data(Qt::UserRole).toUInt()];
  // A listed application starts through its desktop entry, a browsed program directly; both
  // receive file_ and launcher_.
  const bool started = choice.app ? launch_application(*choice.app, file_, launcher_)
                                  : launch_program(choice.program, file_, launcher_);
  // On failure the dialog stays open, so another program can be chosen.
  if (!started) {
    const std::string text =
        "The program could not be started: " + to_std_string(item->text()) + ".";
    report_error(text);
    return;
  }
  QDialog::accept();
}

}  // namespace tarvik
