#pragma once

#include <QIcon>
#include <QPixmap>
#include <QSize>

namespace tarvik {

// The wizard's pictures are SVG files compiled into the program. Each function returns the picture
// for one purpose, rendered once (on first use) at the sizes menus, trees, buttons and toolbars ask
// for, so it needs no image plugin at run time. Call them from the GUI thread, after the
// QApplication exists; without one they return a null icon.

// Registers the compiled-in pictures with Qt's resource system. tarvik_ui is a static library, so
// nothing does this on its own; every function below calls it, and calling it again does nothing.
void init_resources();

QIcon app_icon();

// The tree of disks and folders.
QIcon computer_icon();       // the root, "My Computer"
QIcon disk_icon();           // a storage device
QIcon volume_icon();         // a Linux volume on a device
QIcon volume_search_icon();  // a volume while it is being searched
QIcon folder_icon();
QIcon open_folder_icon();
QIcon file_icon();  // any file no better picture is known for

// The wizard's buttons.
QIcon next_icon();
QIcon back_icon();
QIcon stop_icon();
QIcon help_mark_icon();  // the small round "?"

enum class ToolIcon {
  RecoverSelected,
  RecoverAll,
  SaveSnapshot,
  LoadSnapshot,
  FindFiles,
  DriveInformation,
  LiveUpdate,
  Settings,
  FileFilters,
  HelpContents,
  Exit,
  About,
};
inline constexpr ToolIcon kAllToolIcons[] = {
    ToolIcon::RecoverSelected, ToolIcon::RecoverAll, ToolIcon::SaveSnapshot,
    ToolIcon::LoadSnapshot,    ToolIcon::FindFiles,  ToolIcon::DriveInformation,
    ToolIcon::LiveUpdate,      ToolIcon::Settings,   ToolIcon::FileFilters,
    ToolIcon::HelpContents,    ToolIcon::Exit,       ToolIcon::About,
};

// Toolbar and menu pictures; the first seven are drawn for 48x48 toolbars, the rest for menus.
QIcon tool_icon(ToolIcon which);

// The home page's banner button: 180x70 (and twice that for dense screens).
QIcon home_page_picture();
inline constexpr QSize kHomePagePictureSize{180, 70};

// The main window's background, stretched to `size`; null for an empty size. The last size asked
// for is kept, so calling this on every resize of the same size costs nothing.
QPixmap background_picture(const QSize& size);

}  // namespace tarvik
