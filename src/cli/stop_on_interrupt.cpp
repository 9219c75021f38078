#include "cli/stop_on_interrupt.h"

#include <atomic>
#include <csignal>

namespace tarvik::cli {

namespace {

// A signal handler can reach the flag only through a variable of its own.
std::atomic<StopFlag*> interrupt_target{nullptr};
std::atomic<bool> interrupt_seen{false};

extern "C" void on_interrupt(int) {
  if (StopFlag* flag = interrupt_target.exchange(nullptr)) {
    flag->request();
    interrupt_seen.store(true);
    std::signal(SIGINT, SIG_DFL);
  }
}

}  // namespace

StopOnInterrupt::StopOnInterrupt(StopFlag& flag) {
  interrupt_seen.store(false);
  interrupt_target.store(&flag);
  previous_ = std::signal(SIGINT, on_interrupt);
}

bool StopOnInterrupt::interrupted() const {
  return interrupt_seen.load();
}

StopOnInterrupt::~StopOnInterrupt() {
  interrupt_target.store(nullptr);
  std::signal(SIGINT, previous_);
}

}  // namespace tarvik::cli
