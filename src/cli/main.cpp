#include <fcntl.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <csignal>
#include <cstring>
#include <exception>
#include <iostream>

#include "cli/cli_messages.h"
#include "cli/disks_command.h"
#include "cli/exit_codes.h"
#include "cli/extract_command.h"
#include "cli/find_command.h"
#include "cli/info_command.h"
#include "cli/ls_command.h"
#include "cli/output_buffer.h"
#include "cli/search_command.h"
#include "cli/snapshot_command.h"
#include "cli/volumes_command.h"

namespace {

using namespace tarvik::cli;

// A standard stream started closed gets a placeholder that cannot be used in its direction: the
// disk or a recovered file must never be opened as descriptor 1 and receive the listing, and a
// write to a closed stdout must still fail.
void hold_standard_descriptors() {
  for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (::fcntl(fd, F_GETFD) == -1) {
      const int placeholder = ::open("/dev/null", fd == STDIN_FILENO ? O_WRONLY : O_RDONLY);
      if (placeholder >= 0 && placeholder != fd) {
        ::dup2(placeholder, fd);
        ::close(placeholder);
      }
    }
  }
}

// A reader that went away (EPIPE) and a file-size limit (EFBIG) then come back as failed writes
// with their reason, instead of ending the program without a word.
void report_writes_instead_of_signals() {
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
}

// Puts std::cout's writes through a buffer that keeps the reason of a failure, for as long as it
// lives; the original buffer is back before the runtime flushes std::cout at exit.
class NotedStandardOutput {
 public:
  NotedStandardOutput() : previous_(std::cout.rdbuf(&buffer_)) {}
  ~NotedStandardOutput() { std::cout.rdbuf(previous_); }
  NotedStandardOutput(const NotedStandardOutput&) = delete;
  NotedStandardOutput& operator=(const NotedStandardOutput&) = delete;

 private:
  NotingStdoutBuffer buffer_;
  std::streambuf* previous_;
};

int run(int argc, char** argv) {
  CLI::App app{"Velmora Tarvik Linux: read-only recovery of files from ext2, ext3 and ext4 volumes",
               "tarvik"};
  app.require_subcommand(1);
  app.set_version_flag("--version", "tarvik " TARVIK_VERSION);
  int exit_code = kExitSuccess;

  DisksOptions disks;
  add_disks_command(app, disks, exit_code);
  VolumesOptions volumes;
  add_volumes_command(app, volumes, exit_code);
  SearchOptions search;
  add_search_command(app, search, exit_code);
  ScanOptions ls;
  add_ls_command(app, ls, exit_code);
  FindOptions find;
  add_find_command(app, find, exit_code);
  ScanOptions info;
  add_info_command(app, info, exit_code);
  ExtractOptions extract;
  add_extract_command(app, extract, exit_code);
  SnapshotOptions snapshot;
  add_snapshot_command(app, snapshot, exit_code);

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& help) {
    return app.exit(help);
  } catch (const CLI::CallForAllHelp& help) {
    return app.exit(help);
  } catch (const CLI::CallForVersion& version) {
    return app.exit(version);
  } catch (const CLI::ParseError& error) {
    app.exit(error);
    return kExitUsage;
  } catch (...) {
    return report_uncaught_exception(std::current_exception(), std::cerr);
  }
  return exit_code;
}

}  // namespace

int main(int argc, char** argv) {
  hold_standard_descriptors();
  report_writes_instead_of_signals();
  int exit_code = kExitSuccess;
  {
    const NotedStandardOutput output;
    exit_code = run(argc, argv);
    if (const int error = finish_standard_output()) {
      std::cerr << "tarvik: error: cannot write the output: " << std::strerror(error) << '\n';
      exit_code = combined_exit_code(exit_code, kExitIncomplete);
    }
  }
  return exit_code;
}
