#pragma once

#include <QDialog>

#include "ext2/scan_session.h"

class QRadioButton;

namespace tarvik {

// Asks whether to scan a volume the Normal way or the Extensive way. Each time it opens, Normal is
// selected again: Extensive is slow and is meant to be chosen on purpose, every time.
class ScanModeDialog : public QDialog {
  Q_OBJECT

 public:
  explicit ScanModeDialog(QWidget* parent = nullptr);

  // The mode selected now; after OK, the one the user chose.
  ScanMode chosen_mode() const;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QRadioButton* normal_ = nullptr;
  QRadioButton* extensive_ = nullptr;
};

}  // namespace tarvik
