/*
 * Builds the menu bar's four menus and returns their actions in one WizardActions, then enables or
 * grays those actions for each wizard step. make_wizard_actions must run before update_menu_state,
 * which uses every action it touches without a null check. The menus own the actions, and callers
 * keep only the pointers.
 */
#include "ui/wizard_actions.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include "ui/icons.h"

namespace tarvik {

namespace {

// The two overloads differ only in whether the action gets an icon. The text is read as UTF-8, and
// the character after & becomes the mnemonic.
QAction* add_action(QMenu* menu, const char* text, ToolIcon icon) {
  return menu->addAction(tool_icon(icon), QString::fromUtf8(text));
}

QAction* add_action(QMenu* menu, const char* text) {
  return menu->addAction(QString::fromUtf8(text));
}

}  // namespace

WizardActions make_wizard_actions(QMenuBar* bar) {
  WizardActions actions;
  QMenu* recovery = bar->addMenu(QStringLiteral("&Recovery"));
  actions.recover_selected =
      add_action(recovery, "&Recover Selected...", ToolIcon::RecoverSelected);
  actions.recover_all = add_action(recovery, "Recover &All...", ToolIcon::RecoverAll);
  recovery->addSeparator();
  actions.save_snapshot =
      add_action(recovery, "&Save Recovery Snapshot...", ToolIcon::SaveSnapshot);
  actions.load_snapshot =
      add_action(recovery, "&Load Recovery Snapshot...", ToolIcon::LoadSnapshot);
  recovery->addSeparator();
  actions.exit = add_action(recovery, "E&xit...", ToolIcon::Exit);

  QMenu* view = bar->addMenu(QStringLiteral("&View"));
  actions.view_icons = add_action(view, "Ico&ns");
  actions.view_list = add_action(view, "&List");
  actions.view_details = add_action(view, "&Details");

  QMenu* tools = bar->addMenu(QStringLiteral("&Tools"));
  actions.find_files = add_action(tools, "&Find Files...", ToolIcon::FindFiles);
  actions.file_filters = add_action(tools, "File Fi&lters...", ToolIcon::FileFilters);
  actions.settings = add_action(tools, "Se&ttings...", ToolIcon::Settings);
  tools->addSeparator();
  actions.drive_information = add_action(tools, "&Drive Information", ToolIcon::DriveInformation);
  tools->addSeparator();
  actions.live_update = add_action(tools, "Live &Update", ToolIcon::LiveUpdate);

  QMenu* help = bar->addMenu(QStringLiteral("&Help"));
  actions.help_contents = add_action(help, "&Contents", ToolIcon::HelpContents);
  actions.about = add_action(help, "&About Velmora Tarvik Linux...", ToolIcon::About);

  return actions;
}

void update_menu_state(const WizardActions& actions, MenuState state) {
  const bool browsing = state == MenuState::Browsing;
  // Load Snapshot is offered only while a disk is being chosen, either at start or after Back.
  const bool at_disk = state == MenuState::Start || state == MenuState::BackAtDisk;
  // These nine are enabled only in Browsing. In Start, ChoosingVolume, Mounting and BackAtDisk all
  // nine are grayed, and in ChoosingVolume and Mounting Load Snapshot is grayed too.
  for (QAction* action : {actions.recover_selected, actions.recover_all, actions.save_snapshot,
                          actions.view_icons, actions.view_list, actions.view_details,
                          actions.find_files, actions.file_filters, actions.drive_information}) {
    action->setEnabled(browsing);
  }
  actions.load_snapshot->setEnabled(at_disk);
  // These are set enabled on every call, so they end up enabled whatever state came before.
  for (QAction* action : {actions.settings, actions.exit, actions.live_update,
                          actions.help_contents, actions.about}) {
    action->setEnabled(true);
  }
}

}  // namespace tarvik
