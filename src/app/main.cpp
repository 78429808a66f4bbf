// Kolvane's windows: one running copy, the application object, the main window.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include <QCoreApplication>

#include "ui/application.h"
#include "app/form_main.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/system.h"
#include "ui/dialog_service.h"

namespace {

constexpr const char* kUsage =
    "usage: kolvane [--set SET] [--help | --version]\n"
    "Starts the Kolvane backup window (backup sets, restore, unzip, synchronize).\n"
    "  --set SET     open with the backup set SET highlighted\n"
    "For the same work without a window, and for scripts and schedules, see kolvane-cli --help.\n";

// Qt aborts the process when it finds no display; a user who started the program from a
// text console gets this line and exit status 2 instead. QT_QPA_PLATFORM names a platform
// that needs none (offscreen, vnc, ...).
bool HasDisplay() {
  for (const char* v : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
    if (const char* s = std::getenv(v); s && *s) return true;
  return false;
}

int Run(int argc, char** argv) {
  // Answered before anything needs a display or the single-copy lock.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("kolvane %s\n", KOLVANE_VERSION);
      return 0;
    }
  }
  if (!HasDisplay()) {
    std::fputs("kolvane: no graphical display (DISPLAY and WAYLAND_DISPLAY are unset); "
               "kolvane-cli does the same work without a window\n", stderr);
    return 2;
  }

  // A second copy asks the running one to come forward (its backup's result would stay
  // unseen behind other windows) and leaves before it could read or write any setting.
  kolvane::platform::TSingleInstance guard;
  if (!guard.Acquire("Kolvane") && guard.AlreadyExists()) {
    QCoreApplication asking(argc, argv);
    kolvane::AskRunningCopyToShow("Kolvane");
    return 0;
  }

  // Temporary files go with the program when it is ended by a signal; those of a run that
  // was killed outright are removed now.
  kolvane::platform::InstallTempCleanup();
  kolvane::platform::RemoveStaleTempFiles(kolvane::platform::TempFolder());

  std::string set;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--set") == 0) set = argv[i + 1];

  kolvane::TKolvaneApplication app(argc, argv);
  // A drive map with a line that says nothing usable is named, and nothing is done.
  if (const std::string problem = kolvane::platform::DriveMapProblem(); !problem.empty()) {
    std::fprintf(stderr, "kolvane: %s\n", problem.c_str());
    kolvane::Dialogs().ShowError(nullptr, problem);
    return 2;
  }
  kolvane::TFormMain form;
  const kolvane::TShowRequests showRequests("Kolvane", [&form] { form.BringForward(); });
  form.InitialSet = set;
  form.Start();
  return app.exec();
}

}  // namespace

// What escapes the window (its start, its closing) ends the program with the message and
// status 2, never with an abort.
int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kolvane: %s\n", e.what());
  } catch (...) {
    std::fputs("kolvane: an unexpected error ended the program\n", stderr);
  }
  return 2;
}
