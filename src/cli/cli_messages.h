#pragma once

#include <iosfwd>

#include "port/messages.h"

namespace tarvik::cli {

// Messages of the engine on a terminal: printed to stderr, trimmed; questions get a fixed answer,
// as nobody is there to ask.
class CliMessages final : public Messages {
 public:
  CliMessages(std::ostream& out, Answer answer) : out_(out), answer_(answer) {}
  void show_message(MessageKind kind, std::string_view text) override;
  Answer ask_yes_no(MessageKind kind, std::string_view text) override;

 private:
  std::ostream& out_;
  Answer answer_;
};

}  // namespace tarvik::cli
