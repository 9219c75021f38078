#include "ui/worker_thread.h"

#include <QObject>
#include <utility>

namespace tarvik {

bool WorkerThread::start(std::function<void()> job, std::function<void()> finished) {
  if (running()) {
    return false;
  }
  const unsigned generation = ++generation_;
  thread_ = std::thread(
      [this, generation, job = std::move(job), finished = std::move(finished)]() mutable {
        job();
        // Queued to the window thread; Qt drops the call when the window is destroyed first.
        QMetaObject::invokeMethod(
            window_,
            [this, generation, finished = std::move(finished)] {
              if (generation != generation_ || !thread_.joinable()) {
                return;  // joined by someone else already, and its ending no longer wanted
              }
              thread_.join();
              finished();
            },
            Qt::QueuedConnection);
      });
  return true;
}

void WorkerThread::join() {
  if (thread_.joinable()) {
    thread_.join();
    ++generation_;
  }
}

}  // namespace tarvik
