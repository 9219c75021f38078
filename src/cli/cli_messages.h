#pragma once

#include <exception>
#include <iosfwd>
#include <string>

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

// An engine message as the terminal shows it: trimmed, the wizard's "click" instructions turned
// into the command to run, and control bytes other than line breaks and tabs shown as ^X, so a
// name inside the message cannot move the cursor or forge a line.
std::string terminal_message(std::string_view text);

// Says on err, in words a person can read, why the program stops on an exception nothing else
// caught (out of memory, a file the system could not read or write, an internal error), and
// returns the exit status to end with.
int report_uncaught_exception(std::exception_ptr error, std::ostream& err);

}  // namespace tarvik::cli
