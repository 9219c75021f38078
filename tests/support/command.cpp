/*
 * Starts a program without a shell, with stdin on /dev/null and stdout and stderr on two separate
 * pipes, and collects both streams until they close before reaping the child. run_command resolves
 * a bare name against PATH plus the sbin directories, spawns, and closes its copies of the write
 * ends so drain_pipes sees end-of-file once the child exits. run_checked wraps it and throws on a
 * nonzero or abnormal exit.
 */
#include "support/command.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

extern char** environ;

namespace tarvik::testing {

namespace {

// The sbin directories are appended after PATH, so a PATH entry wins; without PATH, /usr/bin and
// /bin are searched first.
std::string search_path() {
  const char* path = std::getenv("PATH");
  return std::string(path ? path : "/usr/bin:/bin") + ":/usr/sbin:/sbin";
}

}  // namespace

void drain_pipes(int out_fd, int err_fd, std::string& out, std::string& err) {
  pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  std::string* sinks[2] = {&out, &err};
  char chunk[65536];
  // A slot's descriptor becomes -1 on end-of-file or a read error, and poll ignores negative
  // descriptors, so the loop ends only when both streams are done.
  while (fds[0].fd >= 0 || fds[1].fd >= 0) {
    if (::poll(fds, 2, -1) < 0) {
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) {
        continue;
      }
      // One read per ready stream per poll round; a hangup with no data left also sets revents,
      // read then returns 0, and that slot is closed.
      const ssize_t got = ::read(fds[i].fd, chunk, sizeof chunk);
      if (got > 0) {
        sinks[i]->append(chunk, static_cast<std::size_t>(got));
      } else {
        ::close(fds[i].fd);
        fds[i].fd = -1;
      }
    }
  }
}

CommandResult run_command(const std::vector<std::string>& argv) {
  CommandResult result;
  int out_pipe[2];
  int err_pipe[2];
  // O_CLOEXEC keeps the parent's pipe ends out of the child, while the descriptors made by dup2 as
  // 1 and 2 do not inherit the flag and stay open across exec.
  if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0) {
    throw std::runtime_error("cannot make pipes");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);

  std::vector<char*> args;
  for (const auto& arg : argv) {
    args.push_back(const_cast<char*>(arg.c_str()));
  }
  args.push_back(nullptr);

  std::string program = argv.at(0);
  if (program.find('/') == std::string::npos) {
    const std::string dirs = search_path();
    std::size_t start = 0;
    // Splits on ':'; for "/a:/b" and "prog" the candidates are "/a/prog" then "/b/prog", and the
    // first executable one is used, otherwise program keeps the bare name.
    while (start <= dirs.size()) {
      const auto end = dirs.find(':', start);
      const std::string candidate =
          dirs.substr(start, end == std::string::npos ? std::string::npos : end - start) + "/" +
          argv[0];
      if (::access(candidate.c_str(), X_OK) == 0) {
        program = candidate;
        break;
      }
      if (end == std::string::npos) {
        break;
      }
      start = end + 1;
    }
  }
  pid_t pid = 0;
  const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, args.data(), environ);
  // The parent's write ends must be closed right after spawning, or the pipes never reach
  // end-of-file and drain_pipes blocks forever.
  posix_spawn_file_actions_destroy(&actions);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  if (spawned != 0) {
    ::close(out_pipe[0]);
    ::close(err_pipe[0]);
    result.err = "cannot run " + argv[0];
    return result;
  }
  drain_pipes(out_pipe[0], err_pipe[0], result.out, result.err);
  int status = 0;
  // Retries until waitpid succeeds, for example after an interrupting signal.
  while (::waitpid(pid, &status, 0) < 0) {
  }
  // A child killed by a signal gets -1, the same value as a failed spawn.
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

CommandResult run_checked(const std::vector<std::string>& argv) {
  CommandResult result = run_command(argv);
  // The message lists the arguments, each followed by a space, then the captured stdout and
  // stderr.
  if (result.exit_code != 0) {
    std::string line;
    for (const auto& arg : argv) {
      line += arg + " ";
    }
    throw std::runtime_error("command failed (" + std::to_string(result.exit_code) + "): " + line +
                             "\n" + result.out + result.err);
  }
  return result;
}

}  // namespace tarvik::testing
