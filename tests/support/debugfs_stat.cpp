/*
 * Parses debugfs text output for tests: the stat report of one inode, the imap location of an
 * inode, and the filesystem stats summary, each into its own struct. run_debugfs_batch writes
 * requests to a command file, runs debugfs on an image at a byte offset, and splits the output
 * into one string per request at the echoed prompt lines, so each string can go to the matching
 * parser. Parsing works on string_views into the given text and throws runtime_error carrying the
 * whole text when an expected part is missing.
 */
#include "support/debugfs_stat.h"

#include <charconv>
#include <fstream>
#include <stdexcept>

#include "support/command.h"

namespace tarvik::testing {

namespace {

constexpr std::string_view kEchoPrefix = "debugfs: ";

// A trailing newline adds no empty last line, blank lines inside are kept as empty views, and
// empty text gives no lines.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    lines.push_back(text.substr(0, end));
    if (end == std::string_view::npos) {
      break;
    }
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
    text.remove_prefix(1);
  }
  // A trailing '\r' is dropped too, so CRLF lines compare like plain ones.
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
    text.remove_suffix(1);
  }
  return text;
}

[[noreturn]] void fail(std::string_view what, std::string_view text) {
  throw std::runtime_error("debugfs output: " + std::string(what) + " in:\n" + std::string(text));
}

// The number at the start of text (after blanks), in the given base; throws when there is none.
std::uint64_t number_at(std::string_view text, int base, std::string_view context) {
  text = trim(text);
  // from_chars accepts no 0x prefix, so it is stripped for hex fields: "0x1f" gives 31 instead of
  // stopping at the x with 0.
  if (base == 16 && text.starts_with("0x")) {
    text.remove_prefix(2);
  }
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  // Text after the digits is ignored, so " 12 blocks" gives 12; overflow reports
  // result_out_of_range and also fails.
  if (error != std::errc{} || end == text.data()) {
    fail("no number", context);
  }
  return value;
}

// The number following key on the first line that has key; throws when no line has it.
std::uint64_t field(const std::vector<std::string_view>& lines, std::string_view key, int base,
                    std::string_view context) {
  // The key may appear anywhere in a line and the first matching line wins.
  for (const auto line : lines) {
    const auto at = line.find(key);
    if (at != std::string_view::npos) {
      return number_at(line.substr(at + key.size()), base, context);
    }
  }
  fail("no \"" + std::string(key) + "\"", context);
}

// "a" or "a-b" as a closed range.
std::pair<std::uint64_t, std::uint64_t> range(std::string_view text, std::string_view context) {
  // "100-103" gives (100, 103) and "7" gives (7, 7); only the first dash splits.
  const auto dash = text.find('-');
  const std::uint64_t first = number_at(text.substr(0, dash), 10, context);
  if (dash == std::string_view::npos) {
    return {first, first};
  }
  return {first, number_at(text.substr(dash + 1), 10, context)};
}

// Reads a comma-separated list of "(label):physical" entries: IND, DIND and TIND go to map_blocks,
// labels starting with ETB to extent_blocks, and the rest map each logical block to a physical
// one, so "(0-2):1000-1002" gives 0 to 1000, 1 to 1001, 2 to 1002.
void parse_blocks_line(std::string_view line, DebugfsInode& inode, std::string_view context) {
  while (!(line = trim(line)).empty()) {
    const auto comma = line.find(',');
    const std::string_view entry = line.substr(0, comma);
    line = comma == std::string_view::npos ? std::string_view{} : line.substr(comma + 1);
    const auto close = entry.find("):");
    if (!entry.starts_with('(') || close == std::string_view::npos) {
      fail("unreadable BLOCKS entry", context);
    }
    const std::string_view label = entry.substr(1, close - 1);
    const std::string_view physical = entry.substr(close + 2);
    if (label == "IND" || label == "DIND" || label == "TIND") {
      inode.map_blocks.push_back(number_at(physical, 10, context));
      continue;
    }
    if (label.starts_with("ETB")) {
      inode.extent_blocks.push_back(number_at(physical, 10, context));
      continue;
    }
    const auto [first, last] = range(label, context);
    const auto [physical_first, physical_last] = range(physical, context);
    // A reversed logical range or a physical range of another width fails, so the loop maps
    // exactly the stated physical blocks.
    if (last < first || physical_last - physical_first != last - first) {
      fail("BLOCKS ranges of different lengths", context);
    }
    for (std::uint64_t logical = first; logical <= last; ++logical) {
      inode.data_blocks[logical] = physical_first + (logical - first);
    }
  }
}

}  // namespace

// Only some lines are read: Inode (number, first word of Type, octal Mode), User (size), ctime and
// mtime in hex, and the line after a BLOCKS: or EXTENTS: header; a repeated line overwrites
// earlier values, and no Inode line throws.
DebugfsInode parse_debugfs_stat(std::string_view text) {
  const auto lines = split_lines(text);
  DebugfsInode inode;
  bool seen_header = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string_view line = trim(lines[i]);
    if (line.starts_with("Inode: ")) {
      seen_header = true;
      // number_at stops at the first non-digit, so "Inode: 12   Type: regular" gives 12.
      inode.number = static_cast<std::uint32_t>(number_at(line.substr(7), 10, text));
      const auto type_at = line.find("Type: ");
      const auto mode_at = line.find("Mode: ");
      if (type_at == std::string_view::npos || mode_at == std::string_view::npos) {
        fail("no Type or Mode", text);
      }
      const std::string_view type = line.substr(type_at + 6);
      inode.type = std::string(type.substr(0, type.find(' ')));
      inode.permissions = static_cast<std::uint32_t>(number_at(line.substr(mode_at + 6), 8, text));
    } else if (line.starts_with("User: ")) {
      // The Fragment line has a "Size:" too; the inode's size is on the User line.
      const auto at = line.find("Size: ");
      if (at == std::string_view::npos) {
        fail("no Size", text);
      }
      inode.size = number_at(line.substr(at + 6), 10, text);
    } else if (line.starts_with("ctime: ")) {
      inode.ctime = static_cast<std::uint32_t>(number_at(line.substr(7), 16, text));
    } else if (line.starts_with("mtime: ")) {
      inode.mtime = static_cast<std::uint32_t>(number_at(line.substr(7), 16, text));
    } else if ((line == "BLOCKS:" || line == "EXTENTS:") && i + 1 < lines.size()) {
      parse_blocks_line(lines[i + 1], inode, text);
      // Skips the list line so it is not tested against the prefixes above.
      ++i;
    }
  }
  if (!seen_header) {
    fail("no inode", text);
  }
  return inode;
}

DebugfsInodeLocation parse_debugfs_imap(std::string_view text) {
  const auto lines = split_lines(text);
  DebugfsInodeLocation location;
  // Group and block are decimal and the offset within the block is hex, each taken from the first
  // line holding its key.
  location.group = static_cast<std::uint32_t>(field(lines, "part of block group ", 10, text));
  location.block = field(lines, "located at block ", 10, text);
  location.offset = static_cast<std::uint32_t>(field(lines, ", offset ", 16, text));
  return location;
}

DebugfsStats parse_debugfs_stats(std::string_view text) {
  const auto lines = split_lines(text);
  DebugfsStats stats;
  stats.block_count = field(lines, "Block count:", 10, text);
  stats.block_size = static_cast<std::uint32_t>(field(lines, "Block size:", 10, text));
  stats.inode_size = static_cast<std::uint32_t>(field(lines, "Inode size:", 10, text));
  stats.inode_count = field(lines, "Inode count:", 10, text);
  stats.inodes_per_group = static_cast<std::uint32_t>(field(lines, "Inodes per group:", 10, text));
  constexpr std::string_view kTable = "inode table at ";
  for (const auto line : lines) {
    const auto at = line.find(kTable);
    // Each Group line holding "inode table at " adds one entry in output order; lines not starting
    // with Group are skipped even if they contain the phrase.
    if (trim(line).starts_with("Group ") && at != std::string_view::npos) {
      stats.inode_tables.push_back(number_at(line.substr(at + kTable.size()), 10, text));
    }
  }
  if (stats.inode_tables.empty()) {
    fail("no inode tables", text);
  }
  return stats;
}

std::vector<std::string> run_debugfs_batch(const ImageFile& image, std::uint64_t offset_bytes,
                                           const std::vector<std::string>& requests,
                                           const std::string& command_file) {
  {
    // The stream lives in its own scope so it is flushed and closed before debugfs reads the file.
    std::ofstream out(command_file, std::ios::trunc);
    for (const auto& request : requests) {
      out << request << '\n';
    }
    if (!out) {
      throw std::runtime_error("cannot write " + command_file);
    }
  }
  // e2fsprogs takes I/O options after a '?' in the device name.
  const std::string device = image.path().string() + "?offset=" + std::to_string(offset_bytes);
  // run_checked throws on a nonzero exit; only stdout is split below.
  const std::string out = run_checked({"debugfs", "-f", command_file, device}).out;
  // debugfs echoes each request as "debugfs: REQUEST" before what it prints.
  std::vector<std::string> outputs;
  // Lines before the first echo are dropped, and each kept line gets its newline back.
  for (const auto line : split_lines(out)) {
    if (line.starts_with(kEchoPrefix)) {
      outputs.emplace_back();
    } else if (!outputs.empty()) {
      outputs.back().append(line).push_back('\n');
    }
  }
  // A count mismatch means outputs cannot be matched to requests by position, so it throws with
  // the raw output.
  if (outputs.size() != requests.size()) {
    throw std::runtime_error("debugfs answered " + std::to_string(outputs.size()) + " of " +
                             std::to_string(requests.size()) + " requests:\n" + out);
  }
  return outputs;
}

}  // namespace tarvik::testing
