#pragma once

#include <QDialog>

#include "recovery/settings.h"

class QComboBox;
class QRadioButton;

namespace tarvik {

// The recovery settings: sectors read at a time, what to do with a file that already exists in the
// destination, and how often to retry a bad sector. Opens on the values in `settings`; OK writes
// all three back, Cancel none.
class RecoverySettingsDialog : public QDialog {
  Q_OBJECT

 public:
  explicit RecoverySettingsDialog(RecoverySettings& settings, QWidget* parent = nullptr);

  void accept() override;

 private:
  RecoverySettings& settings_;
  QComboBox* sectors_ = nullptr;
  QComboBox* retries_ = nullptr;
  QRadioButton* rename_ = nullptr;
  QRadioButton* overwrite_ = nullptr;
  QRadioButton* skip_ = nullptr;
};

}  // namespace tarvik
