// The editor's "Exclude" page: the set's exclude patterns (the "exclude" lines of its options
// file, in the manner of .gitignore), listed, added and removed. Saving the set writes them
// beside the set file when they were edited here or loaded from another set; patterns the page
// never showed (a set saved over one it did not load) are left as they are.
#pragma once

#include <QWidget>
#include <string>
#include <vector>

#include "app/core/set_options.h"

class QLineEdit;
class QListWidget;
class QPushButton;

namespace kolvane {

class TExcludePage : public QWidget {
  Q_OBJECT
 public:
  explicit TExcludePage(QWidget* parent);

  // Shows the patterns of the options read beside a set file.
  void ShowPatternsOf(const TSetOptions& options);
  void ShowPatterns(const std::vector<std::string>& patterns);
  std::vector<std::string> Patterns() const;
  // Puts the patterns into the options of the set being saved (see the header's rule).
  // `sameSet`: the options are those of the set the page was loaded from.
  void StoreInto(TSetOptions& options, bool sameSet) const;

  QListWidget* ListExclude;
  QLineEdit* EditExclude;
  QPushButton* BtnExcludeAdd;
  QPushButton* BtnExcludeRemove;

 private:
  void BtnExcludeAddClick();
  void BtnExcludeRemoveClick();

  bool loaded_ = false;  // the patterns shown are a set's
  bool edited_ = false;  // changed here since they were shown
};

}  // namespace kolvane
