#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "port/messages.h"
#include "port/progress.h"

namespace tarvik::testing {

// Keeps every message the engine shows and answers questions from a script (No when it runs out).
class RecordingMessages final : public Messages {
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
    answers.erase(answers.begin());
    return answer;
  }

  std::vector<Shown> shown;
  std::vector<Shown> asked;
  std::vector<Answer> answers;
};

// Keeps every progress value, status text and info value; on_progress runs on each progress value
// (a test uses it to press Stop part-way).
class RecordingProgress final : public Progress {
 public:
  void set_progress(int percent) override {
    percents.push_back(percent);
    if (on_progress) {
      on_progress(percent);
    }
  }
  void set_status(std::string_view text) override { statuses.emplace_back(text); }
  void set_value(InfoValue label, std::string_view text) override {
    values.emplace_back(label, std::string(text));
  }

  std::vector<int> percents;
  std::vector<std::string> statuses;
  std::vector<std::pair<InfoValue, std::string>> values;
  std::function<void(int)> on_progress;
};

}  // namespace tarvik::testing
