// The application object: the title "Kolvane", and the event boundary where an exception
// that a handler let out is caught and shown in the standard error box.
#pragma once

#include <QApplication>
#include <functional>

namespace kolvane {

class TKolvaneApplication : public QApplication {
  Q_OBJECT
 public:
  TKolvaneApplication(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;
};

// Opens the help topic of a window when F1 is pressed anywhere in it.
class THelpKeyFilter : public QObject {
  Q_OBJECT
 public:
  // `topic` reads the window's current help topic each time.
  THelpKeyFilter(QWidget* window, std::function<int()> topic);
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* window_;
  std::function<int()> topic_;
};

}  // namespace kolvane
