#pragma once

#include <atomic>
#include <memory>

#include "port/messages.h"

class QObject;

namespace tarvik {

// The Messages the engine is given. A message from a worker thread is shown on the window thread,
// the worker waiting for the answer; on the window thread it is shown directly. Once the window
// is going away, waiting workers are released with No and nothing more is shown, so a worker can
// always be joined.
class WindowThreadMessages final : public Messages {
 public:
  // `window` lives on the window thread; boxes are shown through `target`.
  WindowThreadMessages(Messages& target, QObject* window);

  void show_message(MessageKind kind, std::string_view text) override;
  Answer ask_yes_no(MessageKind kind, std::string_view text) override;

  // From now on nothing is shown and every question is answered No.
  void abandon() { abandoned_->store(true); }

 private:
  Answer on_window_thread(MessageKind kind, std::string_view text, bool question);

  Messages& target_;
  QObject* window_;
  std::shared_ptr<std::atomic<bool>> abandoned_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace tarvik
