#include "ui/recovery_runner.h"

#include <QMetaObject>
#include <QTimer>
#include <thread>

#include "ui/saving_dialog.h"

namespace tarvik {

RecoverySummary run_recovery(QWidget* parent, const RecoveryJob& job) {
  SaveFlags flags;
  SavingDialog dialog(flags, parent);
  RecoverySummary summary;
  std::thread worker;
  // The worker starts once the dialog's loop runs, so the loop is there to take its end.
  QTimer::singleShot(0, &dialog, [&] {
    worker = std::thread([&] {
      summary = job(flags, dialog.progress());
      QMetaObject::invokeMethod(
          &dialog, [&dialog] { dialog.finish(); }, Qt::QueuedConnection);
    });
  });
  dialog.exec();
  // exec returns only through finish(), which the worker queued as its last act.
  if (worker.joinable()) {
    worker.join();
  }
  return summary;
}

std::string recovery_summary_text(const RecoverySummary& summary) {
  return std::string(summary.stopped ? "Recovery stopped: " : "Recovery finished: ") +
         std::to_string(summary.saved) + " file(s) saved, " + std::to_string(summary.skipped) +
         " skipped, " + std::to_string(summary.failed) + " failed.";
}

}  // namespace tarvik
