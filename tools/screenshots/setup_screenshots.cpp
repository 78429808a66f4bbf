/*
 * Drives one live editor form through its states by clicking its own buttons and lists, saving a
 * PNG after each. The steps share that form, so their order matters: a picture shows what earlier
 * clicks left behind.
 */
#include "screenshots/setup_screenshots.h"

#include <QApplication>
#include <QGroupBox>
#include <QPixmap>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>

#include "ui/list_box.h"
#include "screenshots/screenshots.h"
#include "ui/drop_calendar.h"
#include "setup/form_setup.h"

namespace kolvane {

void TakeSetupScreenshots(QWidget* owner, const QString& folder) {
  TFormSetup setup(owner, [] {});
  setup.show();
  // A few files chosen, as a user would have them.
  for (int row = 0; row < std::min(2, setup.FileListBox1->count()); ++row) setup.FileListBox1->ClickItem(row);
  // Lets pending layout and paint events run, so the picture shows the new selection.
  QApplication::processEvents();
  WindowPicture(setup).save(folder + QStringLiteral("/setup-1-save.png"));

  setup.BtnScreen->click();
  setup.BtnFind->click();
  QApplication::processEvents();
  WindowPicture(setup).save(folder + QStringLiteral("/setup-1-screen-by-date.png"));
  {
    TDropCalendar calendar(setup.EditDate);
    calendar.Grid->SetDate(setup.ScanDate);
    calendar.DropBelow(setup.EditDate);
    calendar.show();
    // With screen capture on, passing the form too makes the picture cover both windows; otherwise
    // only the calendar's own drawing is saved.
    WindowPicture(calendar, &setup).save(folder + QStringLiteral("/setup-calendar.png"));
    calendar.close();
  }
  setup.BtnClose->click();

  setup.PageControl1->setCurrentIndex(1);
  // Picks the last row, e.g. row 4 of 5; an empty list would give -1, hence the check.
  if (setup.ListBox1->count() > 0) setup.ListBox1->ClickItem(setup.ListBox1->count() - 1);
  QApplication::processEvents();
  WindowPicture(setup).save(folder + QStringLiteral("/setup-2-desktop.png"));
  setup.PageControl1->setCurrentIndex(2);
  QApplication::processEvents();
  WindowPicture(setup).save(folder + QStringLiteral("/setup-3-start-menu.png"));
  setup.close();
}

}  // namespace kolvane
