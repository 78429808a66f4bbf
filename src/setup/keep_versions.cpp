/*
 * Builds the form on which a user says how many versions of a backup set to keep, and moves a
 * retention policy between that form and the set's options. A three-way state tells whether the
 * fields show the default, a policy of the set's own, or the default in place of one that could
 * not be read. Loading goes through Fill, which does not count as an edit, while a change by the
 * user goes through Edited, which makes the policy the set's own. Storing goes by that state and
 * not by comparing numbers, so whatever changes the fields must also leave the state right.
 */
#include "setup/keep_versions.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace kolvane {

namespace {

QSpinBox* MakeCount(QWidget* parent, const char* name, const char* suffix) {
  auto* box = new QSpinBox(parent);
  box->setObjectName(QString::fromLatin1(name));
  // QSpinBox clamps what setValue is given to this range, so Policy() reads back no count below 0
  // or above kMaxKeepCount.
  box->setRange(0, kMaxKeepCount);
  box->setSuffix(QString::fromLatin1(suffix));
  // The width comes from one sample text plus 40 pixels, so it does not depend on the box's own
  // suffix.
  box->setMinimumWidth(box->fontMetrics().horizontalAdvance(QStringLiteral("36500 months")) + 40);
  return box;
}

}  // namespace

TKeepVersionsPage::TKeepVersionsPage(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("KeepVersionsPage"));
  auto* outer = new QVBoxLayout(this);
  auto* group = new QGroupBox(QStringLiteral("Keep Versions"), this);
  group->setObjectName(QStringLiteral("GroupKeep"));
  outer->addWidget(group);
  auto* form = new QFormLayout(group);
  KeepAll = new QCheckBox(QStringLiteral("Keep every version"), group);
  KeepAll->setObjectName(QStringLiteral("KeepAll"));
  form->addRow(KeepAll);
  KeepWithin = MakeCount(group, "KeepWithin", " days");
  form->addRow(QStringLiteral("Every version of the last:"), KeepWithin);
  KeepDaily = MakeCount(group, "KeepDaily", " days");
  form->addRow(QStringLiteral("The newest of each of the last:"), KeepDaily);
  KeepWeekly = MakeCount(group, "KeepWeekly", " weeks");
  form->addRow(QString(), KeepWeekly);
  KeepMonthly = MakeCount(group, "KeepMonthly", " months");
  form->addRow(QString(), KeepMonthly);
  KeepYearly = MakeCount(group, "KeepYearly", " years");
  form->addRow(QString(), KeepYearly);
  KeepLast = MakeCount(group, "KeepLast", " versions");
  form->addRow(QStringLiteral("The newest:"), KeepLast);
  BtnKeepDefault = new QPushButton(QStringLiteral("Default"), group);
  BtnKeepDefault->setObjectName(QStringLiteral("BtnKeepDefault"));
  BtnKeepDefault->setToolTip(QStringLiteral("keep versions as a new set does"));
  BtnKeepDefault->setAutoDefault(false);
  auto* row = new QHBoxLayout;
  row->addWidget(BtnKeepDefault);
  row->addStretch();
  form->addRow(row);
  LabelKeep = new QLabel(group);
  LabelKeep->setObjectName(QStringLiteral("LabelKeep"));
  LabelKeep->setTextFormat(Qt::PlainText);
  LabelKeep->setWordWrap(true);
  form->addRow(LabelKeep);
  auto* note = new QLabel(QStringLiteral("The newest version is always kept. Backups to a fixed or network folder "
                                         "keep versions; those that span disks or write blocks keep one archive."),
                          group);
  note->setObjectName(QStringLiteral("LabelKeepNote"));
  note->setWordWrap(true);
  form->addRow(note);
  outer->addStretch();

  for (QSpinBox* box : {KeepWithin, KeepDaily, KeepWeekly, KeepMonthly, KeepYearly, KeepLast})
    connect(box, &QSpinBox::valueChanged, this, [this] { Edited(); });
  connect(KeepAll, &QCheckBox::toggled, this, [this] { Edited(); });
  // Fill keeps Edited from running, so the state is set by hand. Saving after this click stores no
  // policy of the set's own, even where a damaged one was loaded.
  connect(BtnKeepDefault, &QPushButton::clicked, this, [this] {
    Fill(DefaultRetentionPolicy());
    state_ = TState::Default;
    ShowText();
  });
  // Comes last because Fill and ShowText use every field and the label made above.
  ShowDefault();
}

void TKeepVersionsPage::Fill(const TRetentionPolicy& policy) {
  // setChecked and setValue emit their signals at once when a value changes, and Edited returns
  // early while this flag is set. Without it, merely loading a set would turn its state to Own.
  filling_ = true;
  KeepAll->setChecked(policy.KeepAll);
  KeepWithin->setValue(policy.WithinDays);
  KeepDaily->setValue(policy.Daily);
  KeepWeekly->setValue(policy.Weekly);
  KeepMonthly->setValue(policy.Monthly);
  KeepYearly->setValue(policy.Yearly);
  KeepLast->setValue(policy.Last);
  filling_ = false;
  // Edited, which otherwise greys the counts, was held off during the fill, so it is done here.
  for (QSpinBox* box : {KeepWithin, KeepDaily, KeepWeekly, KeepMonthly, KeepYearly, KeepLast})
    box->setEnabled(!policy.KeepAll);
}

void TKeepVersionsPage::ShowDefault() {
  Fill(DefaultRetentionPolicy());
  state_ = TState::Default;
  damage_.clear();
  ShowText();
}

void TKeepVersionsPage::ShowPolicyOf(const TSetOptions& options) {
  damage_.clear();
  try {
    Fill(RetentionPolicyOf(options));
    state_ = HasOwnRetentionPolicy(options) ? TState::Own : TState::Default;
  } catch (const std::exception& e) {
    // ShowDamaged refills the fields and sets state and text itself, so nothing of a load broken
    // off half-way stays on the page and the ShowText below is skipped.
    ShowDamaged(e.what());
    return;
  }
  ShowText();
}

void TKeepVersionsPage::ShowDamaged(const std::string& why) {
  // The fields need some usable content, so from here Policy() and Valid() speak of the default,
  // not of the set's unreadable policy. Only the state tells the two apart.
  Fill(DefaultRetentionPolicy());
  state_ = TState::Damaged;
  damage_ = why;
  ShowText();
}

TRetentionPolicy TKeepVersionsPage::Policy() const {
  TRetentionPolicy p;
  p.KeepAll = KeepAll->isChecked();
  // With the box ticked the counts stay as a new TRetentionPolicy has them; numbers still standing
  // in the greyed fields are not passed on.
  if (p.KeepAll) return p;
  p.WithinDays = KeepWithin->value();
  p.Daily = KeepDaily->value();
  p.Weekly = KeepWeekly->value();
  p.Monthly = KeepMonthly->value();
  p.Yearly = KeepYearly->value();
  p.Last = KeepLast->value();
  return p;
}

void TKeepVersionsPage::StoreInto(TSetOptions& options, bool sameSet) const {
  // The state decides, not the numbers: a count raised from 7 to 8 and put back to 7 is stored as
  // the set's own policy, even if it equals the default.
  switch (state_) {
    case TState::Default: StoreRetentionPolicy(options, std::nullopt); break;
    case TState::Own: StoreRetentionPolicy(options, Policy()); break;
    case TState::Damaged:
      // Left for the user to mend in the set it came from; another set gets the default.
      if (!sameSet) StoreRetentionPolicy(options, std::nullopt);
      break;
  }
}

void TKeepVersionsPage::Edited() {
  if (filling_) return;
  // The first edit also ends the Damaged state, so the next save replaces the unreadable policy
  // with what the fields show, including the default counts the user left alone.
  state_ = TState::Own;
  damage_.clear();
  for (QSpinBox* box : {KeepWithin, KeepDaily, KeepWeekly, KeepMonthly, KeepYearly, KeepLast})
    box->setEnabled(!KeepAll->isChecked());
  ShowText();
}

void TKeepVersionsPage::ShowText() {
  if (state_ == TState::Damaged) {
    LabelKeep->setText(QString::fromStdString("The set's policy cannot be read (" + damage_ +
                                              "); it is kept as it is until it is changed here."));
    return;
  }
  const TRetentionPolicy p = Policy();
  // The same test as in Valid(), so outside the Damaged state this warning shows just when Valid()
  // is false.
  if (KeepsOnlyNewest(p)) {
    LabelKeep->setText(
        QStringLiteral("Kept: nothing but the newest version. Set a count above 0 (the newest: "
                       "1 version, if that is meant)."));
    return;
  }
  LabelKeep->setText(QString::fromStdString("Kept: " + DescribeRetentionPolicy(p) +
                                            (state_ == TState::Default ? " (the default)." : ".")));
}

}  // namespace kolvane
