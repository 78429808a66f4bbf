// The application object: the title "Kolvane", and the event boundary where an exception
// that a handler let out is caught and shown in the standard error box.
#pragma once

#include <QApplication>
#include <functional>
#include <string>

class QLocalServer;

namespace kolvane {

class TKolvaneApplication : public QApplication {
  Q_OBJECT
 public:
  TKolvaneApplication(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;
};

// The running copy's side of the single-copy guard: a local socket on which a second start
// asks it to show its window (`show` runs then). The guard's holder alone listens, so a socket
// left by a copy that was killed is replaced.
class TShowRequests : public QObject {
  Q_OBJECT
 public:
  TShowRequests(const std::string& guardName, std::function<void()> show, QObject* parent = nullptr);
  bool Listening() const;

 private:
  QLocalServer* server_;
  std::function<void()> show_;
};
// A second start's side: asks the running copy to show itself; false when none answered.
bool AskRunningCopyToShow(const std::string& guardName);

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
