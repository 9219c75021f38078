#pragma once

#include <QList>
#include <memory>

#include "ui/wizard_actions.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QMainWindow;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QToolButton;
class QTreeView;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

namespace tarvik {

class EntryListView;
class InfoPanel;

// The controls of the main window, made once. The step machine only shows, hides, enables and
// fills them.
struct WizardControls {
  WizardActions actions;
  QList<QToolButton*> toolbar;  // seven buttons, each running a command while it is enabled
  QPushButton* home_page = nullptr;

  QStackedWidget* trees = nullptr;  // one of the three trees at a time
  QTreeWidget* disk_tree = nullptr;
  QTreeWidgetItem* disk_root = nullptr;
  QTreeWidget* volume_tree = nullptr;
  QTreeView* folder_tree = nullptr;

  QGroupBox* frame = nullptr;  // around the list and the info panel
  EntryListView* list = nullptr;
  std::unique_ptr<InfoPanel> info;
  QLabel* status_line = nullptr;
  QProgressBar* progress = nullptr;

  QGroupBox* identify_box = nullptr;
  QLabel* identify_label = nullptr;
  QRadioButton* use_partition_table = nullptr;
  QRadioButton* search_partition = nullptr;
  QToolButton* identify_help = nullptr;

  QGroupBox* range_box = nullptr;
  QLabel* range_label = nullptr;
  QLabel* start_label = nullptr;
  QLineEdit* start_sector = nullptr;
  QLabel* end_label = nullptr;
  QLineEdit* end_sector = nullptr;
  QToolButton* range_help = nullptr;

  QLabel* quick_help = nullptr;
  QPushButton* next = nullptr;
  QPushButton* back = nullptr;
  QPushButton* stop = nullptr;

  WizardControls();
  ~WizardControls();
  WizardControls(WizardControls&&) noexcept;
  WizardControls& operator=(WizardControls&&) noexcept;
};

// Builds the window's menus, toolbar row, trees, list, info panel, options and buttons in their
// start states.
WizardControls build_wizard_layout(QMainWindow* window);

// The identify-options and range help texts shown when the mouse rests on their marks.
extern const char* const kIdentifyOptionsTip;
extern const char* const kScanControlTip;

}  // namespace tarvik
