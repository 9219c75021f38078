#pragma once

#include <QDialog>
#include <atomic>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "ext2/folder_tree.h"
#include "ext2/scan_session.h"
#include "port/messages.h"
#include "port/progress.h"
#include "recovery/find_files.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;
class QTimer;

namespace tarvik {

class MimeTypes;
class FoundFilesModel;

inline constexpr std::string_view kStopSearchQuestion = "Do you want to stop file searching ?";

// Searches the scanned file list by name. The search runs on a thread of its own and hands its
// finds over through a locked queue that a timer empties into the list, so the dialog keeps
// answering while a volume of hundreds of thousands of files is searched. Stop Search holds the
// search while the user is asked whether to end it. The dialog cannot be closed while a search
// runs; deleting it ends the search.
//
// Object names: searchText, startSearch, stopSearch, results (the list: File Name, Path, Size),
// lastFile, filesFound.
class FindFilesDialog : public QDialog {
  Q_OBJECT

 public:
  // How often the finds are taken into the list.
  static constexpr int kTakeIntervalMs = 50;

  // session and tree must stay unchanged while the dialog exists.
  FindFilesDialog(const ScanSession& session, const FolderTree& tree, Messages& messages,
                  MimeTypes& mime_types, QWidget* parent = nullptr);
  ~FindFilesDialog() override;

  bool searching() const { return worker_.joinable(); }
  // The gate the search passes before every file. Stop Search closes it while the user answers;
  // tests close it themselves to hold a search at a known file.
  PauseGate& pause_gate() { return gate_; }

  // Refused while a search runs (Esc and the close box come here).
  void reject() override;

 signals:
  // A search ended, having run through or been stopped; its rows are all in the list.
  void search_finished();

 private:
  void start_search();
  void stop_search();
  // Moves the queued finds into the list; ends the search once the worker is done.
  void take_found();
  void end_search();

  const ScanSession& session_;
  const FolderTree& tree_;
  Messages& messages_;

  QLineEdit* text_ = nullptr;
  QTableView* results_ = nullptr;
  FoundFilesModel* model_ = nullptr;
  QLabel* last_file_ = nullptr;
  QLabel* files_found_ = nullptr;
  QPushButton* start_ = nullptr;
  QPushButton* stop_ = nullptr;
  QTimer* take_timer_ = nullptr;
  bool asking_ = false;  // the stop question is up; the search must not be ended under it

  // Shared with the worker.
  std::mutex queue_mutex_;
  std::vector<FoundFile> queue_;
  std::atomic<bool> worker_done_ = false;
  StopFlag stop_flag_;
  PauseGate gate_;
  std::thread worker_;
};

}  // namespace tarvik
