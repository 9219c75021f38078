#pragma once

#include <QDialog>
#include <string_view>

#include "port/messages.h"
#include "recovery/filter_table.h"

class QLineEdit;
class QListWidget;
class QPushButton;

namespace tarvik {

inline constexpr std::string_view kTooManyFilters = "      You cannot add more Filters     ";
inline constexpr std::string_view kFilterTooLong = "      Filter too long     ";
inline constexpr std::string_view kBlankFilter = "      You can not add a blank entry.     ";
inline constexpr std::string_view kFilterExists = "      Filter already exists in the list     ";

// Edits the name patterns the file list and the recovery go by. The list box is worked on alone;
// closing the dialog, by Close, the close box or Esc, writes it into the table top to bottom. The
// newest pattern goes on top.
class FileFiltersDialog : public QDialog {
  Q_OBJECT

 public:
  // The longest text the edit field takes.
  static constexpr int kMaxEditLength = 299;

  FileFiltersDialog(FilterTable& filters, Messages& messages, QWidget* parent = nullptr);

  // Both end the dialog the same way: the list box is written into the table.
  void accept() override;
  void reject() override;

 private:
  void add_filter();
  void remove_filter();
  void store_filters();

  FilterTable& filters_;
  Messages& messages_;
  QLineEdit* edit_ = nullptr;
  QListWidget* list_ = nullptr;
  QPushButton* add_ = nullptr;
  QPushButton* remove_ = nullptr;
  QPushButton* close_ = nullptr;
};

}  // namespace tarvik
