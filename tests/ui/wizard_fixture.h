#pragma once

#include <gtest/gtest.h>

#include <QPushButton>
#include <QTreeWidget>
#include <memory>
#include <string>
#include <vector>

#include "ui/entry_list_model.h"
#include "wizard_test_support.h"

namespace tarvik::testing {

// The position of the row named name in the model, or -1.
inline int row_named(const QAbstractItemModel& model, const char* name) {
  for (int row = 0; row < model.rowCount(); ++row) {
    if (model.index(row, 0).data().toString() == QString::fromUtf8(name)) {
      return row;
    }
  }
  return -1;
}

// A wizard window over test images, with a scripted user and recorded surroundings.
class WizardTest : public ::testing::Test {
 protected:
  void open(const std::vector<std::filesystem::path>& images) {
    window_ = open_wizard(prompts_, shell_, host_, images);
  }
  const WizardControls& c() const { return window_->controls(); }

  QTreeWidgetItem* volume_item(int index) const {
    return c().volume_tree->topLevelItem(0)->child(index);
  }

  // Disk 0, "Use Partition Table", Next.
  void list_volumes() {
    click_item(c().disk_tree, c().disk_root->child(0));
    QTest::mouseClick(c().next, Qt::LeftButton);
  }

  // Volume 0, Next, and the scan to its end.
  void scan_first_volume() {
    click_item(c().volume_tree, volume_item(0));
    QTest::mouseClick(c().next, Qt::LeftButton);
    ASSERT_TRUE(wait_for_worker(*window_));
  }

  std::vector<std::string> list_names() const { return column_texts(*window_->list_model(), 0); }

  ScriptedPrompts prompts_;
  RecordingShell shell_;
  RecordingHost host_;
  std::unique_ptr<WizardWindow> window_;
};

}  // namespace tarvik::testing
