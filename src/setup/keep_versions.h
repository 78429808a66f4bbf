// The editor's "Versions" page: which versions of the set its backups keep (the retention
// policy of the set's options file). The page shows the policy of the set loaded, or the
// default for a new set; saving the set writes it beside the set file. A policy the user did
// not touch is written back as it was: the default stays "no policy of its own" (so a later
// default applies), and a damaged one stays for the user to mend rather than be replaced.
#pragma once

#include <QWidget>
#include <optional>
#include <string>

#include "app/core/retention.h"
#include "app/core/set_options.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QSpinBox;

namespace kolvane {

class TKeepVersionsPage : public QWidget {
  Q_OBJECT
 public:
  explicit TKeepVersionsPage(QWidget* parent);

  // Shows the policy of the options read beside a set file (the default when it has none).
  void ShowPolicyOf(const TSetOptions& options);
  // Shows the default, as for a new set.
  void ShowDefault();
  // The set's policy (or its options file) cannot be read: says why, and keeps it as it is.
  void ShowDamaged(const std::string& why);
  // The policy the fields show.
  TRetentionPolicy Policy() const;
  // Whether the fields keep something besides the newest version (what saving needs).
  bool Valid() const { return !KeepsOnlyNewest(Policy()); }
  // Puts the policy into the options of the set being saved (see the header's rule).
  // `sameSet`: the options are those of the set the page was loaded from.
  void StoreInto(TSetOptions& options, bool sameSet) const;

  QCheckBox* KeepAll;
  QSpinBox* KeepWithin;
  QSpinBox* KeepDaily;
  QSpinBox* KeepWeekly;
  QSpinBox* KeepMonthly;
  QSpinBox* KeepYearly;
  QSpinBox* KeepLast;
  QPushButton* BtnKeepDefault;
  QLabel* LabelKeep;  // the policy in words

 private:
  enum class TState { Default, Own, Damaged };
  void Fill(const TRetentionPolicy& policy);
  void Edited();
  void ShowText();

  TState state_ = TState::Default;
  std::string damage_;  // why the loaded policy could not be read
  bool filling_ = false;
};

}  // namespace kolvane
