/*
 * Sets the application's identity and adds three things around Qt's event loop: a catch at event
 * delivery, a filter that turns F1 into a help request, and a local socket by which a second start
 * gets the first to show its window. Both ends of the socket derive its path from the same guard
 * name, and the connection alone is the request: the listener never reads the bytes sent.
 */
#include "ui/application.h"

#include <QKeyEvent>
#include <QLocalServer>
#include <QLocalSocket>
#include <QWidget>

#include "app/core/help_file.h"
#include "ui/dialog_service.h"
#include "platform/paths.h"
#include "platform/system.h"

namespace kolvane {

TKolvaneApplication::TKolvaneApplication(int& argc, char** argv) : QApplication(argc, argv) {
  setApplicationName(QString::fromLatin1(kApplicationTitle));
  setOrganizationName(QStringLiteral("QTM"));
  setApplicationVersion(QStringLiteral("1.5"));
}

// Qt does not support exceptions passing through its event loop, so they must stop here; the event
// then counts as not handled.
bool TKolvaneApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& e) {
    // The standard error box: the engine's and the platform's messages name host paths.
    Dialogs().ShowError(nullptr, platform::ShownMessage(e.what()));
  } catch (...) {
    Dialogs().ShowError(nullptr, "Unknown error");
  }
  return false;
}

THelpKeyFilter::THelpKeyFilter(QWidget* window, std::function<int()> topic)
    : QObject(window), window_(window), topic_(std::move(topic)) {
  // Key events go to the focused child, so the filter sits on the application and eventFilter
  // picks out those whose top-level window is this one.
  qApp->installEventFilter(this);
}

bool THelpKeyFilter::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress || !watched->isWidgetType()) return false;
  auto* key = static_cast<QKeyEvent*>(event);
  if (key->key() != Qt::Key_F1 || static_cast<QWidget*>(watched)->window() != window_) return false;
  try {
    Dialogs().Help(platform::HelpFilePath(kHelpFileName), THelpCommand::hcTopic, topic_());
  } catch (const std::exception& e) {
    Dialogs().ShowError(window_, e.what());
  }
  return true;
}

TShowRequests::TShowRequests(const std::string& guardName, std::function<void()> show, QObject* parent)
    : QObject(parent), server_(new QLocalServer(this)), show_(std::move(show)) {
  const QString path = QString::fromStdString(platform::SingleInstanceSocketPath(guardName));
  // On Unix a leftover socket file would make listen fail, so it goes first. The access option,
  // too, must be set before listening.
  QLocalServer::removeServer(path);
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  server_->listen(path);
  connect(server_, &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* client = server_->nextPendingConnection()) {
      // Connected before the disconnect below, which may emit the signal at once; otherwise the
      // client object would stay until the server is destroyed.
      connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
      client->disconnectFromServer();
      if (show_) show_();
    }
  });
}

bool TShowRequests::Listening() const { return server_->isListening(); }

bool AskRunningCopyToShow(const std::string& guardName) {
  QLocalSocket socket;
  socket.connectToServer(QString::fromStdString(platform::SingleInstanceSocketPath(guardName)));
  // Blocks for up to two seconds. True from this function means a connection was made, not that
  // the window has appeared.
  if (!socket.waitForConnected(2000)) return false;
  socket.write("show\n");
  socket.waitForBytesWritten(1000);
  socket.disconnectFromServer();
  return true;
}

}  // namespace kolvane
