#pragma once

#include <QAbstractItemModel>
#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QTreeWidget>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "disk/disk_enumeration.h"
#include "scripted_prompts.h"
#include "ui/wizard_window.h"

namespace tarvik::testing {

// A wizard window over the given disk images, shown on the offscreen platform.
inline std::unique_ptr<WizardWindow> open_wizard(ScriptedPrompts& prompts, RecordingShell& shell,
                                                 RecordingHost& host,
                                                 const std::vector<std::filesystem::path>& images) {
  std::vector<DiskSlot> disks;
  for (const auto& image : images) {
    disks.push_back(image_file_slot(image));
  }
  auto window = std::make_unique<WizardWindow>(prompts, shell, host, std::move(disks));
  window->show();
  (void)QTest::qWaitForWindowExposed(window.get());
  return window;
}

// Lets the running worker end and the window take its results; false after the timeout.
inline bool wait_for_worker(WizardWindow& window, int timeout_ms = 60000) {
  QElapsedTimer timer;
  timer.start();
  while (window.worker_running()) {
    if (timer.elapsed() > timeout_ms) {
      return false;
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  QCoreApplication::processEvents();
  return true;
}

// Presses the mouse on an item as the user does.
inline void click_item(QTreeWidget* tree, QTreeWidgetItem* item) {
  tree->scrollToItem(item);
  QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(item).center());
}

inline void click_index(QAbstractItemView* view, const QModelIndex& index) {
  view->scrollTo(index);
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
}

inline void double_click_index(QAbstractItemView* view, const QModelIndex& index) {
  view->scrollTo(index);
  const QPoint at = view->visualRect(index).center();
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
  QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, at);
}

// The texts of one column of a model's rows.
inline std::vector<std::string> column_texts(const QAbstractItemModel& model, int column,
                                             const QModelIndex& parent = {}) {
  std::vector<std::string> texts;
  for (int row = 0; row < model.rowCount(parent); ++row) {
    texts.push_back(model.index(row, column, parent).data().toString().toStdString());
  }
  return texts;
}

}  // namespace tarvik::testing
