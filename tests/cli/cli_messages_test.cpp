/*
 * Checks how messages are shown in a terminal. Wizard text is reworded for the command line,
 * control bytes are made visible, and each uncaught exception becomes one "tarvik: error:" line
 * with status 3.
 */
#include "cli/cli_messages.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <ios>
#include <new>
#include <sstream>
#include <stdexcept>

#include "volumes/partition_table.h"

namespace tarvik::cli {
namespace {

TEST(CliMessages, TheWizardsInstructionNamesTheCommandInstead) {
  const std::string shown = terminal_message(kNoLinuxPartitionFound);
  EXPECT_EQ(shown.find("Click"), std::string::npos) << shown;
  EXPECT_NE(shown.find("No Linux Partition Found  !!\n"), std::string::npos) << shown;
  EXPECT_NE(shown.find("`tarvik search DISK`"), std::string::npos) << shown;
}

TEST(CliMessages, ControlBytesInAMessageAreShownNotActedOn) {
  // ESC shows as ^[, a lone CR as ^M and DEL as ^?. A tab is kept, and CR LF becomes a plain
  // newline.
  EXPECT_EQ(terminal_message("Error creating file : a\x1B[2Jb\rc\x7F\tx\r\nnext line"),
            "Error creating file : a^[[2Jb^Mc^?\tx\nnext line");
}

TEST(CliMessages, AnUncaughtExceptionIsSaidInWordsAndEndsWithThree) {
  namespace fs = std::filesystem;
  struct Case {
    std::exception_ptr error;
    std::string said;
  };
  // An ios_base::failure without an explicit error code gets no reason appended. A
  // filesystem_error quotes its path. A length_error, or something thrown that is not an exception
  // at all, gets the generic internal-error line.
  const Case cases[] = {
      {std::make_exception_ptr(std::bad_alloc()), "tarvik: error: out of memory\n"},
      {std::make_exception_ptr(
           std::ios_base::failure("basic_filebuf::underflow error reading the file",
                                  std::error_code(EISDIR, std::generic_category()))),
       "tarvik: error: a file could not be read or written: " +
           std::generic_category().message(EISDIR) + "\n"},
      {std::make_exception_ptr(std::ios_base::failure("basic_ios::clear")),
       "tarvik: error: a file could not be read or written\n"},
      {std::make_exception_ptr(
           fs::filesystem_error("filesystem error", fs::path("/out/a b"),
                                std::error_code(ENOSPC, std::generic_category()))),
       "tarvik: error: cannot use '/out/a b': " + std::generic_category().message(ENOSPC) + "\n"},
      {std::make_exception_ptr(std::length_error("vector::_M_realloc_insert")),
       "tarvik: error: an internal error stopped the work before it was done\n"},
      {std::make_exception_ptr(42),
       "tarvik: error: an internal error stopped the work before it "
       "was done\n"},
  };
  // Each case writes to a fresh stream, so one message cannot leak into the next.
  for (const Case& c : cases) {
    std::ostringstream err;
    EXPECT_EQ(report_uncaught_exception(c.error, err), 3);
    EXPECT_EQ(err.str(), c.said);
  }
}

}  // namespace
}  // namespace tarvik::cli
