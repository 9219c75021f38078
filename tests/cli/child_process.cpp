/*
 * Runs a program for the CLI tests with stdin read from /dev/null, stderr on a pipe and stdout set
 * by StandardOutput. The constructor forks and execs the program, and the parent keeps only the
 * read ends it needs. finish collects the pipes' output through drain_pipes, then reaps the child.
 * The destructor kills a child that finish has not yet reaped and then reaps it.
 * wait_until_catching reads /proc to learn when the child has installed a signal handler.
 */
#include "child_process.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "support/command.h"

namespace tarvik::testing {

namespace {

void make_pipe(int fds[2]) {
  // O_CLOEXEC keeps the parent's pipe ends out of the program; the dup2 copies made in the child
  // do not carry the flag, so they survive execv.
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    throw std::runtime_error("cannot make a pipe");
  }
}

// In the child, between fork and exec: only async-signal-safe calls.
[[noreturn]] void exec_child(const std::vector<char*>& args, StandardOutput output, int out_write,
                             int err_write) {
  const int null_in = ::open("/dev/null", O_RDONLY);
  ::dup2(null_in, STDIN_FILENO);
  ::dup2(err_write, STDERR_FILENO);
  switch (output) {
    case StandardOutput::Pipe:
    case StandardOutput::BrokenPipe:
      ::dup2(out_write, STDOUT_FILENO);
      break;
    case StandardOutput::DevFull:
      ::dup2(::open("/dev/full", O_WRONLY), STDOUT_FILENO);
      break;
    case StandardOutput::Closed:
      ::close(STDOUT_FILENO);
      break;
  }
  ::execv(args[0], args.data());
  ::_exit(127);
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv, StandardOutput output) {
  int out_pipe[2];
  int err_pipe[2];
  make_pipe(out_pipe);
  make_pipe(err_pipe);
  // The read end is closed before the fork, so the child's writes to stdout meet a pipe with no
  // reader.
  if (output == StandardOutput::BrokenPipe) {
    ::close(out_pipe[0]);  // nobody will ever read what the child writes
    out_pipe[0] = -1;
  }
  std::vector<char*> args;
  for (const auto& arg : argv) {
    args.push_back(const_cast<char*>(arg.c_str()));
  }
  // execv needs a null-terminated array.
  args.push_back(nullptr);
  pid_ = ::fork();
  if (pid_ == 0) {
    // exec_child never returns. The parent then closes both write ends, so its reads see end of
    // file once the child exits.
    exec_child(args, output, out_pipe[1], err_pipe[1]);
  }
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  if (pid_ < 0) {
    throw std::runtime_error("cannot start " + argv.at(0));
  }
  // Only Pipe keeps a readable stdout; for DevFull and Closed the unused read end is closed here.
  out_fd_ = output == StandardOutput::Pipe ? out_pipe[0] : -1;
  if (out_fd_ < 0 && out_pipe[0] >= 0) {
    ::close(out_pipe[0]);
  }
  err_fd_ = err_pipe[0];
}

// pid_ stays positive until finish reaps the child, so a finished child is not killed again.
ChildProcess::~ChildProcess() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    finish();
  }
}

bool ChildProcess::wait_until_catching(int signal) const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // SigCgt is a hex mask in which bit n-1 stands for signal n: SIGINT (2) is bit 1, 0x2.
  const unsigned long long bit = 1ULL << (signal - 1);
  while (std::chrono::steady_clock::now() < deadline) {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.starts_with("SigCgt:") && (std::stoull(line.substr(7), nullptr, 16) & bit) != 0) {
        return true;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

void ChildProcess::send(int signal) const {
  ::kill(pid_, signal);
}

ChildResult ChildProcess::finish() {
  ChildResult result;
  drain_pipes(out_fd_, err_fd_, result.out, result.err);
  out_fd_ = err_fd_ = -1;
  int status = 0;
  // waitpid is retried until it succeeds.
  while (pid_ > 0 && ::waitpid(pid_, &status, 0) < 0) {
  }
  pid_ = -1;
  // A child killed by a signal, as in the destructor, reports -1.
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

ChildResult run_with_output(const std::vector<std::string>& argv, StandardOutput output) {
  return ChildProcess(argv, output).finish();
}

}  // namespace tarvik::testing
