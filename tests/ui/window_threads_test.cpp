/*
 * Tests the helpers that carry a background job's messages, progress and ending over to the window
 * thread. A plain QObject serves as the window the helpers are bound to, and the tests run that
 * thread's events by hand with spin_until or processEvents, since queued work only reaches the
 * window thread while its events are processed. WindowThreadMessages is driven from a std::thread
 * worker and from the window thread itself, ProgressBridge by folding repeated reports, and
 * WorkerThread by when, where and how often its ending callback runs.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>
#include <QThread>
#include <atomic>
#include <thread>

#include "support/recorders.h"
#include "ui/progress_bridge.h"
#include "ui/window_thread_messages.h"
#include "ui/worker_thread.h"

namespace tarvik::testing {
namespace {

// Remembers on which thread each message was shown.
class ThreadRecordingMessages final : public Messages {
 public:
  // Records the thread each message arrives on, so a test can tell whether it reached the target
  // on the window thread or on the worker's.
  void show_message(MessageKind, std::string_view text) override {
    shown_on.push_back(QThread::currentThread());
    texts.emplace_back(text);
  }
  // The question is recorded through show_message like any message, and the answer is always Yes
  // so a worker receiving Yes proves the answer travelled back.
  Answer ask_yes_no(MessageKind kind, std::string_view text) override {
    show_message(kind, text);
    return Answer::Yes;
  }
  std::vector<QThread*> shown_on;
  std::vector<std::string> texts;
};

// Processes the calling thread's events in slices of up to 10 ms until done() holds, and gives up
// with false once timeout_ms has passed, so a lost handoff fails the test instead of hanging it.
template <typename Done>
bool spin_until(Done done, int timeout_ms = 10000) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > timeout_ms) {
      return false;
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

TEST(WindowThreadMessages, AWorkersQuestionIsAskedOnTheWindowThreadAndAnswered) {
  QObject window;
  ThreadRecordingMessages target;
  WindowThreadMessages messages(target, &window);
  // Zero means the worker has not returned yet; the wait below relies on no answer converting to
  // zero.
  std::atomic<int> answer = 0;
  std::thread worker([&] {
    messages.show_message(MessageKind::Error, "first");
    answer = static_cast<int>(messages.ask_yes_no(MessageKind::Question, "second"));
  });
  // The worker is blocked in ask_yes_no until this thread processes the queued question, so events
  // must be spun before the join; joining first would wait forever.
  ASSERT_TRUE(spin_until([&] { return answer != 0; }));
  worker.join();
  EXPECT_EQ(answer, static_cast<int>(Answer::Yes));
  ASSERT_EQ(target.shown_on.size(), 2u);
  EXPECT_EQ(target.shown_on[0], QThread::currentThread());
  EXPECT_EQ(target.shown_on[1], QThread::currentThread());
  EXPECT_EQ(target.texts, (std::vector<std::string>{"first", "second"}));
}

TEST(WindowThreadMessages, OnTheWindowThreadTheMessageIsShownAtOnce) {
  QObject window;
  ThreadRecordingMessages target;
  WindowThreadMessages messages(target, &window);
  // Asked on the window thread itself, the question reaches the target directly, with no events
  // processed.
  EXPECT_EQ(messages.ask_yes_no(MessageKind::Question, "now"), Answer::Yes);
  EXPECT_EQ(target.texts.size(), 1u);
}

TEST(WindowThreadMessages, AbandoningReleasesAWaitingWorkerWithNoAndShowsNothingMore) {
  QObject window;
  ThreadRecordingMessages target;
  WindowThreadMessages messages(target, &window);
  std::atomic<bool> returned = false;
  Answer answer = Answer::Yes;
  // The window thread does not run its loop: the worker waits until it is abandoned.
  std::thread worker([&] {
    answer = messages.ask_yes_no(MessageKind::Question, "stop?");
    returned = true;
  });
  // Gives the worker time to queue its question and block; returned still being false shows it is
  // waiting.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(returned);
  // Releases the waiting worker, whose ask_yes_no then returns No.
  messages.abandon();
  worker.join();
  EXPECT_EQ(answer, Answer::No);
  QCoreApplication::processEvents();  // the queued question arrives late and is dropped
  EXPECT_TRUE(target.texts.empty());
  // Once abandoned, even a question asked on the window thread gets No without reaching the
  // target.
  EXPECT_EQ(messages.ask_yes_no(MessageKind::Question, "later"), Answer::No);
}

TEST(ProgressBridge, KeepsTheNewestReportOfEachFieldUntilTaken) {
  ProgressBridge bridge;
  EXPECT_TRUE(bridge.take().empty());
  bridge.set_progress(10);
  bridge.set_progress(20);
  bridge.set_status("one");
  bridge.set_status("two");
  bridge.set_value(InfoValue::FilesFound, "5");
  bridge.set_value(InfoValue::FilesFound, "6");
  bridge.set_value(InfoValue::FoldersFound, "1");
  bridge.set_instruction("help");
  // Each field keeps only its newest report: 20 over 10, "two" over "one", FilesFound "6" over
  // "5", while values under different keys are kept side by side.
  const ProgressUpdate update = bridge.take();
  EXPECT_EQ(update.percent, 20);
  EXPECT_EQ(update.status, "two");
  EXPECT_EQ(update.instruction, "help");
  EXPECT_EQ(update.values.at(InfoValue::FilesFound), "6");
  EXPECT_EQ(update.values.at(InfoValue::FoldersFound), "1");
  // Taking clears what was taken, so with no new reports the next update is empty again.
  EXPECT_TRUE(bridge.take().empty());
}

TEST(WorkerThread, TheEndingRunsOnTheWindowThreadAfterTheJobAndOnlyOnce) {
  QObject window;
  WorkerThread worker(&window);
  std::atomic<bool> job_done = false;
  int endings = 0;
  QThread* ended_on = nullptr;
  // The first callback is the job, run on the worker; the second is the ending.
  ASSERT_TRUE(worker.start([&] { job_done = true; },
                           [&] {
                             EXPECT_TRUE(job_done);
                             ++endings;
                             ended_on = QThread::currentThread();
                           }));
  EXPECT_FALSE(worker.start([] {}, [] {}));  // one job at a time
  // running() turns false when the job ends, but the ending arrives through the window's event
  // queue, so one more processEvents is needed before counting it.
  ASSERT_TRUE(spin_until([&] { return !worker.running(); }));
  QCoreApplication::processEvents();
  EXPECT_EQ(endings, 1);
  EXPECT_EQ(ended_on, QThread::currentThread());
}

TEST(WorkerThread, AJoinedJobsEndingIsNotRun) {
  QObject window;
  WorkerThread worker(&window);
  bool ended = false;
  ASSERT_TRUE(worker.start([] {}, [&] { ended = true; }));
  // Joining waits for the job here, and the ending it would have delivered is not run, as the
  // processEvents below shows.
  worker.join();
  EXPECT_FALSE(worker.running());
  QCoreApplication::processEvents();
  EXPECT_FALSE(ended);
  // A new job can start and ends normally.
  ASSERT_TRUE(worker.start([] {}, [&] { ended = true; }));
  ASSERT_TRUE(spin_until([&] { return ended; }));
}

}  // namespace
}  // namespace tarvik::testing
