#pragma once

#include <QStackedWidget>

class QAbstractItemModel;
class QAbstractItemView;
class QItemSelectionModel;
class QListView;
class QModelIndex;
class QTreeView;

namespace tarvik {

// The list of the entries of one folder, in one of three views over the same model and the same
// selection: small icons, a list, or details with columns.
class EntryListView : public QStackedWidget {
  Q_OBJECT

 public:
  enum class Mode { Icons, List, Details };

  explicit EntryListView(QWidget* parent = nullptr);

  void set_model(QAbstractItemModel* model);
  void set_mode(Mode mode);
  Mode mode() const { return mode_; }
  // The column widths of the details view, in pixels.
  void set_column_widths(const QList<int>& widths);

  QAbstractItemView* current_view() const;
  QTreeView* details_view() const { return details_; }
  QListView* icon_view() const { return icons_; }
  // The row the keyboard and the last click point at; -1 when none.
  int marked_row() const;
  QList<int> selected_rows() const;
  void mark_row(int row);
  bool renaming() const;
  void begin_rename();

 signals:
  void clicked();                           // any mouse press on the list
  void row_activated(int row);              // double click on a row
  void context_menu_wanted(QPoint global);  // right button

 private:
  void connect_view(QAbstractItemView* view);

  QTreeView* details_;
  QListView* icons_;
  Mode mode_ = Mode::Details;
};

}  // namespace tarvik
