#include "cli/cli_messages.h"

#include <ostream>

#include "cli/message_text.h"

namespace tarvik::cli {

void CliMessages::show_message(MessageKind kind, std::string_view text) {
  out_ << (kind == MessageKind::Error ? "tarvik: error: " : "tarvik: ") << trim_message_text(text)
       << '\n';
  out_.flush();
}

Answer CliMessages::ask_yes_no(MessageKind kind, std::string_view text) {
  show_message(kind, text);
  out_ << "tarvik: answered " << (answer_ == Answer::Yes ? "Yes" : "No") << '\n';
  return answer_;
}

}  // namespace tarvik::cli
