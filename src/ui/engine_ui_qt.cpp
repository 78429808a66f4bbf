/*
 * Translates the engine's questions into dialog service and QApplication calls and maps the
 * results back to engine values. The calls share owner_, passed as the parent of the boxes and
 * dialogs, and busy_, which records whether a wait cursor is now pushed on Qt's override stack.
 */
#include "ui/engine_ui_qt.h"

#include <QApplication>

#include "ui/dialog_service.h"

namespace kolvane {

TEngineAnswer TQtEngineUI::MessageBox(const std::string& text, const std::string& caption, TEngineButtons buttons) {
  TMsgDlgButtons set = mbOK;
  if (buttons == TEngineButtons::ebOKCancel) set = mbOK | mbCancel;
  if (buttons == TEngineButtons::ebYesNo) set = mbYes | mbNo;
  switch (kolvane::MessageBox(owner_, text, caption, TMsgDlgType::mtCustom, set)) {
    case TModalResult::mrOk: return TEngineAnswer::eaOK;
    case TModalResult::mrYes: return TEngineAnswer::eaYes;
    case TModalResult::mrNo: return TEngineAnswer::eaNo;
    default: break;
  }
  // The close box of a Yes/No box means No; of any other box, Cancel.
  return buttons == TEngineButtons::ebYesNo ? TEngineAnswer::eaNo
         : buttons == TEngineButtons::ebOK  ? TEngineAnswer::eaOK
                                            : TEngineAnswer::eaCancel;
}

void TQtEngineUI::ProcessMessages() { QApplication::processEvents(); }

void TQtEngineUI::SetCursor(TEngineCursor cursor) {
  const bool busy = cursor == TEngineCursor::ecHourGlass;
  // Qt stacks override cursors, so a second ecHourGlass must not push again: one ecDefault would
  // pop a single level and leave the wait cursor showing.
  if (busy == busy_) return;
  busy_ = busy;
  if (busy)
    QApplication::setOverrideCursor(Qt::WaitCursor);
  else
    QApplication::restoreOverrideCursor();
}

bool TQtEngineUI::OpenFileDialog(const std::string& title, const std::string& filter, const std::string& initialDir,
                                 std::string& fileName) {
  TFileDialogRequest request;
  request.Title = title;
  request.Filter = filter;
  request.InitialDir = initialDir;
  request.FileName = fileName;
  // fileName seeds the request and is written back on success alone, so a dismissed dialog leaves
  // the caller's value.
  if (!Dialogs().OpenFile(owner_, request)) return false;
  fileName = request.FileName;
  return true;
}

bool TQtEngineUI::SelectDirectory(const std::string& initialDir, std::string& dir) {
  return Dialogs().SelectFolder(owner_, "Select Folder", initialDir, dir);
}

}  // namespace kolvane
