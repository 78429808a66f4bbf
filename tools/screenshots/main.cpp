// kolvane-screenshots: starts the main window as kolvane does, opens every window and
// dialog in turn, saves a picture of each into the folder it is given, and quits. It is a
// tool of the developers (tools/screenshots.sh), not part of the installed program.
#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <exception>

#include "app/form_main.h"
#include "platform/files.h"
#include "screenshots/screenshots.h"
#include "ui/application.h"

namespace {

int Run(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: kolvane-screenshots OUT_DIR   (tools/screenshots.sh sets up the sandbox)\n", stderr);
    return 2;
  }
  kolvane::platform::InstallTempCleanup();
  kolvane::TKolvaneApplication app(argc, argv);
  // The pictures are also taken in the dark Fusion palette.
  if (qEnvironmentVariable("KOLVANE_SCREENSHOTS_PALETTE") == QLatin1String("dark")) {
    QApplication::setStyle(QStringLiteral("Fusion"));
    QApplication::setPalette(kolvane::DarkFusionPalette());
  }
  kolvane::TFormMain form;
  form.Start();
  const QString folder = QString::fromLocal8Bit(argv[1]);
  QTimer::singleShot(500, &form, [&form, folder] { kolvane::TakeScreenshots(form, folder); });
  return app.exec();
}

}  // namespace

// What escapes ends the tool with the message and status 2, never with an abort.
int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kolvane-screenshots: %s\n", e.what());
  } catch (...) {
    std::fputs("kolvane-screenshots: an unexpected error ended the program\n", stderr);
  }
  return 2;
}
