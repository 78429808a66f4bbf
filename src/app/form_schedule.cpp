/*
 * Builds a dialog that turns a schedule string into one of four radio choices and back. The
 * constructor creates the widgets and passes the current string to SetWhen; after the dialog
 * closes, When reads the answer from the widgets, which are the only state. Nothing is saved here,
 * so the caller has to act on the result.
 */
#include "app/form_schedule.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QTime>
#include <QTimeEdit>
#include <QVBoxLayout>

#include "ui/display.h"

namespace kolvane {

TFormSchedule::TFormSchedule(QWidget* owner, const std::string& setName, const std::string& when) : QDialog(owner) {
  setObjectName(QStringLiteral("FormSchedule"));
  setWindowTitle(QStringLiteral("Schedule Backup"));
  auto* layout = new QVBoxLayout(this);
  auto* label = new QLabel(QStr("Back up \"" + setName + "\" by itself:"), this);
  layout->addWidget(label);
  // All four buttons share the dialog as parent, which makes them mutually exclusive even though
  // RadioAt sits in a nested layout.
  RadioOff = new QRadioButton(QStringLiteral("&Off"), this);
  RadioDaily = new QRadioButton(QStringLiteral("&Daily (at midnight, or at the next start)"), this);
  RadioWeekly = new QRadioButton(QStringLiteral("&Weekly (on Mondays)"), this);
  RadioAt = new QRadioButton(QStringLiteral("Every day &at"), this);
  TimeAt = new QTimeEdit(this);
  TimeAt->setDisplayFormat(QStringLiteral("HH:mm"));
  // Stays as the suggested time when the schedule passed in holds none.
  TimeAt->setTime(QTime(2, 30));
  RadioOff->setObjectName(QStringLiteral("RadioOff"));
  RadioDaily->setObjectName(QStringLiteral("RadioDaily"));
  RadioWeekly->setObjectName(QStringLiteral("RadioWeekly"));
  RadioAt->setObjectName(QStringLiteral("RadioAt"));
  TimeAt->setObjectName(QStringLiteral("TimeAt"));
  layout->addWidget(RadioOff);
  layout->addWidget(RadioDaily);
  layout->addWidget(RadioWeekly);
  auto* at = new QHBoxLayout;
  at->addWidget(RadioAt);
  at->addWidget(TimeAt);
  at->addStretch(1);
  layout->addLayout(at);
  auto* note = new QLabel(QStringLiteral("A backup missed while the computer was off runs at the next start."), this);
  note->setWordWrap(true);
  layout->addWidget(note);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // Editing the time selects its radio button, so a typed time is not lost to another choice.
  connect(TimeAt, &QTimeEdit::timeChanged, this, [this] { RadioAt->setChecked(true); });
  layout->addWidget(buttons);
  // Must follow the creation of the radio buttons and the time field, since SetWhen uses them.
  SetWhen(when);
}

void TFormSchedule::SetWhen(const std::string& when) {
  if (when == "daily") {
    RadioDaily->setChecked(true);
  } else if (when == "weekly") {
    RadioWeekly->setChecked(true);
  } else if (when.size() == 5 && when[2] == ':') {
    TimeAt->setTime(QTime::fromString(QString::fromStdString(when), QStringLiteral("HH:mm")));
    // Needed despite the timeChanged handler: "02:30" equals the preset time, so no change is
    // signalled.
    RadioAt->setChecked(true);
  } else {
    // Takes the empty string and any unmatched form, such as "7:30" with its four characters.
    RadioOff->setChecked(true);
  }
}

std::string TFormSchedule::When() const {
  if (RadioDaily->isChecked()) return "daily";
  if (RadioWeekly->isChecked()) return "weekly";
  // Zero-padded, so half past seven gives "07:30", the five-character form SetWhen accepts.
  if (RadioAt->isChecked()) return TimeAt->time().toString(QStringLiteral("HH:mm")).toStdString();
  return "";
}

}  // namespace kolvane
