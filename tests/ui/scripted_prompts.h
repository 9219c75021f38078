#pragma once

#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "port/host_shell.h"
#include "ui/wizard_prompts.h"

namespace tarvik::testing {

// Answers the wizard's questions from a script and keeps every message it was shown: Yes/No
// answers run out to No, scan-mode answers to Normal.
class ScriptedPrompts final : public WizardPrompts {
 public:
  struct Shown {
    MessageKind kind;
    std::string text;
  };

  void show_message(MessageKind kind, std::string_view text) override {
    shown.push_back({kind, std::string(text)});
  }
  Answer ask_yes_no(MessageKind kind, std::string_view text) override {
    asked.push_back({kind, std::string(text)});
    if (answers.empty()) {
      return Answer::No;
    }
    const Answer answer = answers.front();
    answers.pop_front();
    return answer;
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

  std::vector<Shown> shown;
  std::vector<Shown> asked;
  std::deque<Answer> answers;
  std::deque<std::optional<ScanMode>> modes;  // nothing: the user cancels
  int mode_questions = 0;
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

}  // namespace tarvik::testing
