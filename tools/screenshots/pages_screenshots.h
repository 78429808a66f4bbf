// Pictures of the pages at work, for the documentation: a backup over two floppies while it
// runs and its next-disk question, and the overwrite question of a restore.
#pragma once

#include <QString>
#include <memory>

namespace kolvane {

class TDialogService;
class TFormMain;

// While it lives, the window's message boxes are pictured (the next-disk and overwrite
// questions, the closing counts) and answered at once instead of waited for; errors go to
// the standard error stream. So pictures can be taken of operations that ask things.
class TUnattendedDialogs {
 public:
  TUnattendedDialogs(TFormMain& form, const QString& folder);
  ~TUnattendedDialogs();
  TUnattendedDialogs(const TUnattendedDialogs&) = delete;
  TUnattendedDialogs& operator=(const TUnattendedDialogs&) = delete;

 private:
  class TService;
  std::unique_ptr<TService> service_;
  TDialogService* previous_ = nullptr;
};

// Runs a backup of the "Photos" set to A: and a restore of it, saving the pictures into
// `folder` as op-*.png; does nothing when there is no such set.
void TakeOperationScreenshots(TFormMain& form, const QString& folder);

}  // namespace kolvane
