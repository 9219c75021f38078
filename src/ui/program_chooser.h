#pragma once

#include <QDialog>
#include <QString>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "port/messages.h"
#include "ui/desktop_applications.h"

class QCheckBox;
class QDialogButtonBox;
class QListWidget;
class QListWidgetItem;

namespace tarvik {

// Lets the user pick an executable file to open a file with; an empty string when cancelled.
using ProgramPicker = std::function<QString(QWidget* parent)>;
// The desktop's file dialog, showing executable files.
QString pick_program_file(QWidget* parent);

// "Open With": the programs the desktop registers for the file's type (by its name and its
// contents), the default first and marked in bold; "Show all programs" adds every other
// application; "Browse..." adds any executable file. OK opens the file with the selected program
// through the launcher and closes the dialog; when the program cannot be started the user is told
// (through `messages` when set, else in a box) and the dialog stays. Cancel does nothing.
class ProgramChooserDialog : public QDialog {
  Q_OBJECT

 public:
  ProgramChooserDialog(const QString& file_path, DesktopApplications applications,
                       QWidget* parent = nullptr);
  ~ProgramChooserDialog() override;

  void set_launcher(Launcher launcher) { launcher_ = std::move(launcher); }
  void set_program_picker(ProgramPicker picker) { picker_ = std::move(picker); }
  void set_messages(Messages* messages) { messages_ = messages; }

  // The file's type as the chooser found it, e.g. "text/plain".
  const QString& mime_type() const { return mime_; }
  // The names of the rows, top to bottom.
  QStringList listed_names() const;
  // Selects the row of that name; false when there is none.
  bool select_name(const QString& name);
  // What Browse... does: asks the picker and adds and selects the program it chose.
  void browse();

  void accept() override;

 private:
  struct Choice {
    std::optional<DesktopApp> app;  // nothing: a program file chosen with Browse...
    QString program;
  };

  void fill_list();
  void add_row(const Choice& choice, bool bold);
  void update_ok();
  void report_error(const std::string& text);

  QString file_;
  QString mime_;
  DesktopApplications applications_;
  Launcher launcher_ = start_detached;
  ProgramPicker picker_ = pick_program_file;
  Messages* messages_ = nullptr;
  std::vector<Choice> choices_;  // of the rows, by the index each row keeps
  std::vector<QString> browsed_;

  QListWidget* list_ = nullptr;
  QCheckBox* show_all_ = nullptr;
  QDialogButtonBox* buttons_ = nullptr;
};

}  // namespace tarvik
