// The engine's boxes, pointer and message pumping in the windows: boxes and dialogs go to
// the dialog service, ProcessMessages lets Qt run its pending events.
#pragma once

#include "base/engine_ui.h"

class QWidget;

namespace kolvane {

class TQtEngineUI : public TEngineUI {
 public:
  explicit TQtEngineUI(QWidget* owner = nullptr) : owner_(owner) {}
  ~TQtEngineUI() override { SetCursor(TEngineCursor::ecDefault); }
  TQtEngineUI(const TQtEngineUI&) = delete;
  TQtEngineUI& operator=(const TQtEngineUI&) = delete;
  TEngineAnswer MessageBox(const std::string& text, const std::string& caption, TEngineButtons buttons) override;
  void ProcessMessages() override;
  void SetCursor(TEngineCursor cursor) override;
  bool OpenFileDialog(const std::string& title, const std::string& filter, const std::string& initialDir,
                      std::string& fileName) override;
  bool SelectDirectory(const std::string& initialDir, std::string& dir) override;

 private:
  QWidget* owner_;
  bool busy_ = false;
};

}  // namespace kolvane
