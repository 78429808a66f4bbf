// The engine's few boxes, cursors and message pumping go through this interface, so the
// engine runs with a window (the Qt one), without one (answers as cancelled, shows
// nothing), or under a test's script.
#pragma once

#include <string>

namespace kolvane {

enum class TEngineButtons { ebOK, ebOKCancel, ebYesNo };
enum class TEngineAnswer { eaOK, eaCancel, eaYes, eaNo };
enum class TEngineCursor { ecDefault, ecHourGlass };

class TEngineUI {
 public:
  virtual ~TEngineUI() = default;
  // A modal message box; without a window: Cancel for OK/Cancel, No for Yes/No, OK for OK.
  virtual TEngineAnswer MessageBox(const std::string& text, const std::string& caption,
                                   TEngineButtons buttons);
  // Lets pending window messages run (so "Halt" can set the cancel flag).
  virtual void ProcessMessages() {}
  virtual void SetCursor(TEngineCursor) {}
  // The open-file dialog; false when cancelled (always without a window).
  virtual bool OpenFileDialog(const std::string& title, const std::string& filter,
                              const std::string& initialDir, std::string& fileName);
  // The folder selection dialog; false when cancelled (always without a window).
  virtual bool SelectDirectory(const std::string& initialDir, std::string& dir);
};

// The UI that answers as if cancelled and shows nothing; the engine's default.
TEngineUI& NullEngineUI();

}  // namespace kolvane
