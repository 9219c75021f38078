/*
 * Runs the built binary in a child process through run_command and checks exact standard output,
 * standard error and exit status for --version, the main help, each command's own help, and a call
 * with no command. The version tests compare output byte for byte, while the help tests only
 * search the output for expected text. The per-command help cases come from a parameter list of
 * command and usage pairs.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/command.h"

namespace tarvik {
namespace {

using namespace tarvik::testing;

// Puts the binary's path as argv[0] in front of the given arguments.
CommandResult tarvik(const std::vector<std::string>& args) {
  std::vector<std::string> argv{TARVIK_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_command(argv);
}

TEST(VersionTest, PrintsTheProjectVersionAndExitsWithZero) {
  const CommandResult result = tarvik({"--version"});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  // TARVIK_PROJECT_VERSION is a string literal that is joined to the others at compile time, so
  // the output must be exactly this single line.
  EXPECT_EQ(result.out, "tarvik " TARVIK_PROJECT_VERSION "\n");
  EXPECT_EQ(result.err, "");
}

// With --version the command named after it does not run: the disk is never opened.
TEST(VersionTest, ComesBeforeAnyCommand) {
  // The image path does not exist, so any text on standard error or a non-zero status would mean
  // volumes ran after all.
  const CommandResult result = tarvik({"--version", "volumes", "/nonexistent.img"});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.out, "tarvik " TARVIK_PROJECT_VERSION "\n");
  EXPECT_EQ(result.err, "");
}

TEST(HelpTest, MainHelpListsEveryCommandAndTheVersionFlag) {
  const CommandResult result = tarvik({"--help"});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  for (const char* word :
       {"--version", "disks", "volumes", "search", "ls", "find", "info", "extract", "snapshot"}) {
    // Matching "\n  " before the word and a space after it requires the word to start an indented
    // line, so it does not count when it appears only inside another line's text.
    EXPECT_NE(result.out.find(std::string("\n  ") + word + " "), std::string::npos)
        << word << " missing from:\n"
        << result.out;
  }
}

struct CommandHelp {
  const char* command;
  const char* usage;
};

class CommandHelpTest : public ::testing::TestWithParam<CommandHelp> {};

TEST_P(CommandHelpTest, ShowsTheCommandsUsageAndExitsWithZeroWithoutItsArguments) {
  // No DISK argument is given, so --help has to succeed even though the command's required
  // arguments are missing.
  const CommandResult result = tarvik({GetParam().command, "--help"});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_NE(result.out.find(GetParam().usage), std::string::npos) << result.out;
}

INSTANTIATE_TEST_SUITE_P(
    Commands, CommandHelpTest,
    ::testing::Values(CommandHelp{"disks", "Usage: tarvik disks [OPTIONS] [IMAGE...]"},
                      CommandHelp{"volumes", "Usage: tarvik volumes [OPTIONS] DISK"},
                      CommandHelp{"search", "Usage: tarvik search [OPTIONS] DISK"},
                      CommandHelp{"ls", "Usage: tarvik ls [OPTIONS] DISK"},
                      CommandHelp{"find", "Usage: tarvik find [OPTIONS] DISK PATTERN"},
                      CommandHelp{"info", "Usage: tarvik info [OPTIONS] DISK"},
                      CommandHelp{"extract", "Usage: tarvik extract [OPTIONS] DISK [PATH...]"},
                      CommandHelp{"snapshot", "Usage: tarvik snapshot [OPTIONS] DISK"}),
    [](const ::testing::TestParamInfo<CommandHelp>& info) {
      // Each instance is named after its command, for example
      // Commands/CommandHelpTest.ShowsTheCommandsUsageAndExitsWithZeroWithoutItsArguments/ls, so
      // the names must stay unique.
      return std::string(info.param.command);
    });

TEST(HelpTest, NoCommandIsAUsageError) {
  const CommandResult result = tarvik({});
  // Status 2 is the usage-error status, the same one volumes_command_test expects for bad
  // arguments.
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_NE(result.err.find("A subcommand is required"), std::string::npos) << result.err;
}

}  // namespace
}  // namespace tarvik
