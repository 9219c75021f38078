#pragma once

#include <QDialog>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "port/host_shell.h"
#include "support/recorders.h"
#include "ui/program_host.h"
#include "ui/wizard_prompts.h"

namespace tarvik::testing {

// Answers the wizard's questions from a script and keeps every message it was shown: Yes/No
// answers run out to No, scan-mode answers to Normal.
class ScriptedPrompts final : public WizardPrompts {
  RecordingMessages recorder_;  // first, so the references to its lists below bind to it built

 public:
  void show_message(MessageKind kind, std::string_view text) override {
    recorder_.show_message(kind, text);
  }
  Answer ask_yes_no(MessageKind kind, std::string_view text) override {
    return recorder_.ask_yes_no(kind, text);
  }
  // The text is kept with the other messages, the details of each report in their own list.
  void show_report(MessageKind kind, std::string_view text, std::string_view details) override {
    recorder_.show_message(kind, text);
    details_shown.emplace_back(details);
  }
  std::optional<ScanMode> choose_scan_mode() override {
    ++mode_questions;
    if (modes.empty()) {
      return ScanMode::Normal;
    }
    const std::optional<ScanMode> mode = modes.front();
    modes.pop_front();
    return mode;
  }

  std::optional<std::string> choose_destination_folder() override { return next(folders); }
  std::optional<std::string> choose_snapshot_to_save() override { return next(snapshot_saves); }
  std::optional<std::string> choose_snapshot_to_load() override { return next(snapshot_loads); }
  // A dialog is handed to the next handler of the script, which works its controls as the user
  // would and returns its result; without one the dialog is cancelled unseen.
  int run_dialog(QDialog& dialog) override {
    dialogs_run.push_back(dialog.windowTitle().toStdString());
    if (dialog_handlers.empty()) {
      return QDialog::Rejected;
    }
    const auto handler = std::move(dialog_handlers.front());
    dialog_handlers.pop_front();
    return handler(dialog);
  }

  std::vector<RecordingMessages::Shown>& shown = recorder_.shown;
  std::vector<RecordingMessages::Shown>& asked = recorder_.asked;
  std::vector<Answer>& answers = recorder_.answers;
  std::vector<std::string> details_shown;
  std::deque<std::optional<std::string>> folders;
  std::deque<std::optional<std::string>> snapshot_saves;
  std::deque<std::optional<std::string>> snapshot_loads;
  std::deque<std::function<int(QDialog&)>> dialog_handlers;
  std::vector<std::string> dialogs_run;
  std::deque<std::optional<ScanMode>> modes;  // nothing: the user cancels
  int mode_questions = 0;

 private:
  static std::optional<std::string> next(std::deque<std::optional<std::string>>& queue) {
    if (queue.empty()) {
      return std::nullopt;
    }
    std::optional<std::string> value = queue.front();
    queue.pop_front();
    return value;
  }
};

// Records what the window asks the desktop to open, instead of launching programs.
class RecordingShell final : public HostShell {
 public:
  bool open_file(const std::string& path) override {
    opened.push_back(path);
    return associated;
  }
  void open_file_with(const std::string& path) override { opened_with.push_back(path); }

  bool associated = true;
  std::vector<std::string> opened;
  std::vector<std::string> opened_with;
};

// Records what the window asks of its surroundings; the program folder is a test's folder.
class RecordingHost final : public ProgramHost {
 public:
  std::string program_folder() const override { return folder; }
  bool file_exists(const std::string& path) const override {
    return std::filesystem::is_regular_file(path);
  }
  void open_url(const std::string& url) override { urls.push_back(url); }
  void open_document(const std::string& path) override { documents.push_back(path); }
  void start_program(const std::string& path, const std::vector<std::string>& args) override {
    programs.push_back({path, args});
  }

  std::string folder = "/nonexistent/";
  std::vector<std::string> urls;
  std::vector<std::string> documents;
  std::vector<std::pair<std::string, std::vector<std::string>>> programs;
};

}  // namespace tarvik::testing
