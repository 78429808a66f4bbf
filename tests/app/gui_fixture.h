// The fixture of the window tests: one application object for the test program, a fresh
// sandbox, the scripted dialog service installed, and a United States English locale so
// that dates and thousands separators read the same on every machine.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLocale>
#include <QRect>
#include <memory>

#include "ui/application.h"
#include "app/scripted_dialogs.h"
#include "support/sandbox.h"

namespace kolvane::testing {

// The application object lives from the first test to the end of the test program, and is
// destroyed before the toolkit's own statics are.
class TQtTestEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { App(); }
  void TearDown() override { Instance().reset(); }
  static TKolvaneApplication& App() {
    if (!Instance()) {
      static int argc = 1;
      static char name[] = "kolvane-test";
      static char* argv[] = {name, nullptr};
      Instance() = std::make_unique<TKolvaneApplication>(argc, argv);
    }
    return *Instance();
  }

 private:
  static std::unique_ptr<TKolvaneApplication>& Instance() {
    static std::unique_ptr<TKolvaneApplication> app;
    return app;
  }
};

inline ::testing::Environment* const kQtTestEnvironment = ::testing::AddGlobalTestEnvironment(new TQtTestEnvironment);

inline TKolvaneApplication& App() { return TQtTestEnvironment::App(); }

class GuiSandbox : public Sandbox {
 protected:
  void SetUp() override {
    Sandbox::SetUp();
    App();
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    scoped_ = std::make_unique<TScopedDialogService>(&Dialogs);
  }
  void TearDown() override {
    scoped_.reset();
    Sandbox::TearDown();
  }
  TScriptedDialogService Dialogs;

 private:
  std::unique_ptr<TScopedDialogService> scoped_;
};

// One control of a window's layout as the layout tests expect it.
struct ControlRow {
  const char* Name;
  const char* Parent;
  QRect Place;  // empty width: only the top-left is fixed
  const char* Text;
  const char* Hint;
};

// The caption a control shows: a button's or a label's text, a group box's title; else empty.
inline QString ControlCaption(QWidget* w) {
  if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text();
  if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
  if (auto* g = qobject_cast<QGroupBox*>(w)) return g->title();
  return QString();
}

}  // namespace kolvane::testing
