/*
 * Drives the program's own windows through a fixed series of states and saves a PNG of each into
 * one folder. TakeScreenshots is the entry point: it shows a window, passes it to WindowPicture,
 * which lets pending events run before copying the pixels, and saves the result. The dialogs built
 * here are opened with show(), which returns at once, so no modal loop holds up the run. The main
 * form is shared by all the steps, and the folder, page and row set by one step carry over to the
 * next. The setup editor comes first because it depends on the current directory, and closing the
 * form comes last.
 */
#include "screenshots/screenshots.h"

#include <QApplication>
#include <algorithm>
#include <QDir>
#include <QInputDialog>
#include <QLineEdit>
#include <QScreen>
#include <QThread>
#include <QPixmap>
#include <QTabWidget>

#include "app/core/history.h"
#include "app/core/operations.h"
#include "app/form_about.h"
#include "app/form_main.h"
#include "app/form_view.h"
#include "ui/help_window.h"
#include "ui/qt_dialog_service.h"
#include "ui/list_box.h"
#include "screenshots/pages_screenshots.h"
#include "platform/paths.h"
#include "screenshots/setup_screenshots.h"

namespace kolvane {
namespace {

// The message boxes whose sizes matter: long captions, deep paths, several lines.
std::vector<TMessageRequest> SampleBoxes() {
  const std::string deep = "C:\\tmp\\Users\\tester\\Documents\\Finance\\Quarterly reports\\2026\\report.doc";
  // Captions and DefaultButton are left at their defaults; the two boxes that need others set them
  // afterwards. A topic of 0 makes TakeScreenshots skip the help picture.
  auto box = [](std::string text, std::string title, TMsgDlgType kind, TMsgDlgButtons buttons, int topic = 0) {
    TMessageRequest r;
    r.Text = std::move(text);
    r.Title = std::move(title);
    r.Kind = kind;
    r.Buttons = buttons;
    r.HelpTopic = topic;
    return r;
  };
  TMessageRequest overwrite = box(OverwriteQuestion(platform::ShownPath(deep)) +
                                      "\n\nThe file there: 12,345 bytes, 1/2/27 10:00 AM (newer)"
                                      "\nThe backup's copy: 12,001 bytes, 12/30/26 9:00 AM",
                                  kOverwriteCaption, TMsgDlgType::mtConfirmation,
                                  mbYes | mbNo | mbCancel | mbAll | mbHelp, 57);
  overwrite.Captions = {{mbYes, "&Replace"}, {mbNo, "&Keep"}, {mbAll, "Replace &All"}, {mbCancel, "Keep A&ll"}};
  overwrite.DefaultButton = mbNo;
  TMessageRequest unsaved = box("The selected files are not saved as a backup set. Close the editor without saving them?",
                                "Kolvane Setup", TMsgDlgType::mtConfirmation, mbYes | mbNo);
  unsaved.Captions = {{mbYes, "&Close Without Saving"}, {mbNo, "&Keep Editing"}};
  unsaved.DefaultButton = mbNo;
  // The order fixes the file names: overwrite becomes message-1.png and the unzip count
  // message-6.png.
  return {
      overwrite,
      unsaved,
      box("Please place last disk of multi-disk backup in Drive A:, and try again.", "Unable to test, last disk required.",
          TMsgDlgType::mtError, mbOK),
      box(deep + " failed.", kApplicationTitle, TMsgDlgType::mtCustom, mbOK),
      box("User Aborted Operation.", kApplicationTitle, TMsgDlgType::mtError, mbOK),
      box("3 file(s) unzipped.", kApplicationTitle, TMsgDlgType::mtCustom, mbOK),
  };
}

void Settle() {
  // A window manager maps and frames a window a moment after it is shown.
  for (int i = 0; i < 6; ++i) {
    QApplication::processEvents();
    // The window manager is a separate process and needs real time, not just event handling: six
    // rounds sleep about 360 ms in total. A widget's own drawing needs no such wait.
    if (qEnvironmentVariableIsSet("KOLVANE_SCREENSHOTS_SCREEN")) QThread::msleep(60);
  }
}

}  // namespace

QPixmap WindowPicture(QWidget& window, QWidget* other) {
  Settle();
  // grab() renders the widget without its frame, and `other` plays no part in that case.
  if (!qEnvironmentVariableIsSet("KOLVANE_SCREENSHOTS_SCREEN") || !window.screen()) return window.grab();
  QRect area = window.frameGeometry();
  // united() gives the bounding rectangle, so the screen between the windows is included: frames
  // spanning x 100 to 500 and 600 to 900 give one picture from 100 to 900.
  if (other) area = area.united(other->frameGeometry());
  // Parts of a frame beyond the screen's edge are cut off.
  area = area.intersected(window.screen()->geometry());
  return window.screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
}

QPalette DarkFusionPalette() {
  QPalette p;
  const QColor window(53, 53, 53), base(42, 42, 42), text(Qt::white), link(42, 130, 218);
  // Without a colour group, setColor sets the role for the active, inactive and disabled groups
  // alike.
  p.setColor(QPalette::Window, window);
  p.setColor(QPalette::WindowText, text);
  p.setColor(QPalette::Base, base);
  p.setColor(QPalette::AlternateBase, window);
  p.setColor(QPalette::ToolTipBase, QColor(25, 25, 25));
  p.setColor(QPalette::ToolTipText, text);
  p.setColor(QPalette::Text, text);
  p.setColor(QPalette::Button, window);
  p.setColor(QPalette::ButtonText, text);
  p.setColor(QPalette::BrightText, Qt::red);
  p.setColor(QPalette::Link, link);
  p.setColor(QPalette::Highlight, link);
  p.setColor(QPalette::HighlightedText, Qt::black);
  p.setColor(QPalette::PlaceholderText, QColor(160, 160, 160));
  // Must follow the calls above, which would otherwise overwrite the disabled grey with the normal
  // text colour.
  for (QPalette::ColorRole r : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
    p.setColor(QPalette::Disabled, r, QColor(127, 127, 127));
  return p;
}

void TakeScreenshots(TFormMain& form, const QString& folder) {
  QDir().mkpath(folder);
  // The editor opens on the sample folder, as after "Folders".
  if (platform::SetCurrentDir("C:\\Data")) TakeSetupScreenshots(&form, folder);
  // Runs whether or not the switch to the sample folder succeeded, so the steps below start from
  // the program folder.
  platform::SetCurrentDir(form.ProgramFolder);
  // Listing a set on the "Restore" page may meet a missing archive: its error is not waited for.
  TUnattendedDialogs unattended(form, folder);
  // A first start: an empty set list offers to make a set.
  form.FileListBox1->SetDirectory("C:\\Temp");
  QApplication::processEvents();
  WindowPicture(form).save(folder + QStringLiteral("/main-0-first-start.png"));
  form.FileListBox1->SetDirectory(form.ProgramFolder);
  const char* names[] = {"1-backup", "2-restore", "3-unzip", "4-synchronize"};
  for (int page = 0; page < 4; ++page) {
    form.PageControl1->setCurrentIndex(page);
    // A tab widget signals a change only when the index differs. If page 0 is already current,
    // setCurrentIndex emits nothing, so the handler is called directly.
    if (page == 0 && form.PageControl1->currentIndex() == 0) form.PageControl1Change();
    // The Restore page shows a set whose archive is on the hard disk, the others the first set.
    int row = 0;
    if (page == 1) {
      const std::vector<std::string> sets = form.ListBackupSets->Strings();
      const auto twins = std::find(sets.begin(), sets.end(), "Twins");
      // The distance from the start is the row: with "Docs", "Photos", "Twins" it is 2. Without
      // "Twins" the last row is taken; an empty list gives -1, which the count check below keeps
      // from being clicked.
      row = twins != sets.end() ? static_cast<int>(twins - sets.begin()) : form.ListBackupSets->count() - 1;
    }
    if (form.ListBackupSets->isEnabled() && form.ListBackupSets->count() > 0) form.ListBackupSets->ClickItem(row);
    QApplication::processEvents();
    WindowPicture(form).save(folder + QStringLiteral("/main-%1.png").arg(QString::fromLatin1(names[page])));
  }
  // Maximised, the lists take the room.
  form.PageControl1->setCurrentIndex(TFormMain::pgBackup);
  if (form.ListBackupSets->count() > 0) form.ListBackupSets->ClickItem(0);
  form.showMaximized();
  Settle();
  WindowPicture(form).save(folder + QStringLiteral("/main-5-maximised.png"));
  form.showNormal();
  Settle();
  {
    // The block's end destroys the box, so it cannot cover the windows photographed from the
    // screen later.
    TFormAbout about(&form);
    about.show();
    QApplication::processEvents();
    WindowPicture(about).save(folder + QStringLiteral("/about.png"));
  }
  {
    TFormView view(&form, HistoryFilePath(form.ProgramFolder));
    view.LoadHistory();
    view.show();
    QApplication::processEvents();
    WindowPicture(view).save(folder + QStringLiteral("/history.png"));
  }
  int n = 0;
  for (const TMessageRequest& request : SampleBoxes()) {
    TMessageForm box(&form, request, {});
    box.show();
    // n goes up here, before the help picture reuses it, so message-1.png pairs with
    // message-1-help.png.
    WindowPicture(box).save(folder + QStringLiteral("/message-%1.png").arg(++n));
    if (request.HelpTopic == 0) continue;
    // Help asked for from the box opens beside it.
    try {
      // Being declared after its parent box, the help window is destroyed first. If it throws, the
      // box's own picture is already saved.
      THelpWindow help(&box, form.HelpFile);
      help.ShowTopic(request.HelpTopic);
      help.show();
      WindowPicture(help, &box).save(folder + QStringLiteral("/message-%1-help.png").arg(n));
    } catch (const std::exception&) {
      // no help file beside the program: no picture of it
    }
  }
  {
    // Only the label mentions an archive; none is opened, and the dialog's answer is never read.
    QInputDialog password(&form);
    password.setWindowTitle(QStringLiteral("Password"));
    password.setLabelText(QStringLiteral("Locked.zip\\a.txt is encrypted. Password:"));
    password.setTextEchoMode(QLineEdit::Password);
    password.show();
    WindowPicture(password).save(folder + QStringLiteral("/password.png"));
  }
  try {
    THelpWindow help(&form, form.HelpFile);
    help.ShowTopic(60);
    help.show();
    WindowPicture(help).save(folder + QStringLiteral("/help.png"));
  } catch (const std::exception&) {
    // no help file beside the program: no picture of it
  }
  // Gets the form at normal size on the Backup page, with `unattended` still in force until this
  // function returns.
  TakeOperationScreenshots(form, folder);
  form.close();
}

}  // namespace kolvane
