// The main window: start-up and settings, layout, page changes, the set lists, the menu.
#include "app/form_main.h"

#include <cstdlib>
#include <QAbstractItemView>
#include <QCheckBox>
#include <QFrame>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>

#include "app/core/settings.h"
#include "ui/display.h"
#include "app/form_about.h"
#include "app/gui_fixture.h"
#include "setup/form_setup.h"
#include "ui/help_window.h"
#include "ui/list_box.h"
#include "ui/panel.h"
#include "platform/exception.h"
#include "platform/paths.h"
#include "platform/registry.h"

// Qt's own way into its shortcut map (what QTest's key clicks use), exported by QtGui.
Q_GUI_EXPORT bool qt_sendShortcutOverrideEvent(QObject* o, ulong timestamp, int k, Qt::KeyboardModifiers mods,
                                               const QString& text = QString(), bool autorep = false, ushort count = 1);

namespace kolvane {
namespace {

// Drives the real main window inside a sandbox that stands in for the disk, the registry and the
// dialogs. A test first writes its set files and stored settings, then calls Open, because the
// window reads them during start-up; after that it clicks and types as a user would and looks at
// the controls, the recorded dialogs, the registry and the files. Answers to message boxes are
// queued in Dialogs before the click that raises the box. Large tables hold the expected layout
// and fonts, and the closing tests cover the About box, the help window and exceptions thrown in
// event handlers.
class FormMainTest : public testing::GuiSandbox {
 protected:
  std::unique_ptr<TFormMain> Open() {
    auto form = std::make_unique<TFormMain>();
    // Replaced before Start, so a homepage command adds to Opened and starts no browser.
    form->OpenUrl = [this](const std::string& url) { Opened.push_back(url); };
    form->Start();
    // Activation finishes in the event loop, not in Start. The limit of 20 rounds makes a window
    // that never activates fail the check below instead of hanging the run.
    for (int i = 0; i < 20 && !form->Activated(); ++i) QApplication::processEvents();
    EXPECT_TRUE(form->Activated());
    return form;
  }
  // The name includes its extension, .bus for a backup set or .syn for a synch set. Write it
  // before Open, or call Update on FileListBox1 afterwards, for the window to list it.
  void WriteSet(const std::string& name, const std::string& content) { WriteHostFile("C/Kolvane/" + name, content); }
  // Chooses a set as the user does, by its row in the visible list.
  void Choose(TFormMain& form, const std::string& setName) {
    const std::vector<std::string> names = form.ListBackupSets->Strings();
    auto it = std::find(names.begin(), names.end(), setName);
    // A failed ASSERT returns from this helper only; the calling test goes on without a chosen
    // set.
    ASSERT_NE(it, names.end()) << setName;
    form.ListBackupSets->ClickItem(static_cast<int>(it - names.begin()));
  }
  std::string Setting(const char* name) {
    platform::TRegistry reg(platform::RootKey::HKEY_LOCAL_MACHINE);
    // Opened read-only so that looking does not create the key, and "<no key>" keeps a missing key
    // apart from an empty value.
    return reg.OpenKeyReadOnly(kSettingsKey) ? reg.ReadString(name) : "<no key>";
  }
  std::vector<std::string> Opened;
};

TEST_F(FormMainTest, FirstStartUsesDefaultsAndExitStoresTheSettings) {
  auto form = Open();
  EXPECT_EQ(form->windowTitle(), "Kolvane 1.5");
  EXPECT_EQ(form->ClientArea->size(), QSize(632, 416));
  EXPECT_EQ(form->ProgramFolder, "C:\\Kolvane\\");
  EXPECT_EQ(platform::GetCurrentDir(), "C:\\Kolvane");
  EXPECT_EQ(form->pos(), QPoint(0, 0));
  EXPECT_FALSE(form->CheckBox1->isChecked());
  EXPECT_EQ(form->UnzipFolder, "C:\\Temp");
  // The setting holds the drive-letter form, while the panel shows the host's own path for the
  // same folder.
  EXPECT_EQ(form->Pnlzipto->text().toStdString(), HostPath("C/Temp"));  // as the user knows the folder
  EXPECT_EQ(form->FB1.StartFolder, "C:\\Temp");
  EXPECT_EQ(form->HelpContext, 10);
  EXPECT_EQ(form->ActivePage(), TFormMain::pgBackup);
  EXPECT_EQ(Setting("Left"), "<no key>");  // reading created nothing

  form->CheckBox1->setChecked(true);
  // A negative position is stored as 0, so Left becomes "0" while Top keeps its 30.
  form->move(-8, 30);
  form->BtnExit->click();
  EXPECT_FALSE(form->isVisible());
  EXPECT_EQ(Setting("Left"), "0");
  EXPECT_EQ(Setting("Top"), "30");
  EXPECT_EQ(Setting("Overwrite"), "1");
  EXPECT_EQ(Setting("Unzip Folder"), "C:\\Temp");
  ASSERT_EQ(Dialogs.Of("help").size(), 1u);
  EXPECT_EQ(Dialogs.Of("help")[0].HelpCommand, THelpCommand::hcQuit);
}

TEST_F(FormMainTest, StoredSettingsAreReadByTheStorageRules) {
  {
    platform::TRegistry reg(platform::RootKey::HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(reg.OpenKey(kSettingsKey, true));
    // Numbers are stored as text: "0x64" is read as hexadecimal, 100, and "abc" is no number and
    // gives 0. The window must therefore open at (100, 0).
    reg.WriteString("Left", "0x64");
    reg.WriteString("Top", "abc");
    reg.WriteString("Overwrite", "1");
    reg.WriteString("Unzip Folder", "C:\\Program Files\\Data\\Sets\\Unzipped Archives\\Today");
  }
  auto form = Open();
  EXPECT_EQ(form->pos(), QPoint(100, 0));
  EXPECT_TRUE(form->CheckBox1->isChecked());
  // The folder is too long for its panel, so the caption is expected to be the path shortened to
  // at most 260 pixels.
  const std::string fitted = FitPathToWindow(form->UnzipFolder, 260, form->Pnlzipto);
  EXPECT_EQ(form->Pnlzipto->text().toStdString(), fitted);
  EXPECT_LE(DefaultFontTextWidth(fitted), 260);
}

using testing::ControlCaption;
using testing::ControlRow;

// A design colour is kept where it reads on the theme's window colour (the green title does
// not quite on Fusion's light grey); else the theme's own text colour shows.
QColor DesignColourWhereItReads(QWidget* w, const QColor& design) {
  // Text may stand on a window, button or list background, so the design colour has to pass
  // against these three.
  const QColor window = QApplication::palette().color(QPalette::Window);
  const QColor button = QApplication::palette().color(QPalette::Button);
  const QColor base = QApplication::palette().color(QPalette::Base);
  if (ContrastRatio(design, window) >= kMinTextContrast && ContrastRatio(design, button) >= kMinTextContrast &&
      ContrastRatio(design, base) >= kMinTextContrast)
    return design;
  return qobject_cast<QAbstractButton*>(w) ? QApplication::palette().color(QPalette::ButtonText)
                                           : QApplication::palette().color(QPalette::WindowText);
}

TEST_F(FormMainTest, ControlsSitWhereTheLayoutPutsThem) {
  auto form = Open();
  // Kept in a named string because the table below takes its c_str().
  const std::string unzipTo = HostPath("C/Temp");
  // Columns are object name, parent's object name, place within the parent, caption and hint. A
  // width of 0 means that only the position is checked. The places are those before the first page
  // change, so the shared controls such as ListFiles and ProgressBar1 are still on TabSheet1.
  const ControlRow rows[] = {
      {"GroupBox1", "ClientArea", {32, 64, 209, 217}, "Backup Sets", ""},
      {"Image1", "GroupBox1", {24, 32, 33, 33}, "", ""},
      {"FileListBox1", "GroupBox1", {22, 80, 163, 81}, "", ""},
      {"ListBackupSets", "GroupBox1", {22, 76, 163, 88}, "", ""},
      {"BtnDel", "GroupBox1", {89, 174, 30, 30}, "", "delete backup set"},
      {"BtnExit", "ClientArea", {104, 312, 73, 41}, "E&xit", ""},
      {"PageControl1", "ClientArea", {272, 40, 320, 364}, "", ""},
      {"Image2", "TabSheet1", {40, 8, 41, 33}, "", ""},
      {"Image3", "TabSheet1", {40, 8, 41, 33}, "", ""},
      {"Label2", "TabSheet1", {32, 46, 0, 0}, "Backup To:", ""},
      {"Labelbackupto", "TabSheet1", {140, 46, 153, 14}, "", ""},
      {"Label3", "TabSheet1", {16, 80, 280, 14}, " Files To Backup", ""},
      {"ListFiles", "TabSheet1", {16, 104, 280, 113}, "", "click file to temporarily delete file from list"},
      {"CheckBox2", "TabSheet1", {107, 224, 0, 0}, "Select All Files", "Re-selects All Files In Backup Set"},
      {"CheckBox1", "TabSheet1", {107, 244, 0, 0}, "Overwrite", "Overwrites All Files In Backup Set"},
      {"ProgressBar1", "TabSheet1", {88, 262, 137, 17}, "", ""},
      {"BtnOK", "TabSheet1", {65, 296, 80, 26}, "&OK", "Backup Files"},
      {"BtnHalt", "TabSheet1", {167, 296, 80, 26}, "&Halt", "Abort Backup"},
      {"BtnNewDir", "TabSheet2", {208, 16, 65, 25}, "New", "Use New Destination"},
      {"Label1", "TabSheet2", {32, 46, 0, 0}, "Restore From:", ""},
      {"Label5", "TabSheet2", {32, 64, 0, 0}, "Restore To:", ""},
      {"PnlRestoreTo", "TabSheet2", {120, 64, 180, 16}, "Listed", ""},
      {"Label4", "TabSheet2", {6, 80, 300, 14}, "Files To Restore", ""},
      {"CheckBox4", "TabSheet2", {107, 244, 0, 0}, "Overwrite", "Overwrites All Files In Backup Set"},
      {"BtnRestore", "TabSheet2", {33, 296, 80, 26}, "&OK", "Restore Listed Files"},
      {"BtnTest", "TabSheet2", {116, 296, 80, 26}, "&Test", "Test Zipfile Integrity"},
      {"BtnHalt2", "TabSheet2", {199, 296, 80, 26}, "&Halt", "Abort Restoring"},
      {"BtnBrouse", "TabSheet3", {20, 40, 89, 25}, "Unzip From", "Select ZipFile"},
      {"Pnlunzipfrom", "TabSheet3", {20, 76, 273, 25}, "", ""},
      {"BtnUnZipTo", "TabSheet3", {20, 136, 89, 25}, "Unzip To", "Select Destination Folder"},
      {"CheckBox3", "TabSheet3", {144, 140, 0, 0}, "Re-Create Directories", ""},
      {"Pnlzipto", "TabSheet3", {20, 172, 273, 25}, unzipTo.c_str(), ""},
      {"BtnUnzip", "TabSheet3", {65, 296, 80, 26}, "&OK", "Unzip Selected File"},
      {"BtnAbort", "TabSheet3", {167, 296, 80, 26}, "&Halt", "Abort Unzip"},
      {"Label6", "Tabsheet4", {80, 2, 0, 0}, "Primary Computer File Location", ""},
      {"ListS1", "Tabsheet4", {16, 20, 280, 96}, "", ""},
      {"Label7", "Tabsheet4", {40, 122, 232, 14}, "Secondary Computer File Location", ""},
      {"ListS2", "Tabsheet4", {16, 142, 280, 96}, "", ""},
      {"CheckBox5", "Tabsheet4", {120, 244, 0, 0}, "Overwrite", "Overwrites All Files On Secondary Computer"},
      {"BtnChangeDest", "Tabsheet4", {21, 292, 63, 25}, "New", "Select New Secondary Computer Folder"},
      {"BtnSave", "Tabsheet4", {90, 292, 63, 25}, "Save", "Save Secondary Computer File Locations"},
      {"BtnSynch", "Tabsheet4", {160, 292, 63, 25}, "Synch", "Write Files On Secondary Computer"},
      {"btnhalt3", "Tabsheet4", {229, 292, 63, 25}, "Halt", "Abort Operation"},
  };
  for (const ControlRow& r : rows) {
    SCOPED_TRACE(r.Name);
    // Lookup is by object name and minds case: the fourth page really is "Tabsheet4", unlike its
    // three neighbours.
    auto* w = form->findChild<QWidget*>(QString::fromLatin1(r.Name));
    ASSERT_NE(w, nullptr);
    ASSERT_NE(w->parentWidget(), nullptr);
    EXPECT_EQ(w->parentWidget()->objectName().toStdString(), r.Parent);
    EXPECT_EQ(w->pos(), r.Place.topLeft());
    if (r.Place.width() > 0) {
      EXPECT_EQ(w->size(), r.Place.size());
    }
    EXPECT_EQ(w->toolTip().toStdString(), r.Hint);
    const QString text = ControlCaption(w);
    EXPECT_EQ(text.toStdString(), r.Text);
  }
  EXPECT_EQ(form->Panel1->text(), "Kolvane");
  EXPECT_EQ(form->Panel1->geometry(), QRect(0, 0, 632, 33));
  EXPECT_EQ(form->Panel1->font().pixelSize(), 16);
  EXPECT_TRUE(form->Panel1->font().bold());
  // Goes through the helper because green may lack contrast on the theme in use; the blue and navy
  // checks below expect the design colour itself.
  EXPECT_EQ(form->Panel1->palette().color(QPalette::WindowText), DesignColourWhereItReads(form->Panel1, QColor(0, 128, 0)));
  EXPECT_EQ(form->Label2->palette().color(QPalette::WindowText), QColor(0, 0, 255));
  EXPECT_EQ(form->Label2->font().pixelSize(), 13);
  EXPECT_EQ(form->Pnlunzipfrom->palette().color(QPalette::WindowText), QColor(0, 0, 128));
  EXPECT_EQ(form->font().pixelSize(), 11);
  EXPECT_TRUE(form->CheckBox2->isChecked());
  EXPECT_TRUE(form->CheckBox3->isChecked());
  // Asked relative to the form, so the answer concerns the control's own hidden state and its
  // parents up to the form, not whether the window is on screen.
  EXPECT_FALSE(form->FileListBox1->isVisibleTo(form.get()));
  EXPECT_FALSE(form->Image2->isVisibleTo(form.get()));
  EXPECT_FALSE(form->Image3->isVisibleTo(form.get()));
  EXPECT_EQ(form->ProgressBar1->maximum(), 100);
  EXPECT_EQ(form->PageControl1->tabText(3), "Synchronize");
  // The menu and its commands.
  QStringList top;
  for (QAction* a : form->MainMenu1->actions()) top << a->text();
  // As a desktop's programs have them: no command alone in the menu bar, About and the
  // homepage under Help, the usual keys.
  EXPECT_EQ(top, QStringList({"&File", "&Help"}));
  QStringList file;
  // A separator has no caption worth comparing, so it is written as "-" to check the grouping
  // along with the order.
  for (QAction* a : form->File1->actions()) file << (a->isSeparator() ? QStringLiteral("-") : a->text());
  EXPECT_EQ(file, QStringList({"&Setup Backup Sets...", "-", "&Backup History", "&Encrypt Backup Set",
                               "&Schedule Backup...", "-", "E&xit"}));
  QStringList help;
  for (QAction* a : form->Help1->actions()) help << (a->isSeparator() ? QStringLiteral("-") : a->text());
  EXPECT_EQ(help, QStringList({"&Contents", "&Index", "-", "&WWW Homepage", "-", "&About Kolvane"}));
  EXPECT_EQ(form->N1->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
  EXPECT_EQ(form->Setup1->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_N));
  EXPECT_EQ(form->Contents1->shortcut(), QKeySequence(Qt::Key_F1));
}

// Ctrl+Tab and Ctrl+Shift+Tab go round the pages; Ctrl+Q closes the window; Tab starts at
// the set list (it once started on the delete button and reached the list last).
TEST_F(FormMainTest, StandardKeysMoveBetweenPagesAndQuit) {
  auto form = Open();
  // Without an active window there may be no focus widget, and the keys below are sent to that
  // widget.
  form->activateWindow();
  QApplication::processEvents();
  // A key as the window system delivers it: shortcuts first, then the focused control.
  auto press = [&form](int key, Qt::KeyboardModifiers mods) {
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : form.get();
    // True means that a shortcut took the key. Only otherwise does the focused control get a key
    // press, so one key never acts twice.
    if (!qt_sendShortcutOverrideEvent(target, 0, key, mods)) {
      QKeyEvent event(QEvent::KeyPress, key, mods);
      QApplication::sendEvent(target, &event);
    }
    QApplication::processEvents();
  };
  auto nextTabStop = [](QWidget* w) {
    // Follows Qt's focus chain, which is a ring, past controls that Tab would skip: those without
    // tab focus, hidden ones and disabled ones.
    do w = w->nextInFocusChain();
    while (!(w->focusPolicy() & Qt::TabFocus) || !w->isVisibleTo(w->window()) || !w->isEnabled());
    return w;
  };
  EXPECT_EQ(QApplication::focusWidget(), form->ListBackupSets);
  press(Qt::Key_Tab, Qt::ControlModifier);
  EXPECT_EQ(form->ActivePage(), TFormMain::pgRestore);
  // Qt reports Tab with Shift held as Key_Backtab, so sending Key_Tab with Shift would not be the
  // real key.
  press(Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(form->ActivePage(), TFormMain::pgBackup);
  // Going back from the first page wraps to the last one.
  press(Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(form->ActivePage(), TFormMain::pgSynchronize);
  EXPECT_EQ(nextTabStop(form->ListBackupSets), form->BtnDel);
  // A count and not a flag, so that a shortcut firing twice for one key press is noticed.
  int quits = 0;
  QObject::connect(form->N1, &QAction::triggered, [&quits] { ++quits; });
  press(Qt::Key_Q, Qt::ControlModifier);
  EXPECT_EQ(quits, 1);
  EXPECT_FALSE(form->isVisible());
}

// The look of each text control: font height and weight, text colour, alignment.
struct LookRow {
  // Object name, used to find the control with findChild.
  const char* Name;
  int Pixels;
  bool Bold;
  QColor Colour;          // invalid: the style's own
  Qt::Alignment Align;    // 0: not fixed
};

QColor TextColour(QWidget* w) {
  // Which palette role paints the text depends on the kind of control: ButtonText for buttons,
  // Text for item views, WindowText for labels and panels. Reading the wrong role would compare a
  // colour that is not drawn.
  if (qobject_cast<QAbstractButton*>(w)) return w->palette().color(QPalette::ButtonText);
  if (qobject_cast<QAbstractItemView*>(w)) return w->palette().color(QPalette::Text);
  return w->palette().color(QPalette::WindowText);
}

TEST_F(FormMainTest, ControlsShowTheirFontsAndColours) {
  auto form = Open();
  const QColor blue(0, 0, 255), navy(0, 0, 128), green(0, 128, 0), black(0, 0, 0);
  const LookRow rows[] = {
      {"Panel1", 16, true, green, Qt::AlignHCenter},
      {"Label2", 13, true, blue, {}},
      {"Labelbackupto", 13, true, blue, {}},
      {"Label3", 11, false, {}, Qt::AlignHCenter},
      {"ListFiles", 11, false, black, {}},
      {"CheckBox2", 11, false, {}, {}},
      {"CheckBox1", 11, false, {}, {}},
      {"Label1", 13, true, blue, {}},
      {"Label5", 13, true, blue, {}},
      {"PnlRestoreTo", 13, true, blue, Qt::AlignLeft},
      {"Label4", 11, false, {}, Qt::AlignHCenter},
      {"Pnlunzipfrom", 11, false, navy, {}},
      {"Pnlzipto", 11, false, navy, {}},
      {"Label6", 11, false, navy, {}},
      {"Label7", 11, false, navy, Qt::AlignHCenter},
      {"BtnSynch", 9, false, black, {}},
  };
  for (const LookRow& r : rows) {
    SCOPED_TRACE(r.Name);
    auto* w = form->findChild<QWidget*>(QString::fromLatin1(r.Name));
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->font().pixelSize(), r.Pixels);
    EXPECT_EQ(w->font().bold(), r.Bold);
    EXPECT_EQ(w->font().family(), "Arial");
    if (r.Colour.isValid()) {
      // An invalid colour in the table skips this check. Otherwise the design colour or its
      // fallback is expected, whichever reads on the current theme.
      EXPECT_EQ(TextColour(w), DesignColourWhereItReads(w, r.Colour));
    }
    if (r.Align != Qt::Alignment()) {
      auto* l = qobject_cast<QLabel*>(w);
      ASSERT_NE(l, nullptr);
      // The mask drops the vertical flags, which the table does not state.
      EXPECT_EQ(l->alignment() & Qt::AlignHorizontal_Mask, r.Align);
    }
  }
  auto bevel = [&](const char* name) { return form->findChild<QFrame*>(QString::fromLatin1(name)); };
  EXPECT_EQ(bevel("PnlRestoreTo")->frameShape(), QFrame::NoFrame);
  EXPECT_EQ(bevel("Pnlunzipfrom")->frameShadow(), QFrame::Sunken);
  EXPECT_EQ(bevel("Pnlzipto")->frameShadow(), QFrame::Sunken);
  EXPECT_TRUE(form->Pnlunzipfrom->text().isEmpty());
  for (TListBox* list : {form->ListBackupSets, form->ListFiles, form->ListS1, form->ListS2}) {
    // Row height can only be measured on an item, and some of these lists are empty at start.
    list->AddString("row");
    EXPECT_EQ(list->visualItemRect(list->item(0)).height(), 14) << list->objectName().toStdString();
  }
}

TEST_F(FormMainTest, PageChangesResetTheListsAndMoveTheSharedControls) {
  // The first line of a set file is its destination and the lines after it are entries, so this
  // set lists one file. "A:\" marks the floppy.
  WriteSet("Docs.bus", "A:\\\r\nC:\\Data\\a.txt\r\n");
  auto form = Open();
  Choose(*form, "Docs");
  ASSERT_EQ(form->ListFiles->count(), 1);
  // These three lines put the window into a changed state, so the checks after the page change
  // show a real reset and not values that were there from the start.
  form->RestoreToListed = false;
  form->PnlRestoreTo->setText("C:\\Elsewhere");
  form->ListS1->AddString("x");

  form->PageControl1->setCurrentIndex(TFormMain::pgRestore);
  EXPECT_TRUE(form->RestoreToListed);
  EXPECT_EQ(form->PnlRestoreTo->text(), "Listed");
  EXPECT_EQ(form->ListFiles->count(), 0);
  EXPECT_EQ(form->ListS1->count(), 0);
  // -1 means no row is highlighted: changing the page drops the chosen set, and the file lists are
  // emptied with it.
  EXPECT_EQ(form->ListBackupSets->ItemIndex(), -1);
  // Without the leading blank that the caption has at start-up.
  EXPECT_EQ(form->Label3->text(), "Files To Backup");
  EXPECT_EQ(form->Label4->text(), "Files To Restore");
  EXPECT_EQ(form->HelpContext, 60);
  EXPECT_TRUE(form->GroupBox1->isEnabled());
  // These controls exist once and are moved between pages by changing their parent. The casts give
  // the braced list one element type, which the loop needs.
  for (QWidget* w : {static_cast<QWidget*>(form->ListFiles), static_cast<QWidget*>(form->CheckBox2),
                     static_cast<QWidget*>(form->Image2), static_cast<QWidget*>(form->Image3),
                     static_cast<QWidget*>(form->Labelbackupto), static_cast<QWidget*>(form->ProgressBar1)})
    EXPECT_EQ(w->parentWidget(), form->TabSheet2) << w->objectName().toStdString();
  EXPECT_EQ(form->ListFiles->pos(), QPoint(16, 104));
  // Qt hides a widget when its parent changes, so the page change has to show the list again.
  EXPECT_TRUE(form->ListFiles->isVisibleTo(form->TabSheet2));

  form->PageControl1->setCurrentIndex(TFormMain::pgUnzip);
  // Unzipping works on a zip file of the user's choice and not on a set, so the set box is
  // disabled and its list turns grey.
  EXPECT_FALSE(form->GroupBox1->isEnabled());
  EXPECT_EQ(form->ListBackupSets->palette().color(QPalette::Disabled, QPalette::Base), QColor(128, 128, 128));
  EXPECT_EQ(form->HelpContext, 70);
  EXPECT_EQ(form->ProgressBar1->parentWidget(), form->TabSheet3);
  // The unzip page takes the progress bar but no file list, which stays where the restore page
  // left it.
  EXPECT_EQ(form->ListFiles->parentWidget(), form->TabSheet2);

  form->PageControl1->setCurrentIndex(TFormMain::pgSynchronize);
  EXPECT_TRUE(form->GroupBox1->isEnabled());
  EXPECT_NE(form->ListBackupSets->palette().color(QPalette::Active, QPalette::Base), QColor(128, 128, 128));
  EXPECT_EQ(form->HelpContext, 66);

  // F1 anywhere in the window opens the current topic.
  QKeyEvent f1(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
  // Sent to a list and not to the form, so the key has to find its way up from a child control.
  // Topic 66 is the HelpContext set by the page change above.
  QApplication::sendEvent(form->ListS2, &f1);
  ASSERT_EQ(Dialogs.Of("help").size(), 1u);
  EXPECT_EQ(Dialogs.Of("help")[0].HelpTopic, 66);
  EXPECT_EQ(Dialogs.Of("help")[0].HelpFile, "C:\\Kolvane\\kolvane.HLP");
}

// A set of names Windows could not carry, case twins and dot-files: each entry is listed and
// counts its own file's bytes (a twin never another's), and the wildcard counts them all.
TEST_F(FormMainTest, HostNamesCaseTwinsAndDotFilesAreListedAndCounted) {
  WriteHostFile("C/Odd/what?.txt", "1");
  WriteHostFile("C/Odd/Notes.txt", "22");
  WriteHostFile("C/Odd/notes.txt", "333");
  // Written as an ordinary file. The leading dot alone does not make it hidden to the program, so
  // its 4 bytes count; compare WriteHiddenHostFile in the next test.
  WriteHostFile("C/Odd/.bashrc", "4444");
  // A question mark cannot stand in a Windows name, so the set file has to carry the spelling that
  // SpellHostName gives it.
  const std::string q = "C:\\Odd\\" + platform::SpellHostName("what?.txt");
  WriteSet("Odd.bus", "C:\\Backups\r\n" + q + "\r\nC:\\Odd\\notes.txt\r\nC:\\Odd\\.bashrc\r\n");
  WriteSet("All.bus", "C:\\Backups\r\nC:\\Odd\\*.*\r\n");
  auto form = Open();
  Choose(*form, "Odd");
  EXPECT_EQ(form->ListFiles->Strings(), (std::vector<std::string>{q, "C:\\Odd\\notes.txt", "C:\\Odd\\.bashrc"}));
  // 1 + 3 + 4 = 8. Had notes.txt been matched to its twin Notes.txt of 2 bytes, the total would be
  // 7.
  EXPECT_EQ(form->Label3->text(), "Selected Files - 3    Bytes - 8");
  Choose(*form, "All");
  // The wildcard takes in both twins: 1 + 2 + 3 + 4 = 10.
  EXPECT_EQ(form->Label3->text(), "Selected Files - 4    Bytes - 10");
}

TEST_F(FormMainTest, ListingASetShowsItsEntriesAndTotals) {
  WriteHostFile("C/Data/a.txt", std::string(1234000, 'a'));
  // Named directly in the set, a hidden file counts as one entry but adds no bytes. The expected
  // total is 1,234,000 + 500 + 67 = 1,234,567, without these 50.
  WriteHiddenHostFile("C/Data/.hidden.txt", std::string(50, 'h'));
  WriteHostFile("C/Data/b.doc", std::string(500, 'b'));
  WriteHostFile("C/Data/c.doc", std::string(67, 'c'));
  // Hidden, so *.doc passes over it and finds b.doc and c.doc only.
  WriteHiddenHostFile("C/Data/.d.doc", std::string(9, 'd'));
  // The blanks around a.txt must be trimmed, and the last entry names a folder that does not
  // exist, which adds nothing to either total.
  WriteSet("Weekly Backup.bus",
           "C:\\Backups\r\n  C:\\Data\\a.txt  \r\nC:\\Data\\.hidden.txt\r\nC:\\Data\\missing.txt\r\nC:\\Data\\*.doc\r\n"
           "C:\\Nowhere\\*.*\r\n");
  WriteSet("Floppy.bus", "A:\\\r\n");
  WriteSet("Lower.bus", "a:\\\r\n");
  // A hidden set file must not appear among the sets.
  WriteHiddenHostFile("C/Kolvane/.Hidden.bus", "A:\\\r\n");
  auto form = Open();
  EXPECT_EQ(form->ListBackupSets->Strings(), (std::vector<std::string>{"Floppy", "Lower", "Weekly Backup"}));

  Choose(*form, "Weekly Backup");
  // Entries are shown in file order and as written: a wildcard stays one row even though it counts
  // as several files.
  EXPECT_EQ(form->ListFiles->Strings(), (std::vector<std::string>{"C:\\Data\\a.txt", "C:\\Data\\.hidden.txt",
                                                                  "C:\\Data\\missing.txt", "C:\\Data\\*.doc",
                                                                  "C:\\Nowhere\\*.*"}));
  // a.txt, the hidden and the missing file count one each; *.doc adds its two visible files.
  EXPECT_EQ(form->Label3->text(), "Selected Files - 5    Bytes - 1,234,567");
  EXPECT_EQ(form->Labelbackupto->text().toStdString(), HostPath("C/Backups"));
  // The archive takes its folder from the set's first line and its name from the set.
  EXPECT_EQ(form->ArchivePathOfSet(), "C:\\Backups\\Weekly Backup.zip");
  EXPECT_TRUE(form->Image3->isVisibleTo(form->TabSheet1));
  EXPECT_FALSE(form->Image2->isVisibleTo(form->TabSheet1));
  EXPECT_TRUE(form->CheckBox2->isChecked());
  // The entries are wider than the list, so it can be scrolled sideways; an empty list must lose
  // that again, as checked for the floppy set.
  EXPECT_GT(form->ListFiles->ScrollExtent(), 0);

  Choose(*form, "Floppy");
  EXPECT_EQ(form->ListFiles->count(), 0);
  EXPECT_EQ(form->Label3->text(), "Selected Files - 0    Bytes - 0");
  EXPECT_TRUE(form->Image2->isVisibleTo(form->TabSheet1));
  EXPECT_FALSE(form->Image3->isVisibleTo(form->TabSheet1));
  EXPECT_EQ(form->ListFiles->ScrollExtent(), 0);

  Choose(*form, "Lower");  // only "A:\" exactly is the floppy
  EXPECT_FALSE(form->Image2->isVisibleTo(form->TabSheet1));
  EXPECT_TRUE(form->Image3->isVisibleTo(form->TabSheet1));
  // Missing files and folders in a set do not raise a dialog while it is being listed.
  EXPECT_TRUE(Dialogs.Records.empty());
}

// A destination or folder wider than its place once was cut off without a sign.
TEST_F(FormMainTest, LongDestinationsAreCutWithAnEllipsisAndShownWholeAsTheHint) {
  const std::string longDest = "C:\\Users\\tester\\Backups\\Quarterly financial reports for the accountant";
  WriteSet("Long.bus", longDest + "\r\nC:\\a.txt\r\n");
  WriteSet("Short.bus", "Q:\\B\r\nC:\\a.txt\r\n");  // no drive holds it: shown as it is
  auto form = Open();
  // Reached as a TPanel because Elided and ShownText belong to that class: text() holds the whole
  // path, ShownText what is painted.
  auto* dest = qobject_cast<TPanel*>(form->Labelbackupto);
  ASSERT_NE(dest, nullptr);
  Choose(*form, "Long");
  EXPECT_EQ(dest->text().toStdString(), HostPath("C/Users/tester/Backups/Quarterly financial reports for the accountant"));
  EXPECT_TRUE(dest->Elided());
  // U+2026 is the single ellipsis character, not three dots.
  EXPECT_TRUE(dest->ShownText().contains(QChar(0x2026)));
  EXPECT_TRUE(dest->ShownText().startsWith(QLatin1String("/")));  // a path keeps its root and its name
  EXPECT_TRUE(dest->ShownText().endsWith(QLatin1String("accountant")));
  EXPECT_LE(dest->fontMetrics().horizontalAdvance(dest->ShownText()), dest->contentsRect().width());
  Choose(*form, "Short");
  EXPECT_FALSE(dest->Elided());
  EXPECT_EQ(dest->ShownText(), "Q:\\B");
  // A set list entry wider than the list is cut at its end.
  EXPECT_EQ(form->ListBackupSets->textElideMode(), Qt::ElideRight);
}

TEST_F(FormMainTest, SetWithAnEightBitNameIsListedByItsBytes) {
  // The literal is split because 'c' is a hexadecimal digit and would otherwise be read as part of
  // the escape.
  const std::string name = "B\xFC" "cher";  // not UTF-8: a name from the 8-bit Windows character set
  WriteSet(name + ".bus", "C:\\Backups\r\nC:\\a.txt\r\n");
  auto form = Open();
  ASSERT_EQ(form->ListBackupSets->count(), 1);
  EXPECT_EQ(form->ListBackupSets->item(0)->text(), QStringLiteral("B\u00fccher"));
  form->ListBackupSets->ClickItem(0);
  EXPECT_TRUE(Dialogs.Of("error").empty());
  EXPECT_EQ(form->ListFiles->Strings(), std::vector<std::string>{"C:\\a.txt"});
  // The list shows the name as readable text, but the path must keep the original byte, or it
  // would name another file.
  EXPECT_EQ(form->ArchivePathOfSet(), "C:\\Backups\\" + name + ".zip");
}

TEST_F(FormMainTest, RemovingAnEntryLowersTheTotalsUntilReselected) {
  WriteHostFile("C/Data/a.txt", std::string(1000, 'a'));
  WriteHostFile("C/Data/b.txt", std::string(20, 'b'));
  WriteSet("S.bus", "C:\\B\r\nC:\\Data\\a.txt\r\nC:\\Data\\b.txt\r\n");
  auto form = Open();
  Choose(*form, "S");
  // Clicking a row in the file list takes it out of the coming backup.
  form->ListFiles->ClickItem(0);
  EXPECT_EQ(form->ListFiles->Strings(), std::vector<std::string>{"C:\\Data\\b.txt"});
  EXPECT_EQ(form->Label3->text(), "Selected Files - 1    Bytes - 20");
  EXPECT_FALSE(form->CheckBox2->isChecked());
  // The removal lives in the window only and the set file is unchanged, which is what lets the
  // check box bring the entry back.
  EXPECT_EQ(ReadHostFile("C/Kolvane/S.bus"), "C:\\B\r\nC:\\Data\\a.txt\r\nC:\\Data\\b.txt\r\n");

  // From unchecked to checked. The set is read again and the totals return to 1000 + 20 = 1,020
  // bytes.
  form->CheckBox2->click();  // checking it lists the set again
  EXPECT_TRUE(form->CheckBox2->isChecked());
  EXPECT_EQ(form->ListFiles->count(), 2);
  EXPECT_EQ(form->Label3->text(), "Selected Files - 2    Bytes - 1,020");
  EXPECT_EQ(form->ListFiles->visualItemRect(form->ListFiles->item(0)).height(), 14);
}

// A first start once showed an empty list and nothing that said how to make a set.
TEST_F(FormMainTest, AFirstStartOffersToMakeASet) {
  auto form = Open();
  ASSERT_EQ(form->ListBackupSets->count(), 0);
  EXPECT_TRUE(form->FirstSetHint->isVisibleTo(form.get()));
  bool opened = false;
  // The click below does not return while the editor is open, so the check is queued first and
  // runs inside the dialog's own event loop.
  QTimer::singleShot(0, [&] {
    auto* editor = qobject_cast<TFormSetup*>(QApplication::activeModalWidget());
    opened = editor != nullptr;
    // Closing the editor lets the click return; left open, it would hang the test.
    if (editor) editor->close();
  });
  form->BtnFirstSet->click();
  EXPECT_TRUE(opened);
  WriteSet("Docs.bus", "C:\\Backups\r\nC:\\a.txt\r\n");
  // The hidden file list reads the folder again and passes the result on to the visible set list,
  // whose first entry makes the hint disappear.
  form->FileListBox1->Update();
  EXPECT_FALSE(form->FirstSetHint->isVisibleTo(form.get()));
}

TEST_F(FormMainTest, DeletingASetAsksAndKeepsItsSynchSetAndArchive) {
  WriteSet("Docs.bus", "C:\\Backups\r\nC:\\a.txt\r\n");
  WriteSet("Docs.syn", "C:\\Backups\r\nC:\\a.txt\r\n");
  WriteHostFile("C/Backups/Docs.zip", "PK");
  WriteSet("Other.bus", "A:\\\r\n");
  auto form = Open();
  form->BtnDel->click();  // nothing highlighted: nothing asked
  EXPECT_TRUE(Dialogs.Records.empty());

  Choose(*form, "Docs");
  // Queued before the click, because the box is raised and answered inside it.
  Dialogs.Answer(TModalResult::mrCancel);
  form->BtnDel->click();
  ASSERT_EQ(Dialogs.Of("message").size(), 1u);
  const testing::TDialogRecord box = Dialogs.Of("message")[0];
  // It names the set, and Enter or Escape keep it (it once read "Please confirm." over OK).
  EXPECT_EQ(box.Text, "Delete the backup set \"Docs\"? Its archive and its history stay.");
  EXPECT_EQ(box.Title, "Deleting Backup Set");
  EXPECT_EQ(box.Icon, TMsgDlgType::mtConfirmation);
  EXPECT_EQ(box.Buttons, mbOK | mbCancel);
  // The default is Cancel, so pressing Enter without reading does not delete the set.
  EXPECT_EQ(Dialogs.Messages[0].DefaultButton, mbCancel);
  EXPECT_EQ(Dialogs.Messages[0].Captions, (std::vector<std::pair<TMsgDlgBtn, std::string>>{{mbOK, "&Delete"}}));
  EXPECT_TRUE(HostExists("C/Kolvane/Docs.bus"));
  // Cancelling leaves the chosen set listed as it was.
  EXPECT_EQ(form->ListFiles->count(), 1);

  Dialogs.Answer(TModalResult::mrOk);
  form->BtnDel->click();
  EXPECT_FALSE(HostExists("C/Kolvane/Docs.bus"));
  // Only the .bus file goes; the synch set and the archive share its name but stay.
  EXPECT_TRUE(HostExists("C/Kolvane/Docs.syn"));
  EXPECT_TRUE(HostExists("C/Backups/Docs.zip"));
  EXPECT_EQ(form->ListBackupSets->Strings(), std::vector<std::string>{"Other"});
  // No other set is chosen in place of the deleted one, so the file list and both captions go back
  // to their empty state.
  EXPECT_EQ(form->ListBackupSets->ItemIndex(), -1);
  EXPECT_EQ(form->ListFiles->count(), 0);
  EXPECT_EQ(form->Label3->text(), "Files To Backup");
  EXPECT_EQ(form->Label4->text(), "Files To Restore");
}

TEST_F(FormMainTest, UnreadableSetReachesTheErrorBox) {
  WriteSet("Gone.bus", "A:\\\r\nC:\\a.txt\r\n");
  auto form = Open();
  // Deleted after the window has listed it, so the name can still be clicked but the file can no
  // longer be read.
  std::remove(HostPath("C/Kolvane/Gone.bus").c_str());
  Choose(*form, "Gone");
  ASSERT_EQ(Dialogs.Of("error").size(), 1u);
  EXPECT_EQ(Dialogs.Of("error")[0].Title, "Kolvane");
  EXPECT_NE(Dialogs.Of("error")[0].Text.find("Gone.bus"), std::string::npos) << Dialogs.Of("error")[0].Text;
  EXPECT_EQ(form->ListFiles->count(), 0);
  // Re-selecting says nothing when the set cannot be listed.
  form->CheckBox2->setChecked(false);
  // The click checks the box again and so tries to list the set once more. The count stays at 1,
  // so the second failure raised no box.
  form->CheckBox2->click();
  EXPECT_EQ(Dialogs.Of("error").size(), 1u);
}

TEST_F(FormMainTest, ProgramFolderThatCannotBeMadeCurrentSkipsTheActivation) {
  {
    // The block closes the key before the window opens and reads it.
    platform::TRegistry reg(platform::RootKey::HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(reg.OpenKey(kSettingsKey, true));
    reg.WriteString("Left", "40");
  }
  WriteSet("Docs.bus", "A:\\\r\n");
  ::setenv("KOLVANE_HOME", HostPath("C/Missing").c_str(), 1);
  // Activated() becomes true although the step failed, so Open still returns normally, with one
  // error recorded.
  auto form = Open();
  ASSERT_EQ(Dialogs.Of("error").size(), 1u);
  // Docs.bus exists, yet the list stays empty because the activation stopped before reading the
  // sets.
  EXPECT_EQ(form->ListBackupSets->count(), 0);
  EXPECT_FALSE(form->CheckBox1->isChecked());
  // Moved so that a wrongly stored position would be 300 and could not be mistaken for the old 40.
  form->move(300, 300);
  form->close();
  EXPECT_EQ(Setting("Left"), "40");  // settings never read are not written over
}

TEST_F(FormMainTest, HomepageAsksFirst) {
  auto form = Open();
  // Refused first: nothing may be opened before the user agrees.
  Dialogs.Answer(TModalResult::mrNo);
  form->WWWHomepage1->trigger();
  EXPECT_TRUE(Opened.empty());
  Dialogs.Answer(TModalResult::mrYes);
  form->WWWHomepage1->trigger();
  EXPECT_EQ(Opened, std::vector<std::string>{kDefaultHomepage});
  // at() throws when no box was recorded, where plain indexing would be undefined behaviour.
  const testing::TDialogRecord box = Dialogs.Of("message").at(0);
  EXPECT_EQ(box.Title, "Connecting to WWW");
  EXPECT_EQ(box.Text, "Connect to the Kolvane homepage?");
  EXPECT_EQ(box.Icon, TMsgDlgType::mtConfirmation);
  EXPECT_EQ(box.Buttons, mbYes | mbNo);
  EXPECT_EQ(box.HelpTopic, 0);
}

TEST_F(FormMainTest, HomepageIsASetting) {
  {
    platform::TRegistry reg(platform::RootKey::HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(reg.OpenKey(kSettingsKey, true));
    // A stored homepage takes the place of the built-in default used in the test before.
    reg.WriteString("Homepage", "https://kolvane.example.net/");
  }
  auto form = Open();
  Dialogs.Answer(TModalResult::mrYes);
  form->WWWHomepage1->trigger();
  EXPECT_EQ(Opened, std::vector<std::string>{"https://kolvane.example.net/"});
}

TEST_F(FormMainTest, HelpCommandsOpenContentsAndIndex) {
  auto form = Open();
  form->Contents1->trigger();
  form->Index1->trigger();
  const auto help = Dialogs.Of("help");
  // Must hold before the two indexed reads below, hence ASSERT.
  ASSERT_EQ(help.size(), 2u);
  EXPECT_EQ(help[0].HelpCommand, THelpCommand::hcContents);
  EXPECT_EQ(help[1].HelpCommand, THelpCommand::hcIndex);
  EXPECT_EQ(help[0].HelpFile, "C:\\Kolvane\\kolvane.HLP");
}

TEST_F(FormMainTest, HistoryLineUsesTheLocaleDateAndShortTime) {
  WriteSet("Weekly Backup.bus", "A:\\\r\n");
  auto form = Open();
  Choose(*form, "Weekly Backup");
  // The C locale's short time is 24-hour; a United States locale would give "3:45 PM".
  const char* old = std::getenv("LC_ALL");
  // A copy, since changing the variable may invalidate the pointer. Afterwards the pointer only
  // tells whether it was set at all.
  const std::string saved = old ? old : "";
  ::setenv("LC_ALL", "C", 1);
  // The time is passed in, so the expected line does not depend on the clock; the name in the line
  // is that of the chosen set.
  form->AddtoHistory(QDateTime(QDate(1998, 3, 2), QTime(15, 45)));
  if (old) ::setenv("LC_ALL", saved.c_str(), 1); else ::unsetenv("LC_ALL");
  EXPECT_EQ(ReadHostFile("C/Kolvane/backup.mru"), "  Weekly Backup   -   Monday, March 02, 1998  15:45\r\n");
}

TEST_F(FormMainTest, AboutBoxSitsBelowTheMainWindowCorner) {
  auto form = Open();
  form->move(50, 60);
  TFormAbout about(form.get());
  EXPECT_EQ(about.windowTitle(), "About");
  EXPECT_EQ(about.size(), QSize(336, 205));
  // The box is placed 10 to the right of and 40 below the main window's corner: 50 + 10 and 60 +
  // 40.
  EXPECT_EQ(about.pos(), QPoint(60, 100));
  EXPECT_TRUE(about.windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_EQ(about.ProductName->text(), "Kolvane");
  EXPECT_EQ(about.ProductName->geometry(), QRect(113, 32, 120, 16));
  EXPECT_EQ(about.Version->text(), "Vers. 1.5");
  EXPECT_EQ(about.Label2->text(), "rev. 1");
  // The closing button says what it does; a line says what the program is for.
  EXPECT_EQ(about.SpeedButton1->geometry(), QRect(128, 170, 80, 28));
  EXPECT_EQ(about.SpeedButton1->text(), "OK");
  EXPECT_FALSE(about.Description->text().isEmpty());
  EXPECT_EQ(about.Bevel1->geometry(), QRect(26, 16, 285, 145));
  // Queued before exec, which blocks until the box is closed; the click then arrives through the
  // dialog's event loop.
  QTimer::singleShot(0, &about, [&about] { about.SpeedButton1->click(); });
  about.exec();
  EXPECT_FALSE(about.isVisible());
}

TEST_F(FormMainTest, AboutBoxShowsItsTextsInTheirFonts) {
  // The box also has to work without an owner window.
  TFormAbout about(nullptr);
  const QColor navy(0, 0, 128);
  const LookRow rows[] = {
      {"ProductName", 13, true, navy, Qt::AlignHCenter},
      {"Version", 11, false, navy, Qt::AlignHCenter},
      {"Label2", 11, false, QColor(0, 0, 0), {}},
  };
  for (const LookRow& r : rows) {
    SCOPED_TRACE(r.Name);
    auto* l = about.findChild<QLabel*>(QString::fromLatin1(r.Name));
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->font().pixelSize(), r.Pixels);
    EXPECT_EQ(l->font().bold(), r.Bold);
    EXPECT_EQ(l->font().family(), "Arial");
    // The box is compared with its design colours directly, without the contrast fallback used for
    // the main window.
    EXPECT_EQ(l->palette().color(QPalette::WindowText), r.Colour);
    if (r.Align != Qt::Alignment()) {
      EXPECT_EQ(l->alignment() & Qt::AlignHorizontal_Mask, r.Align);
    }
  }
  EXPECT_EQ(about.Label2->pos(), QPoint(272, 24));
  EXPECT_EQ(about.ProgramIcon->geometry(), QRect(53, 32, 40, 40));
  EXPECT_EQ(about.Version->geometry(), QRect(133, 56, 80, 14));
  EXPECT_FALSE(about.windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(about.windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_TRUE(about.windowFlags() & Qt::WindowCloseButtonHint);
}

TEST_F(FormMainTest, HelpWindowOpensAtTheTopicAndMissingFileIsAnError) {
  // A topic starts with a line of "@", its number and its title; the lines up to the next "@" are
  // its text.
  WriteHostFile("C/Kolvane/kolvane.HLP", "@10 Kolvane\r\nMain.\r\n@60 Backup and Restore\r\nPages.\r\n");
  THelpWindow help(nullptr, "C:\\Kolvane\\kolvane.HLP");
  help.ShowTopic(60);
  EXPECT_EQ(help.CurrentTopic(), 60);
  help.ShowTopic(99);
  // An unknown topic does not throw and does not keep topic 60; the current topic becomes 0.
  EXPECT_EQ(help.CurrentTopic(), 0);
  // The file is opened in the constructor, so a missing one fails there and no window is left
  // behind.
  EXPECT_THROW(THelpWindow(nullptr, "C:\\Kolvane\\none.HLP"), platform::EOSError);
}

// An exception that escapes an event handler is shown in the error box, not a crash.
class TThrowingWidget : public QWidget {
 protected:
  void keyPressEvent(QKeyEvent*) override { throw Exception("Disk not ready"); }
};

TEST_F(FormMainTest, ExceptionAtTheEventBoundaryShowsTheErrorBox) {
  TThrowingWidget w;
  QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier);
  // The exception is thrown inside this call but has to be caught by the application's event
  // delivery: if it came through, the test would fail here before any box was looked for.
  QApplication::sendEvent(&w, &key);
  ASSERT_EQ(Dialogs.Of("error").size(), 1u);
  EXPECT_EQ(Dialogs.Of("error")[0].Text, "Disk not ready");
}

}  // namespace
}  // namespace kolvane
