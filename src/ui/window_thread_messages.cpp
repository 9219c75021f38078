#include "ui/window_thread_messages.h"

#include <QObject>
#include <QThread>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

namespace tarvik {

namespace {

// One question handed to the window thread; shared so that an abandoned wait leaves nothing
// dangling for the window thread to write to.
struct PendingAnswer {
  std::mutex mutex;
  std::condition_variable answered;
  bool done = false;
  Answer answer = Answer::No;
};

}  // namespace

WindowThreadMessages::WindowThreadMessages(Messages& target, QObject* window)
    : target_(target), window_(window) {}

void WindowThreadMessages::show_message(MessageKind kind, std::string_view text) {
  on_window_thread(kind, text, false);
}

Answer WindowThreadMessages::ask_yes_no(MessageKind kind, std::string_view text) {
  return on_window_thread(kind, text, true);
}

Answer WindowThreadMessages::on_window_thread(MessageKind kind, std::string_view text,
                                              bool question) {
  if (abandoned_->load()) {
    return Answer::No;
  }
  if (QThread::currentThread() == window_->thread()) {
    if (!question) {
      target_.show_message(kind, text);
      return Answer::Yes;
    }
    return target_.ask_yes_no(kind, text);
  }
  auto pending = std::make_shared<PendingAnswer>();
  // The call is dropped by Qt when the window is destroyed before it runs.
  QMetaObject::invokeMethod(
      window_,
      [this, pending, kind, question, text = std::string(text), abandoned = abandoned_] {
        Answer answer = Answer::No;
        if (!abandoned->load()) {
          if (question) {
            answer = target_.ask_yes_no(kind, text);
          } else {
            target_.show_message(kind, text);
          }
        }
        const std::lock_guard lock(pending->mutex);
        pending->answer = answer;
        pending->done = true;
        pending->answered.notify_all();
      },
      Qt::QueuedConnection);
  std::unique_lock lock(pending->mutex);
  while (!pending->done) {
    if (abandoned_->load()) {
      return Answer::No;
    }
    pending->answered.wait_for(lock, std::chrono::milliseconds(50));
  }
  return pending->answer;
}

}  // namespace tarvik
