/*
 * Builds the program's windows one after another, grabs each into a PNG file and finally closes
 * the main window. The dialogs are shown without being run modally, so nothing waits for an
 * answer, and each lives in its own block, so it is gone before the next one is built.
 */
#include "app/screenshots.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QTabWidget>

#include "app/core/history.h"
#include "app/form_about.h"
#include "app/form_main.h"
#include "app/form_view.h"
#include "app/help_window.h"
#include "app/qt_dialog_service.h"
#include "app/list_box.h"
#include "app/pages_screenshots.h"
#include "platform/paths.h"
#include "setup/setup_screenshots.h"

namespace kolvane {

void TakeScreenshots(TFormMain& form, const QString& folder) {
  QDir().mkpath(folder);
  // The editor opens on the sample folder, as after "Folders".
  if (platform::SetCurrentDir("C:\\Data")) TakeSetupScreenshots(&form, folder);
  platform::SetCurrentDir(form.ProgramFolder);
  // Listing a set on the "Restore" page may meet a missing archive: its error is not waited for.
  TUnattendedDialogs unattended(form, folder);
  const char* names[] = {"1-backup", "2-restore", "3-unzip", "4-synchronize"};
  for (int page = 0; page < 4; ++page) {
    form.PageControl1->setCurrentIndex(page);
    // QTabWidget reports only a change of page, so selecting page 0 when it is already current
    // would not run the page's handler; it is called by hand.
    if (page == 0 && form.PageControl1->currentIndex() == 0) form.PageControl1Change();
    // Item 0 exists only in a list that is not empty.
    if (form.ListBackupSets->isEnabled() && form.ListBackupSets->count() > 0) form.ListBackupSets->ClickItem(0);
    // Lets pending layout and paint events run, so that the grab shows the window's settled state.
    QApplication::processEvents();
    form.grab().save(folder + QStringLiteral("/main-%1.png").arg(QString::fromLatin1(names[page])));
  }
  {
    TFormAbout about(&form);
    about.show();
    QApplication::processEvents();
    about.grab().save(folder + QStringLiteral("/about.png"));
  }
  {
    TFormView view(&form, HistoryFilePath(form.ProgramFolder));
    view.LoadHistory();
    view.show();
    QApplication::processEvents();
    view.grab().save(folder + QStringLiteral("/history.png"));
  }
  {
    TMessageRequest request;
    request.Text = "Please confirm.";
    request.Title = "Deleting Backup Set";
    request.Kind = TMsgDlgType::mtConfirmation;
    request.Buttons = mbOK | mbCancel;
    // The empty help callback is enough because this request has no Help button.
    TMessageForm box(&form, request, {});
    box.show();
    QApplication::processEvents();
    box.grab().save(folder + QStringLiteral("/message.png"));
  }
  try {
    THelpWindow help(&form, form.HelpFile);
    // A topic number the file lacks does not throw: the picture then shows the window's "no help
    // topic" message.
    help.ShowTopic(60);
    help.show();
    QApplication::processEvents();
    help.grab().save(folder + QStringLiteral("/help.png"));
  } catch (const std::exception&) {
    // no help file beside the program: no picture of it
  }
  TakeOperationScreenshots(form, folder);
  form.close();
}

}  // namespace kolvane
