#pragma once

#include <QDialog>
#include <QString>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "recovery/save_file.h"

class QFont;
class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

namespace tarvik {

// What a recovery run reported since the window last looked: the newest file begun and the
// newest percentage of the file being copied.
struct SaveProgressUpdate {
  struct File {
    std::string path;
    std::string name;
    std::string total_files;
  };
  std::optional<File> file;
  std::optional<int> percent;

  bool empty() const { return !file && !percent; }
};

// The SaveProgress a recovery run writes to on its worker thread. A run over small files begins
// thousands of files a second; only the newest values are kept, for the window thread to take on
// its timer.
class SaveProgressBridge final : public SaveProgress {
 public:
  void begin_file(std::string_view path, std::string_view name,
                  std::string_view total_files) override;
  void set_file_progress(int percent) override;

  // Called on the window thread: everything reported since the last call.
  SaveProgressUpdate take();

 private:
  std::mutex mutex_;
  SaveProgressUpdate pending_;
};

// A path fitted into at most `lines` lines of `width` pixels in `font`: broken wherever it must
// (paths seldom have spaces), the lines joined by line feeds. When it needs more lines, its start
// gives way to an ellipsis, so the folders nearest the file stay readable.
QString fit_path_to_lines(const QString& path, const QFont& font, int width, int lines);

// "Saving the data please wait": the file a recovery run is copying, and the run's two buttons.
// Stop Saving (the default button; also Esc and the close box) asks the run to end, Skip File to
// go on with the next file; neither closes the dialog, which stays until finish() is called once
// the run has returned. While it is shown, it takes what the run reported from progress() every
// kPollMs milliseconds.
class SavingDialog : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kPollMs = 50;

  explicit SavingDialog(SaveFlags& flags, QWidget* parent = nullptr);
  ~SavingDialog() override;

  // Where the run reports, from any thread.
  SaveProgress* progress() { return &bridge_; }

  // Shows one file and its progress at once (the timer does this with what the run reported).
  void show_file(const QString& path, const QString& name, const QString& total_files);
  void show_progress(int percent);

  // The run has returned: takes its last report and closes the dialog.
  void finish();

  // The values shown, whole (the labels may show them shortened).
  const QString& shown_path() const { return path_; }
  const QString& shown_name() const { return name_; }
  const QString& shown_total() const { return total_; }
  // True once Stop Saving, Esc or the close box asked the run to end.
  bool stop_requested() const { return stop_requested_; }

  void done(int result) override;
  void reject() override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void request_stop();
  void take_reports();
  void refresh_labels();

  SaveFlags& flags_;
  SaveProgressBridge bridge_;
  QString path_;
  QString name_;
  QString total_;
  bool stop_requested_ = false;
  bool finished_ = false;

  QLabel* path_label_ = nullptr;
  QLabel* name_label_ = nullptr;
  QLabel* total_label_ = nullptr;
  QProgressBar* bar_ = nullptr;
  QPushButton* stop_ = nullptr;
  QPushButton* skip_ = nullptr;
  QTimer* timer_ = nullptr;
};

}  // namespace tarvik
