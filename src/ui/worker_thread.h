#pragma once

#include <functional>
#include <thread>

class QObject;

namespace tarvik {

// The one thread that runs a long job (the partition search, the mount and scan) while the window
// stays alive. When the job returns, `finished` runs on the window thread, after the thread has
// been joined, so the window reads the results only when no one else touches them.
class WorkerThread {
 public:
  explicit WorkerThread(QObject* window) : window_(window) {}
  ~WorkerThread() { join(); }
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;

  // False (and nothing starts) while a job runs.
  bool start(std::function<void()> job, std::function<void()> finished);
  bool running() const { return thread_.joinable(); }
  // Waits for the job to return; its `finished` is then not run.
  void join();

 private:
  QObject* window_;
  std::thread thread_;
  unsigned generation_ = 0;
};

}  // namespace tarvik
