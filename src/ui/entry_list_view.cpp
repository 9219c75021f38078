/*
 * Builds a stacked widget holding a tree view for the details layout and a list view for the icon
 * and list layouts, both over one model and, after set_model, one shared selection model. set_mode
 * picks the widget on top and sets the list view's flow, grid and spacing, while current_view
 * follows mode_. A press watcher on each viewport emits clicked for every press; for a right press
 * it first marks the row under the pointer and then asks for a context menu. Row queries read the
 * details view's selection model, which after set_model also serves the list view.
 */
#include "ui/entry_list_view.h"

#include <QEvent>
#include <QHeaderView>
#include <QListView>
#include <QMouseEvent>
#include <QTreeView>
#include <algorithm>

namespace tarvik {

namespace {

// Reports every mouse press on a view's viewport, before the view handles it.
class PressWatcher : public QObject {
 public:
  PressWatcher(QObject* parent, std::function<void(QMouseEvent*)> pressed)
      : QObject(parent), pressed_(std::move(pressed)) {}

 protected:
  // Returning false lets the view still handle the press, so selection, editing and double clicks
  // work as they would without the filter; the callback only observes.
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::MouseButtonPress) {
      pressed_(static_cast<QMouseEvent*>(event));
    }
    return false;
  }

 private:
  std::function<void(QMouseEvent*)> pressed_;
};

// The two views, able to tell whether a name is being edited in them.
template <typename View>
class EditAwareView : public View {
 public:
  using View::View;
  // The view is in EditingState while an editor is open over one of its items.
  bool editing() const { return this->state() == QAbstractItemView::EditingState; }
};

}  // namespace

EntryListView::EntryListView(QWidget* parent)
    : QStackedWidget(parent),
      details_(new EditAwareView<QTreeView>(this)),
      icons_(new EditAwareView<QListView>(this)) {
  details_->setObjectName(QStringLiteral("entryDetails"));
  icons_->setObjectName(QStringLiteral("entryIcons"));
  details_->setRootIsDecorated(false);
  details_->setUniformRowHeights(true);
  details_->setAllColumnsShowFocus(true);
  details_->setItemsExpandable(false);
  details_->header()->setStretchLastSection(false);
  details_->header()->setSectionsMovable(false);
  icons_->setUniformItemSizes(true);
  icons_->setResizeMode(QListView::Adjust);
  icons_->setIconSize(QSize(16, 16));
  for (QAbstractItemView* view :
       {static_cast<QAbstractItemView*>(details_), static_cast<QAbstractItemView*>(icons_)}) {
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    // An editor opens on a click on an already selected item or on the platform's edit key, never
    // on a double click, which stays free for row_activated.
    view->setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
    view->setContextMenuPolicy(Qt::NoContextMenu);
    connect_view(view);
  }
  addWidget(details_);
  addWidget(icons_);
  setCurrentWidget(details_);
}

void EntryListView::connect_view(QAbstractItemView* view) {
  // The watcher is parented to this widget, so it lives as long as the list. A right press on a
  // row marks that row before the menu is asked for, so the menu acts on it; a press on empty
  // space keeps the old mark.
  view->viewport()->installEventFilter(new PressWatcher(this, [this](QMouseEvent* event) {
    emit clicked();
    if (event->button() == Qt::RightButton) {
      const QModelIndex at = current_view()->indexAt(event->position().toPoint());
      if (at.isValid()) {
        mark_row(at.row());
      }
      emit context_menu_wanted(event->globalPosition().toPoint());
    }
  }));
  connect(view, &QAbstractItemView::doubleClicked, this,
          [this](const QModelIndex& index) { emit row_activated(index.row()); });
}

void EntryListView::set_model(QAbstractItemModel* model) {
  // setModel gives each view a new selection model, so this must come before the sharing below, or
  // the shared one would be replaced.
  details_->setModel(model);
  icons_->setModel(model);
  // One selection for both views, so switching views keeps what the user selected.
  QItemSelectionModel* old = icons_->selectionModel();
  // The list view drops its own selection model for the tree view's; the old one is deleted
  // because no view uses it any more.
  icons_->setSelectionModel(details_->selectionModel());
  delete old;
}

void EntryListView::set_column_widths(const QList<int>& widths) {
  for (int column = 0; column < widths.size(); ++column) {
    details_->setColumnWidth(column, widths[column]);
  }
}

void EntryListView::set_mode(Mode mode) {
  mode_ = mode;
  if (mode == Mode::Details) {
    setCurrentWidget(details_);
    return;
  }
  // Icons: small icons arranged in rows; List: entries down in columns.
  icons_->setViewMode(QListView::ListMode);
  // Icons: items run left to right in a fixed 150 by 22 grid and wrap into the next row. List:
  // items run top to bottom with 1 pixel spacing and wrap into a new column, each sized by its
  // content.
  icons_->setFlow(mode == Mode::Icons ? QListView::LeftToRight : QListView::TopToBottom);
  icons_->setWrapping(true);
  icons_->setMovement(QListView::Static);
  icons_->setGridSize(mode == Mode::Icons ? QSize(150, 22) : QSize());
  icons_->setSpacing(mode == Mode::Icons ? 0 : 1);
  setCurrentWidget(icons_);
}

QAbstractItemView* EntryListView::current_view() const {
  return mode_ == Mode::Details ? static_cast<QAbstractItemView*>(details_)
                                : static_cast<QAbstractItemView*>(icons_);
}

int EntryListView::marked_row() const {
  // Before any model is set there is no selection model, and the result is -1.
  const QModelIndex current = details_->selectionModel() != nullptr
                                  ? details_->selectionModel()->currentIndex()
                                  : QModelIndex();
  return current.isValid() ? current.row() : -1;
}

QList<int> EntryListView::selected_rows() const {
  QList<int> rows;
  if (details_->selectionModel() == nullptr) {
    return rows;
  }
  for (const QModelIndex& index : details_->selectionModel()->selectedRows()) {
    rows.push_back(index.row());
  }
  // selectedRows returns one index per fully selected row in the order of selection; sorting gives
  // ascending rows, so ctrl-clicking rows 5 and then 2 yields {2, 5}.
  std::sort(rows.begin(), rows.end());
  return rows;
}

void EntryListView::mark_row(int row) {
  QAbstractItemModel* model = details_->model();
  if (model == nullptr || row < 0 || row >= model->rowCount()) {
    return;
  }
  // ClearAndSelect with Rows replaces the whole selection by this row and makes it current, so
  // marked_row returns it right after; in the list view the mark shows too, since the selection is
  // shared.
  details_->selectionModel()->setCurrentIndex(
      model->index(row, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

bool EntryListView::renaming() const {
  // Either view can hold an open editor, so both are asked; the casts hold because the constructor
  // made exactly these types.
  return static_cast<EditAwareView<QTreeView>*>(details_)->editing() ||
         static_cast<EditAwareView<QListView>*>(icons_)->editing();
}

void EntryListView::begin_rename() {
  const int row = marked_row();
  if (row >= 0) {
    // Opens an editor on the name column of the marked row in the visible view; the model's flags
    // decide whether one really opens.
    current_view()->edit(details_->model()->index(row, 0));
  }
}

}  // namespace tarvik
