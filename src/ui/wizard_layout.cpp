/*
 * Builds the main window's widgets once and returns a WizardControls that holds a pointer to each
 * control the wizard later shows, hides, enables or fills. build_wizard_layout makes the menu
 * actions first. It then makes a central widget that paints the background picture, with a
 * vertical layout of three parts: a toolbar row, a middle row with the stacked trees beside the
 * frame, and a bottom row with quick help and the step buttons. Each helper takes the same
 * WizardControls by reference and stores the pointers of what it creates. Qt parents own every
 * widget, and the struct owns only the InfoPanel.
 */
#include "ui/wizard_layout.h"

#include <QAction>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QStackedWidget>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "ui/entry_list_view.h"
#include "ui/icons.h"
#include "ui/info_panel.h"

namespace tarvik {

// Rich-text tooltip for the identify-options help mark. It starts with markup, so Qt's tooltip
// renders the tags instead of printing them.
const char* const kIdentifyOptionsTip =
    "<b>Volume Identify Options</b>"
    "<p><b>Use Partition Table</b><br>This is fast mode for recovering data.<br>"
    "Select this if your volume table is intact.</p>"
    "<p><b>Search Partition</b><br>This is deep and more efficient method<br>"
    "for recovering data , select this if<br>Partition Table is deleted or volume is missing.</p>";
const char* const kScanControlTip =
    "<b>Scan Control</b><p>Here select the disk area to scan. Don't change<br>"
    "if you want to scan the whole disk.</p>";

// These members are defaulted here, not in the header, because destroying or moving the
// std::unique_ptr<InfoPanel> member needs InfoPanel complete, and the header only forward-declares
// it.
WizardControls::WizardControls() = default;
WizardControls::~WizardControls() = default;
WizardControls::WizardControls(WizardControls&&) noexcept = default;
WizardControls& WizardControls::operator=(WizardControls&&) noexcept = default;

namespace {

// The window's background picture, drawn behind every control.
class BackgroundWidget : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  // Each paint asks background_picture for a pixmap of the widget's current size and draws it at
  // the top-left corner, so resizing the window repaints it at the new size.
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.drawPixmap(0, 0, background_picture(size()));
  }
};

// The label and tip go on the action, not on the button. setDefaultAction makes the button mirror
// that action's text, tooltip and enabled state, so disabling the action through update_menu_state
// also grays the button.
QToolButton* make_tool_button(QWidget* parent, QAction* action, const char* label,
                              const char* tip) {
  action->setIconText(QString::fromUtf8(label));
  action->setToolTip(QString::fromUtf8(tip));
  auto* button = new QToolButton(parent);
  button->setDefaultAction(action);
  button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  button->setIconSize(QSize(36, 36));
  button->setAutoRaise(true);
  button->setMinimumWidth(84);
  return button;
}

// A small help icon that only carries a tooltip. NoFocus keeps Tab from stopping on it.
QToolButton* make_help_mark(QWidget* parent, const char* tip, const char* name) {
  auto* mark = new QToolButton(parent);
  mark->setObjectName(QString::fromUtf8(name));
  mark->setIcon(help_mark_icon());
  mark->setIconSize(QSize(16, 16));
  mark->setAutoRaise(true);
  mark->setToolTip(QString::fromUtf8(tip));
  mark->setFocusPolicy(Qt::NoFocus);
  return mark;
}

// Step buttons start hidden and disabled. WizardWindow::set_shown always changes both together.
// Auto-default is off so Return is never taken as a default-button press; the window's key filter
// handles Return instead.
QPushButton* make_step_button(QWidget* parent, const QIcon& icon, const char* text, const char* tip,
                              const char* name) {
  auto* button = new QPushButton(icon, QString::fromUtf8(text), parent);
  button->setObjectName(QString::fromUtf8(name));
  button->setToolTip(QString::fromUtf8(tip));
  button->setIconSize(QSize(24, 24));
  button->setMinimumSize(96, 36);
  button->setAutoDefault(false);
  button->setDefault(false);
  button->setEnabled(false);
  button->hide();
  return button;
}

// Seven action buttons from left to right, then a stretch, then the home-page picture button
// pinned to the right end.
QWidget* make_toolbar_row(QWidget* parent, WizardControls& controls) {
  auto* row = new QWidget(parent);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(8, 4, 8, 4);
  layout->setSpacing(4);
  const WizardActions& a = controls.actions;
  // The order of this list is the order of the buttons on screen.
  controls.toolbar = {
      make_tool_button(row, a.recover_selected, "Recover Selected",
                       "Copy the selected file(s) and folder(s) to your computer"),
      make_tool_button(row, a.recover_all, "Recover All",
                       "Copy all the file(s) and folder(s) to your computer"),
      make_tool_button(row, a.save_snapshot, "Save Snapshot",
                       "Saves the snapshot of scan information, so that later on you need not "
                       "to scan the disk again"),
      make_tool_button(row, a.load_snapshot, "Load Snapshot",
                       "Loads the data from previously saved scan information"),
      make_tool_button(row, a.find_files, "Find Files", "Search the file(s) in the recovered data"),
      make_tool_button(row, a.settings, "Settings", "Configures the software"),
      make_tool_button(row, a.live_update, "Live Update",
                       "Updates the software with latest changes from internet"),
  };
  for (QToolButton* button : controls.toolbar) {
    layout->addWidget(button);
  }
  // The stretch takes all spare width, so the home-page button sits at the far right whatever the
  // window width.
  layout->addStretch(1);
  // A flat button that shows only a large picture and takes no focus, so Tab skips it.
  controls.home_page = new QPushButton(row);
  controls.home_page->setObjectName(QStringLiteral("homePage"));
  controls.home_page->setIcon(home_page_picture());
  controls.home_page->setIconSize(QSize(180, 70));
  controls.home_page->setFlat(true);
  controls.home_page->setCursor(Qt::PointingHandCursor);
  controls.home_page->setToolTip(QStringLiteral("Click here to visit software home page"));
  controls.home_page->setFocusPolicy(Qt::NoFocus);
  layout->addWidget(controls.home_page);
  return row;
}

// A one-column tree with no header, used for both the disk tree and the volume tree.
QTreeWidget* make_tree_widget(QWidget* parent, const char* name) {
  auto* tree = new QTreeWidget(parent);
  tree->setObjectName(QString::fromUtf8(name));
  tree->setHeaderHidden(true);
  tree->setColumnCount(1);
  tree->setIconSize(QSize(16, 16));
  // Long volume names scroll sideways rather than being cut.
  tree->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
  tree->header()->setStretchLastSection(false);
  return tree;
}

// All three trees share one QStackedWidget, so exactly one of them is visible at a time. The disk
// tree is current at start, and WizardWindow switches the page on each step change.
void make_trees(QWidget* parent, WizardControls& controls) {
  controls.trees = new QStackedWidget(parent);
  controls.trees->setMinimumWidth(240);
  controls.trees->setFrameShape(QFrame::StyledPanel);
  controls.trees->setFrameShadow(QFrame::Sunken);
  controls.disk_tree = make_tree_widget(controls.trees, "diskTree");
  // The single top-level item of the disk tree. WizardWindow::list_disks adds one child per disk
  // in slot order, which is why child(slot) finds a disk's item.
  controls.disk_root = new QTreeWidgetItem(controls.disk_tree, {QStringLiteral("My Computer")});
  controls.disk_root->setIcon(0, computer_icon());
  controls.disk_root->setExpanded(true);
  controls.volume_tree = make_tree_widget(controls.trees, "volumeTree");
  controls.folder_tree = new QTreeView(controls.trees);
  controls.folder_tree->setObjectName(QStringLiteral("folderTree"));
  controls.folder_tree->setHeaderHidden(true);
  controls.folder_tree->setUniformRowHeights(true);
  controls.folder_tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
  controls.folder_tree->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
  controls.folder_tree->header()->setStretchLastSection(false);
  // The casts give the initializer list a single element type, since the three trees are of
  // different classes.
  for (QWidget* tree :
       {static_cast<QWidget*>(controls.disk_tree), static_cast<QWidget*>(controls.volume_tree),
        static_cast<QWidget*>(controls.folder_tree)}) {
    controls.trees->addWidget(tree);
  }
  controls.trees->setCurrentWidget(controls.disk_tree);
}

// Group with the two radio buttons that choose how volumes are found. The label spans both grid
// columns, and the help mark sits to the right of both radios.
QGroupBox* make_identify_box(QWidget* parent, WizardControls& controls) {
  auto* box = new QGroupBox(parent);
  box->setObjectName(QStringLiteral("identifyOptions"));
  auto* layout = new QGridLayout(box);
  controls.identify_label = new QLabel(QStringLiteral("Volume Identify Options"), box);
  controls.identify_label->setObjectName(QStringLiteral("identifyLabel"));
  QFont bold = controls.identify_label->font();
  bold.setBold(true);
  controls.identify_label->setFont(bold);
  // Both radios have the same parent box, so Qt's auto-exclusivity lets only one of them be
  // checked.
  controls.use_partition_table = new QRadioButton(QStringLiteral("Use Partition Table"), box);
  controls.use_partition_table->setObjectName(QStringLiteral("usePartitionTable"));
  controls.search_partition = new QRadioButton(QStringLiteral("Search Partition"), box);
  controls.search_partition->setObjectName(QStringLiteral("searchPartition"));
  controls.use_partition_table->setChecked(true);
  controls.identify_help = make_help_mark(box, kIdentifyOptionsTip, "identifyHelp");
  layout->addWidget(controls.identify_label, 0, 0, 1, 2);
  layout->addWidget(controls.use_partition_table, 1, 0);
  layout->addWidget(controls.search_partition, 2, 0);
  // The help mark spans grid rows 1 and 2 in column 1 and is centred vertically between the two
  // radios.
  layout->addWidget(controls.identify_help, 1, 1, 2, 1, Qt::AlignVCenter);
  controls.identify_box = box;
  return box;
}

// Start and end sector fields for a partition search. The box is hidden here and shown only when
// Search Partition is chosen.
QGroupBox* make_range_box(QWidget* parent, WizardControls& controls) {
  auto* box = new QGroupBox(parent);
  box->setObjectName(QStringLiteral("rangeBox"));
  auto* layout = new QGridLayout(box);
  controls.range_label = new QLabel(QStringLiteral("Select Range"), box);
  QFont bold = controls.range_label->font();
  bold.setBold(true);
  controls.range_label->setFont(bold);
  controls.start_label = new QLabel(QStringLiteral("Start Sector"), box);
  controls.end_label = new QLabel(QStringLiteral("End Sector"), box);
  controls.start_sector = new QLineEdit(box);
  controls.start_sector->setObjectName(QStringLiteral("startSector"));
  controls.end_sector = new QLineEdit(box);
  controls.end_sector->setObjectName(QStringLiteral("endSector"));
  for (QLineEdit* edit : {controls.start_sector, controls.end_sector}) {
    // Digits only, as a numeric edit box takes them; the value itself is checked on Next.
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]{0,20}"), edit));
    edit->setMaxLength(20);
    edit->setMinimumWidth(110);
  }
  controls.range_help = make_help_mark(box, kScanControlTip, "rangeHelp");
  layout->addWidget(controls.range_label, 0, 0, 1, 3);
  layout->addWidget(controls.start_label, 1, 0);
  layout->addWidget(controls.start_sector, 1, 1);
  layout->addWidget(controls.end_label, 2, 0);
  layout->addWidget(controls.end_sector, 2, 1);
  layout->addWidget(controls.range_help, 1, 2, 2, 1, Qt::AlignVCenter);
  controls.range_box = box;
  box->hide();
  return box;
}

// Vertical stack inside the frame, top to bottom: the entry list, the info grid, a stretch, the
// status line, a row with the progress bar and Stop, and a row with the two option boxes.
QGroupBox* make_frame(QWidget* parent, WizardControls& controls) {
  auto* frame = new QGroupBox(parent);
  frame->setObjectName(QStringLiteral("frame"));
  auto* layout = new QVBoxLayout(frame);
  controls.list = new EntryListView(frame);
  controls.list->setObjectName(QStringLiteral("entryList"));
  controls.list->hide();
  // The list takes the whole frame when it is shown; the rows below are hidden then.
  layout->addWidget(controls.list, 1000);

  auto* info = new QWidget(frame);
  info->setObjectName(QStringLiteral("infoPanel"));
  auto* grid = new QGridLayout(info);
  grid->setHorizontalSpacing(24);
  grid->setVerticalSpacing(10);
  controls.status_line = new QLabel(frame);
  controls.status_line->setObjectName(QStringLiteral("statusLine"));
  controls.status_line->hide();
  // The InfoPanel fills this grid and also receives the status line, so it can write to it.
  controls.info = std::make_unique<InfoPanel>(info, grid, controls.status_line);
  layout->addWidget(info);
  layout->addStretch(1);
  layout->addWidget(controls.status_line);

  auto* progress_row = new QHBoxLayout;
  controls.progress = new QProgressBar(frame);
  controls.progress->setObjectName(QStringLiteral("progressBar"));
  // A range of 0 to 100 matches WizardWindow::apply_progress, which clamps every percent into that
  // range before setting it.
  controls.progress->setRange(0, 100);
  controls.progress->setValue(0);
  controls.progress->setFormat(QStringLiteral("%p%"));
  controls.progress->setAlignment(Qt::AlignCenter);
  controls.progress->setTextVisible(true);
  controls.progress->hide();
  // Stop is made with the same helper as Back and Next, so it also starts hidden and disabled.
  controls.stop =
      make_step_button(frame, stop_icon(), "Stop", "Stops the current process", "stopButton");
  progress_row->addWidget(controls.progress, 1);
  progress_row->addWidget(controls.stop);
  layout->addLayout(progress_row);

  auto* options_row = new QHBoxLayout;
  // The option boxes are built here, inside the frame, so their pointers are stored in controls
  // while the frame is being made.
  options_row->addWidget(make_identify_box(frame, controls));
  options_row->addSpacing(24);
  options_row->addWidget(make_range_box(frame, controls));
  options_row->addStretch(1);
  layout->addLayout(options_row);
  controls.frame = frame;
  return frame;
}

// Quick-help text on the left takes all spare width, with Back and Next aligned to the bottom on
// the right.
QWidget* make_bottom_row(QWidget* parent, WizardControls& controls) {
  auto* row = new QWidget(parent);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(8, 0, 8, 8);
  controls.quick_help = new QLabel(row);
  controls.quick_help->setObjectName(QStringLiteral("quickHelp"));
  controls.quick_help->setWordWrap(true);
  controls.quick_help->setMinimumHeight(72);
  controls.quick_help->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  controls.back = make_step_button(row, back_icon(), "Back", "Go to previous step", "backButton");
  controls.next = make_step_button(row, next_icon(), "Next", "Go to next step", "nextButton");
  // Right-to-left layout direction puts the button's icon after its text instead of before it.
  controls.next->setLayoutDirection(Qt::RightToLeft);  // the arrow after the text
  layout->addWidget(controls.quick_help, 1);
  layout->addWidget(controls.back, 0, Qt::AlignBottom);
  layout->addWidget(controls.next, 0, Qt::AlignBottom);
  return row;
}

}  // namespace

// Builds the whole window in start state and sets the central widget. The returned struct is moved
// to the caller; its pointers stay valid because the widgets belong to the window.
WizardControls build_wizard_layout(QMainWindow* window) {
  WizardControls controls;
  // Actions must exist before the toolbar row, which reads them from controls.actions.
  controls.actions = make_wizard_actions(window->menuBar());
  auto* central = new BackgroundWidget(window);
  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(6);
  layout->addWidget(make_toolbar_row(central, controls));
  auto* middle = new QHBoxLayout;
  middle->setContentsMargins(8, 0, 8, 0);
  make_trees(central, controls);
  middle->addWidget(controls.trees);
  // Only the frame gets a stretch, so the trees keep their minimum width of 240 and the frame
  // takes the rest.
  middle->addWidget(make_frame(central, controls), 1);
  layout->addLayout(middle, 1);
  layout->addWidget(make_bottom_row(central, controls));
  window->setCentralWidget(central);
  return controls;
}

}  // namespace tarvik
