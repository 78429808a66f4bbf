/*
 * Answers prompts at once without showing anything, declining where there is a choice and leaving
 * the caller's output strings untouched. NullEngineUI hands out one shared TEngineUI, built at its
 * first call.
 */
#include "base/engine_ui.h"

namespace kolvane {

TEngineAnswer TEngineUI::MessageBox(const std::string&, const std::string&, TEngineButtons buttons) {
  switch (buttons) {
    case TEngineButtons::ebOKCancel: return TEngineAnswer::eaCancel;
    case TEngineButtons::ebYesNo: return TEngineAnswer::eaNo;
    case TEngineButtons::ebOK: break;
  }
  return TEngineAnswer::eaOK;
}

bool TEngineUI::OpenFileDialog(const std::string&, const std::string&, const std::string&, std::string&) {
  return false;
}

bool TEngineUI::SelectDirectory(const std::string&, std::string&) { return false; }

TEngineUI& NullEngineUI() {
  static TEngineUI ui;
  return ui;
}

}  // namespace kolvane
