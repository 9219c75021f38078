// The window's commands that open a dialog over the browse step: recovery runs, settings, filters,
// find, drive information and properties.
#include <QAction>
#include <QTreeView>

#include "recovery/drive_information.h"
#include "recovery/entry_properties.h"
#include "recovery/recovery_run.h"
#include "ui/drive_information_dialog.h"
#include "ui/entry_list_model.h"
#include "ui/entry_list_view.h"
#include "ui/file_filters_dialog.h"
#include "ui/find_files_dialog.h"
#include "ui/folder_tree_model.h"
#include "ui/mime_types.h"
#include "ui/properties_dialog.h"
#include "ui/recovery_runner.h"
#include "ui/settings_dialog.h"
#include "ui/wizard_window.h"

namespace tarvik {

// Recover Selected and Recover All share recover(), and each lambda passes the flag that tells
// them apart.
void WizardWindow::connect_dialogs() {
  const WizardActions& a = c_.actions;
  connect(a.recover_selected, &QAction::triggered, this, [this] { recover(false); });
  connect(a.recover_all, &QAction::triggered, this, [this] { recover(true); });
  connect(a.settings, &QAction::triggered, this, &WizardWindow::show_settings);
  connect(a.file_filters, &QAction::triggered, this, &WizardWindow::show_file_filters);
  connect(a.find_files, &QAction::triggered, this, &WizardWindow::show_find_files);
  connect(a.drive_information, &QAction::triggered, this, &WizardWindow::show_drive_information);
}

// Rows with no entry are skipped. Folders and files go into two separate lists, each in the order
// selected_rows returns them.
RecoverySelection WizardWindow::selected_entries() const {
  RecoverySelection selection;
  for (const int row : c_.list->selected_rows()) {
    if (const EntryRow* entry = list_model_->row_at(row)) {
      (entry->kind == RecordKind::Folder ? selection.folders : selection.files)
          .push_back(entry->record);
    }
  }
  return selection;
}

void WizardWindow::recover(bool everything) {
  // Recovery runs only while browsing with no worker running; a trigger that reaches here in any
  // other state does nothing.
  if (step_ != Browse || worker_.running()) {
    return;
  }
  const RecoverySelection selection = selected_entries();
  // Recover All ignores the selection. Recover Selected with nothing selected stops before asking
  // for a destination.
  if (!everything && selection.folders.empty() && selection.files.empty()) {
    prompts_.show_message(MessageKind::Information,
                          "Select the file(s) and folder(s) to recover in the list first.");
    return;
  }
  const std::optional<std::string> destination = prompts_.choose_destination_folder();
  if (!destination) {
    return;
  }
  // run_recovery supplies the flags and the progress sink, and the lambda picks the engine call.
  // The summary box is shown for every outcome run_recovery returns.
  const RecoverySummary summary = run_recovery(this, [&](SaveFlags& flags, SaveProgress* progress) {
    return everything ? recover_all(context_, *destination, flags, progress)
                      : recover_selected(context_, selection, *destination, flags, progress);
  });
  const RecoverySummaryBox box = recovery_summary_box(summary);
  prompts_.show_report(box.kind, box.text, box.details);
}

void WizardWindow::show_settings() {
  // Unlike the other commands here, Settings opens at any step, and the dialog writes into
  // context_.settings itself on OK.
  RecoverySettingsDialog dialog(context_.settings, this);
  prompts_.run_dialog(dialog);
}

void WizardWindow::show_file_filters() {
  if (step_ != Browse) {
    return;
  }
  FileFiltersDialog dialog(context_.filters, prompts_, this);
  prompts_.run_dialog(dialog);
  // The filters apply at once: the root folder is listed again through them.
  open_folder_item(FolderTree::kRootItem);
}

void WizardWindow::show_find_files() {
  if (step_ != Browse) {
    return;
  }
  FindFilesDialog dialog(context_.session, context_.folder_tree, prompts_, *mime_types_, this);
  prompts_.run_dialog(dialog);
}

void WizardWindow::show_drive_information() {
  if (step_ != Browse) {
    return;
  }
  // The drive information is gathered once, when the dialog opens, and is not refreshed while it
  // is shown.
  DriveInformationDialog dialog(drive_information(context_), this);
  prompts_.run_dialog(dialog);
}

void WizardWindow::show_properties() {
  // When row_at finds no entry for the marked row, nothing opens, just as outside the browse step.
  const EntryRow* row = list_model_->row_at(c_.list->marked_row());
  if (step_ != Browse || row == nullptr) {
    return;
  }
  PropertiesDialog dialog(entry_properties(context_.session, context_.folder_tree, *row),
                          row->kind == RecordKind::Folder, this);
  prompts_.run_dialog(dialog);
}

}  // namespace tarvik
