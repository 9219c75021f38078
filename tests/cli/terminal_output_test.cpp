// What the tool prints to a terminal: names with control bytes cannot forge lines or move the
// cursor, and a standard output that cannot be written ends every command with the reason and a
// non-zero status.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "child_process.h"
#include "support/command.h"
#include "support/ext_filesystem.h"
#include "support/partition_writer.h"
#include "support/temp_dir.h"

namespace tarvik {
namespace {

using namespace tarvik::testing;
namespace fs = std::filesystem;

constexpr std::uint32_t kStart = 2048;
constexpr std::uint64_t kBlocks = 4096;  // of 1 KiB

CommandResult tarvik(const std::vector<std::string>& args) {
  std::vector<std::string> argv{TARVIK_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_command(argv);
}

// A disk with one ext2 volume, made by mke2fs from a folder with the given files.
struct Disk {
  Disk(const fs::path& dir, const std::string& label, const std::vector<std::string>& files)
      : image(ImageFile::create(dir / "disk.img", kStart * 512ULL + kBlocks * 1024 + 65536)) {
    for (const std::string& file : files) {
      write_source_file(dir / "source", file, "contents of " + file);
    }
    FilesystemSpec mkfs;
    mkfs.label = label;
    mkfs.source = dir / "source";
    mkfs.offset_bytes = kStart * 512ULL;
    mkfs.blocks = kBlocks;
    mkfs.extra_options = {"-g", "1024"};  // backup superblocks, which the search looks for
    make_filesystem(image, mkfs);
    write_mbr(image, {{kTypeLinux, kStart, kBlocks * 2}});
  }
  std::string path() const { return image.path().string(); }

  ImageFile image;
};

std::size_t count_lines(const std::string& text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// Bytes a terminal acts on: everything below 0x20 but the line break, and DEL.
bool holds_control_bytes(const std::string& text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && c != '\n') || byte == 0x7F;
  });
}

// What bash makes of each shell word: the oracle for how the quoted names read back.
std::vector<std::string> bash_words(const std::vector<std::string>& words) {
  std::string script = "printf '%s\\0'";
  for (const std::string& word : words) {
    script += ' ' + word;
  }
  const CommandResult result = run_checked({"bash", "-c", script});
  std::vector<std::string> decoded;
  for (std::size_t start = 0; start < result.out.size();) {
    const auto end = result.out.find('\0', start);
    decoded.push_back(result.out.substr(start, end - start));
    start = end + 1;
  }
  return decoded;
}

// The path of an ls line: the last column, which starts at the root's slash, or at the quote
// before it.
std::string path_column(const std::string& line) {
  auto at = line.find('/');
  if (at > 0 && (line[at - 1] == '\'' || line[at - 1] == '"')) {
    --at;
  }
  return line.substr(at);
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < text.size();) {
    const auto end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

const std::vector<std::string> kHostileNames = {
    "line\nforged.txt", "esc\x1b[31mred.txt", "bell\a.txt",       "cr\rover.txt",
    "del\x7f.txt",      "bad\xff.txt",        "\\xFF.txt",        "it's.txt",
    "back\\slash",      "x.t\x1bxt",          "dir\nname/in.txt", "caf\xc3\xa9.txt",
};

TEST(TerminalOutputTest, ControlBytesInNamesAndLabelsNeverReachTheTerminal) {
  TempDir dir;
  const std::string label = "lab\x1b[2Jel";
  const Disk disk(dir.path(), label, kHostileNames);

  // ls: one line per entry, and each path reads back in the shell as the name mke2fs copied.
  const CommandResult ls = tarvik({"ls", disk.path(), "--volume", "1"});
  ASSERT_EQ(ls.exit_code, 0) << ls.err;
  EXPECT_FALSE(holds_control_bytes(ls.out)) << ls.out;
  std::set<std::string> expected{"/lost+found"};
  for (const auto& entry : fs::recursive_directory_iterator(dir / "source")) {
    expected.insert("/" + fs::relative(entry.path(), dir / "source").string());
  }
  std::vector<std::string> quoted;
  for (const std::string& line : lines_of(ls.out)) {
    quoted.push_back(path_column(line));
  }
  const std::vector<std::string> listed = bash_words(quoted);
  EXPECT_EQ(listed.size(), expected.size()) << ls.out;
  EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()), expected) << ls.out;

  // find: one line per file.
  const CommandResult find = tarvik({"find", disk.path(), "--volume", "1", "*"});
  ASSERT_EQ(find.exit_code, 0) << find.err;
  EXPECT_FALSE(holds_control_bytes(find.out)) << find.out;
  EXPECT_EQ(count_lines(find.out), kHostileNames.size()) << find.out;

  // volumes and info show the label without its escape sequence; --json keeps it as it is.
  const CommandResult volumes = tarvik({"volumes", disk.path()});
  ASSERT_EQ(volumes.exit_code, 0) << volumes.err;
  EXPECT_FALSE(holds_control_bytes(volumes.out)) << volumes.out;
  EXPECT_EQ(count_lines(volumes.out), 2u) << volumes.out;
  const CommandResult json = tarvik({"volumes", disk.path(), "--json"});
  ASSERT_EQ(json.exit_code, 0) << json.err;
  EXPECT_EQ(nlohmann::json::parse(json.out)["volumes"][0]["name"], label);
  const CommandResult info = tarvik({"info", disk.path(), "--volume", "1"});
  ASSERT_EQ(info.exit_code, 0) << info.err;
  EXPECT_FALSE(holds_control_bytes(info.out)) << info.out;
}

struct OutputCase {
  StandardOutput output;
  int error;  // what the system says about the write
};

TEST(TerminalOutputTest, AnUnwritableStandardOutputEndsEveryCommandWithItsReason) {
  TempDir dir;
  // Enough files that ls prints more than stdio holds, so writes fail while it is walking too.
  std::vector<std::string> files;
  for (int i = 0; i < 150; ++i) {
    files.push_back("folder_" + std::to_string(i % 7) + "/a_file_with_a_long_name_" +
                    std::to_string(i) + ".txt");
  }
  const Disk disk(dir.path(), "data", files);
  const std::vector<std::vector<std::string>> commands = {
      {"disks", disk.path()},
      {"volumes", disk.path()},
      {"volumes", disk.path(), "--json"},
      {"search", disk.path()},
      {"ls", disk.path(), "--volume", "1"},
      {"ls", disk.path(), "--volume", "1", "--json"},
      {"find", disk.path(), "--volume", "1", "*.txt"},
      {"info", disk.path(), "--volume", "1"},
      {"snapshot", disk.path(), "--volume", "1", "--save", (dir / "scan").string()},
      {"--help"},
  };
  const OutputCase outputs[] = {{StandardOutput::DevFull, ENOSPC},
                                {StandardOutput::Closed, EBADF},
                                {StandardOutput::BrokenPipe, EPIPE}};
  for (const auto& command : commands) {
    std::vector<std::string> argv{TARVIK_BINARY};
    argv.insert(argv.end(), command.begin(), command.end());
    SCOPED_TRACE(command.front() + " " + command.back());
    const ChildResult written = run_with_output(argv, StandardOutput::Pipe);
    ASSERT_EQ(written.exit_code, 0) << written.err;
    ASSERT_FALSE(written.out.empty());
    for (const OutputCase& c : outputs) {
      SCOPED_TRACE(std::strerror(c.error));
      const ChildResult result = run_with_output(argv, c.output);
      EXPECT_EQ(result.exit_code, 3);
      const std::string message =
          std::string("tarvik: error: cannot write the output: ") + std::strerror(c.error) + "\n";
      EXPECT_EQ(result.err.find(message), result.err.rfind(message)) << "said more than once";
      EXPECT_NE(result.err.find(message), std::string::npos) << result.err;
    }
  }
}

}  // namespace
}  // namespace tarvik
