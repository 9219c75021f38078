#pragma once

class QAction;
class QMenuBar;

namespace tarvik {

// The program's commands. The menus, the toolbar buttons and the list's context menu share these
// actions, so a command that is grayed in the menu is grayed everywhere.
struct WizardActions {
  QAction* recover_selected = nullptr;
  QAction* recover_all = nullptr;
  QAction* save_snapshot = nullptr;
  QAction* load_snapshot = nullptr;
  QAction* exit = nullptr;
  QAction* view_icons = nullptr;
  QAction* view_list = nullptr;
  QAction* view_details = nullptr;
  QAction* find_files = nullptr;
  QAction* file_filters = nullptr;
  QAction* settings = nullptr;
  QAction* drive_information = nullptr;
  QAction* live_update = nullptr;
  QAction* help_contents = nullptr;
  QAction* about = nullptr;
};

// Makes the actions in the four menus of `bar`, which own them.
WizardActions make_wizard_actions(QMenuBar* bar);

// Which commands a situation offers.
enum class MenuState {
  Start = 0,           // choosing a disk, at start
  ChoosingVolume = 1,  // choosing or searching a volume
  Mounting = 2,
  Browsing = 3,
  BackAtDisk = 4,  // choosing a disk again after Back
};

// Enables or grays the commands for a situation. Exit, Live Update, Help and About are never
// grayed.
void update_menu_state(const WizardActions& actions, MenuState state);

}  // namespace tarvik
