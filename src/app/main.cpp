// Kolvane's windows: one running copy, the application object, the main window.
#include <QTimer>

#include "app/application.h"
#include "app/form_main.h"
#include "app/screenshots.h"
#include "platform/files.h"
#include "platform/system.h"

int main(int argc, char** argv) {
  // A second copy leaves at once, silently, before it could read or write any setting.
  kolvane::platform::TSingleInstance guard;
  if (!guard.Acquire("Kolvane") && guard.AlreadyExists()) return 0;

  // Temporary files go with the program when it is ended by a signal; those of a run that
  // was killed outright are removed now.
  kolvane::platform::InstallTempCleanup();
  kolvane::platform::RemoveStaleTempFiles(kolvane::platform::TempFolder());

  kolvane::TKolvaneApplication app(argc, argv);
  // The pictures are also taken in the dark Fusion palette.
  if (qEnvironmentVariable("KOLVANE_SCREENSHOTS_PALETTE") == QLatin1String("dark")) {
    QApplication::setStyle(QStringLiteral("Fusion"));
    QApplication::setPalette(kolvane::DarkFusionPalette());
  }
  kolvane::TFormMain form;
  form.Start();
  // tools/screenshots.sh asks for pictures of the windows through this variable.
  const QString shots = qEnvironmentVariable("KOLVANE_SCREENSHOTS");
  if (!shots.isEmpty())
    QTimer::singleShot(500, &form, [&form, shots] { kolvane::TakeScreenshots(form, shots); });
  return app.exec();
}
