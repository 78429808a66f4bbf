// The schedule of a backup set, chosen in the window: off, daily, weekly, or every day at a
// time. It is written as kolvane-cli schedule writes it (a systemd user timer).
#pragma once

#include <QDialog>
#include <string>

class QRadioButton;
class QTimeEdit;

namespace kolvane {

class TFormSchedule : public QDialog {
  Q_OBJECT
 public:
  // `when` is the set's schedule now: "" (off), "daily", "weekly" or "HH:MM".
  TFormSchedule(QWidget* owner, const std::string& setName, const std::string& when);
  // The choice: "" (off), "daily", "weekly" or "HH:MM".
  std::string When() const;
  void SetWhen(const std::string& when);

  QRadioButton* RadioOff;
  QRadioButton* RadioDaily;
  QRadioButton* RadioWeekly;
  QRadioButton* RadioAt;
  QTimeEdit* TimeAt;
};

}  // namespace kolvane
