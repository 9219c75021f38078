#pragma once

#include <string_view>

namespace tarvik {

inline constexpr std::string_view kProgramTitle = "Velmora Tarvik Linux";

enum class MessageKind { Information = 1, Error = 2, Question = 3 };
enum class Answer { Yes = 1, No = 2 };

// How the engine puts a message in front of the user: the wizard shows a modal box titled with the
// program's name, the command-line tool prints, tests record and answer from a script.
class Messages {
 public:
  virtual ~Messages() = default;
  virtual void show_message(MessageKind kind, std::string_view text) = 0;
  virtual Answer ask_yes_no(MessageKind kind, std::string_view text) = 0;
};

}  // namespace tarvik
