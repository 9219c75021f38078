/*
 * Turns engine messages into terminal text and prints them with a "tarvik:" prefix.
 * terminal_message trims the text, swaps wizard instructions for commands, then escapes control
 * bytes, so the escaping also covers the inserted text. CliMessages flushes after each message.
 * Questions are printed and get the answer fixed at construction. report_uncaught_exception names
 * an escaped exception's cause and gives the exit status.
 */
#include "cli/cli_messages.h"

#include <filesystem>
#include <ios>
#include <new>
#include <ostream>
#include <system_error>

#include "cli/exit_codes.h"
#include "cli/message_text.h"

namespace tarvik::cli {

namespace {

// The wizard's instructions name its own buttons; on the command line the command is named.
struct Instruction {
  std::string_view wizard;
  std::string_view command_line;
};

constexpr Instruction kInstructions[] = {
    {"Select Search Partition and than Click Next.",
     "Run `tarvik search DISK` to search the disk's sectors for volumes."},
};

std::string replace_instructions(std::string text) {
  for (const Instruction& instruction : kInstructions) {
    // The next search starts past the inserted command text, so a replacement that contained the
    // wizard text would not be replaced again.
    for (auto at = text.find(instruction.wizard); at != std::string::npos;
         at = text.find(instruction.wizard, at + instruction.command_line.size())) {
      text.replace(at, instruction.wizard.size(), instruction.command_line);
    }
  }
  return text;
}

std::string caret_controls(std::string_view text) {
  std::string shown;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && c != '\n' && c != '\t') || byte == 0x7F) {
      shown += '^';
      // Flipping bit 0x40 maps each control byte to its caret letter: 0x1B (escape) shows as "^["
      // and 0x7F as "^?".
      shown += static_cast<char>(byte ^ 0x40);
    } else {
      shown += c;
    }
  }
  return shown;
}

}  // namespace

std::string terminal_message(std::string_view text) {
  return caret_controls(replace_instructions(trim_message_text(text)));
}

void CliMessages::show_message(MessageKind kind, std::string_view text) {
  out_ << (kind == MessageKind::Error ? "tarvik: error: " : "tarvik: ") << terminal_message(text)
       << '\n';
  out_.flush();
}

Answer CliMessages::ask_yes_no(MessageKind kind, std::string_view text) {
  show_message(kind, text);
  // The fixed answer is echoed so the output records what was decided.
  out_ << "tarvik: answered " << (answer_ == Answer::Yes ? "Yes" : "No") << '\n';
  return answer_;
}

int report_uncaught_exception(std::exception_ptr error, std::ostream& err) {
  err << "tarvik: error: ";
  try {
    // Rethrowing lets the catch clauses choose the wording by type. filesystem_error must come
    // before system_error, which it derives from.
    std::rethrow_exception(error);
  } catch (const std::bad_alloc&) {
    err << "out of memory";
  } catch (const std::filesystem::filesystem_error& failure) {
    err << "cannot use " << shell_quoted(failure.path1().native()) << ": "
        << failure.code().message();
  } catch (const std::system_error& failure) {
    // A stream's own category says only "iostream error"; the system's reason says more.
    err << "a file could not be read or written";
    if (failure.code().category() != std::iostream_category()) {
      err << ": " << failure.code().message();
    }
  } catch (...) {
    err << "an internal error stopped the work before it was done";
  }
  err << '\n';
  // Every case ends with the same status, whatever the cause.
  return kExitIncomplete;
}

}  // namespace tarvik::cli
