/*
 * Delivers events inside a catch-all that turns escaped exceptions into error boxes, and answers
 * F1 through an event filter on the application object. The filter sees events before their
 * receivers do and picks out key presses by the top-level window they belong to.
 */
#include "ui/application.h"

#include <QKeyEvent>
#include <QWidget>

#include "app/core/help_file.h"
#include "ui/dialog_service.h"
#include "platform/paths.h"

namespace kolvane {

TKolvaneApplication::TKolvaneApplication(int& argc, char** argv) : QApplication(argc, argv) {
  setApplicationName(QString::fromLatin1(kApplicationTitle));
  setOrganizationName(QStringLiteral("QTM"));
  setApplicationVersion(QStringLiteral("1.5"));
}

bool TKolvaneApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& e) {
    Dialogs().ShowError(nullptr, e.what());
  } catch (...) {
    Dialogs().ShowError(nullptr, "Unknown error");
  }
  // The event counts as not handled, and the event loop that delivered it goes on.
  return false;
}

THelpKeyFilter::THelpKeyFilter(QWidget* window, std::function<int()> topic)
    : QObject(window), window_(window), topic_(std::move(topic)) {
  // Installed on the application because the focused child, not the window, receives the key
  // press. As a child object of the window, the filter is destroyed with it.
  qApp->installEventFilter(this);
}

bool THelpKeyFilter::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress || !watched->isWidgetType()) return false;
  auto* key = static_cast<QKeyEvent*>(event);
  if (key->key() != Qt::Key_F1 || static_cast<QWidget*>(watched)->window() != window_) return false;
  try {
    Dialogs().Help(platform::ProgramFolder() + kHelpFileName, THelpCommand::hcTopic, topic_());
  } catch (const std::exception& e) {
    Dialogs().ShowError(window_, e.what());
  }
  return true;
}

}  // namespace kolvane
