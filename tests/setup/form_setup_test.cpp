// The backup-set editor: layout, building, saving and loading sets, select-all, wildcard,
// accessed files, screen by date and the link pages.
#include "setup/form_setup.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <cstdlib>
#include <filesystem>
#include <algorithm>

#include "app/core/engine_setup.h"
#include "app/core/backup_set.h"
#include "app/core/file_scan.h"
#include "app/form_main.h"
#include "setup/keep_versions.h"
#include "app/gui_fixture.h"
#include "ui/list_box.h"
#include "ui/panel.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/system.h"
#include "support/lnk_builder.h"

namespace kolvane {
namespace {

using platform::faArchive;
using platform::faHidden;
using platform::faReadOnly;
using platform::faSysFile;

// Every case starts in a sandbox whose current directory is C:\Kolvane, because the editor takes
// its first source folder from there. The helpers work the form through its own widgets, and
// dialogs are answered from the sandbox's Dialogs. An answer is therefore queued first and the
// button that opens the dialog is clicked second.
class FormSetupTest : public testing::GuiSandbox {
 protected:
  void SetUp() override {
    GuiSandbox::SetUp();
    // The one file written here is also the one row the opening case expects in the folder list,
    // so adding another file to this folder changes that case and its "Files in Folder - 1"
    // caption.
    WriteHostFile("C/Kolvane/readme.txt", "program folder");
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no case runs against some
    // other current directory.
    ASSERT_TRUE(platform::SetCurrentDir("C:\\Kolvane"));
  }
  // The callback counts its calls in Rereads: a completed save is expected to add one, a cancelled
  // or refused save none. It captures the fixture, so the form must not outlive it; the cases keep
  // the returned pointer in a local variable.
  std::unique_ptr<TFormSetup> Open() {
    return std::make_unique<TFormSetup>(nullptr, [this] { ++Rereads; });
  }
  // The folder chooser's answer, then "Folders".
  void ChooseFolder(TFormSetup& form, const std::string& folder, bool destination = false) {
    (destination ? form.RB2 : form.RB1)->setChecked(true);
    // The answer has to be waiting before the click, since click() runs the handler at once and
    // the chooser is answered inside that call. The radio button set just before decides whether
    // the folder becomes the source or the destination.
    Dialogs.Answer(TModalResult::mrOk, folder);
    form.BtnFold->click();
  }
  // Highlights an entry as the user does.
  static void Pick(TListBox* list, const std::string& text) {
    // Both iterators below must come from one vector. Calling Strings() separately for begin and
    // end could compare iterators of two different copies.
    const std::vector<std::string> rows = list->Strings();
    auto it = std::find(rows.begin(), rows.end(), text);
    // This returns from Pick alone. The calling case is marked as failed but runs on, so later
    // mismatches there may only be the result of the row that was not found.
    ASSERT_NE(it, rows.end()) << text;
    list->ClickItem(static_cast<int>(it - rows.begin()));
  }
  static std::vector<std::string> Selected(TFormSetup& form) { return form.ListSelectedFiles->Strings(); }
  static std::string Text(QLabel* label) { return label->text().toStdString(); }
  // Delivers the key straight to the widget, whatever has the focus. sendEvent returns after the
  // event has been handled and does not take ownership, which is why the event can live on the
  // stack and why the effects can be checked on the next line.
  static void Key(QWidget* w, int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
  }
  // Tries to store the system attribute on a scratch file and reports whether that worked. Cases
  // that depend on hidden or system flags use it to skip themselves where the file system cannot
  // hold them.
  bool StoredFlags() {
    WriteHostFile("C/probe", "");
    return platform::FileSetAttr("C:\\probe", faSysFile);
  }
  int Rereads = 0;
};

using testing::ControlCaption;
using testing::ControlRow;

// Checks a freshly opened editor against a table of controls: name, parent, place, caption and
// hint. A control that is moved or renamed in the form needs its row changed here.
TEST_F(FormSetupTest, OpensWithTheLayoutAndAFreshState) {
  auto form = Open();
  EXPECT_EQ(form->windowTitle(), "Kolvane Setup");
  EXPECT_EQ(form->PageControl1->tabText(0), "Save Backup Sets");
  EXPECT_EQ(form->PageControl1->tabText(1), "Desktop Accessed Programs");
  EXPECT_EQ(form->PageControl1->tabText(2), "Start Menu Accessed Programs");
  // Named rather than built inside the table, so that the characters behind c_str() are still
  // there while the rows are read.
  const std::string backupFrom = "Backup From:     " + HostPath("C/Kolvane");
  const std::string floppy = HostPath("A");  // the drive's host folder, as the user knows it
  const ControlRow rows[] = {
      {"Panel2", "TabSheet1", {31, 8, 567, 134}, "", ""},
      {"GroupBox4", "TabSheet1", {31, 2, 567, 145}, "Screen by Date", ""},
      {"GroupBox3", "TabSheet1", {10, 148, 609, 56}, "", ""},
      {"RB1", "GroupBox3", {8, 14, 0, 0}, "", ""},
      {"Panel4", "GroupBox3", {40, 14, 563, 16}, backupFrom.c_str(), ""},
      {"RB2", "GroupBox3", {8, 34, 0, 0}, "", ""},
      {"Label8", "GroupBox3", {40, 34, 0, 0}, "Save To:", ""},
      {"PnlSaveFolder", "GroupBox3", {120, 34, 485, 16}, floppy.c_str(), ""},
      {"BtnFold", "TabSheet1", {32, 212, 72, 33}, "Folders", "select new folder"},
      {"BtnAll", "TabSheet1", {112, 212, 72, 33}, "Select All", "select all folder files"},
      {"CheckBox2", "TabSheet1", {188, 220, 0, 0}, "Include Subfolders", ""},  // clear of "Wild card"
      {"GroupBox5", "TabSheet1", {302, 206, 97, 41}, "Wild card", "wild card file selection"},
      {"BtnWildCard", "GroupBox5", {16, 12, 22, 22}, "*.", ""},
      {"EditWildCard", "GroupBox5", {48, 11, 32, 22}, "*", "enter wild card file extension"},
      {"BtnSave", "TabSheet1", {407, 212, 60, 33}, "Save", "save selected files as backup set"},
      {"BtnScreen", "TabSheet1", {470, 212, 30, 33}, "", "screen folder files by date"},
      {"BtnEdit", "TabSheet1", {504, 212, 30, 33}, "", "selected backup set to edit"},
      {"BtnClear", "TabSheet1", {536, 212, 30, 33}, "", "clear selected files"},
      {"BitExit", "TabSheet1", {569, 212, 30, 33}, "", "finished with setup"},
      {"GroupBox1", "TabSheet1", {31, 246, 567, 140}, "File Selection", ""},
      {"Label4", "GroupBox1", {30, 18, 0, 0}, "Files in Folder - 1", ""},
      {"FileListBox1", "GroupBox1", {15, 40, 129, 89}, "", "click file to select"},
      {"Label1", "GroupBox1", {176, 18, 0, 0}, "Accessed Files - 1", ""},
      {"FileListBox2", "GroupBox1", {159, 40, 129, 89}, "", "files with archive bit set"},
      {"Label7", "GroupBox1", {303, 18, 249, 14}, "Selected Files - 0    Bytes - 0", ""},
      {"ListSelectedFiles", "GroupBox1", {303, 40, 249, 89}, "", "click file to delete selection"},
      {"Label10", "TabSheet1", {40, 388, 438, 14}, "", ""},
      {"Label9", "GroupBox4", {16, 18, 337, 14}, "", ""},
      {"Label12", "GroupBox4", {36, 36, 0, 0}, "Show files created or modified since:", ""},
      {"EditDate", "GroupBox4", {226, 32, 70, 22}, "", ""},
      {"BtnFind", "GroupBox4", {48, 62, 74, 33}, "Scan", "scan folders for files"},
      {"BtnAbort", "GroupBox4", {135, 62, 74, 33}, "Abort", "stop scanning folders"},
      {"BtnNew", "GroupBox4", {222, 62, 74, 33}, "New Date", "select new scan date"},
      {"CheckBox1", "GroupBox4", {32, 104, 0, 0}, "Include Subfolders", ""},
      {"BtnClose", "GroupBox4", {167, 102, 56, 33}, "Close", "close screen by date view"},
      {"BtnAll2", "GroupBox4", {238, 102, 56, 33}, "All", "select all new/modified files"},
      {"Label5", "GroupBox4", {380, 18, 0, 0}, "New/Modified Files", ""},
      {"ScreenList", "GroupBox4", {320, 40, 225, 90}, "", "click to add to selected files"},
      {"Panel3", "TabSheet2", {31, 8, 567, 73}, "", ""},
      {"GroupBox2", "TabSheet2", {31, 90, 567, 155}, "Link Files", ""},
      {"Panel1", "GroupBox2", {2, 16, 563, 16}, "", ""},
      {"ListBox1", "GroupBox2", {19, 36, 529, 74}, "", ""},
      {"BtnTestLink", "GroupBox2", {91, 120, 97, 28}, "Test Link", ""},
      {"BtnReset", "GroupBox2", {235, 120, 97, 28}, "Reset Attributes", "cancels archive bit"},
      {"Btnrefresh", "GroupBox2", {379, 120, 97, 28}, "Rescan", "re-reads link file"},
  };
  for (const auto& r : rows) {
    // The lookup goes by object name through all descendants, so a control that sits in the wrong
    // container is still found. The parent comparison below is what catches it.
    auto* w = form->findChild<QWidget*>(QString::fromLatin1(r.Name));
    ASSERT_NE(w, nullptr) << r.Name;
    EXPECT_EQ(w->parentWidget()->objectName().toStdString(), r.Parent) << r.Name;
    // A row with width 0 gives no size, and then the position alone is compared: RB1 {8, 14, 0, 0}
    // needs its corner at (8, 14), while BtnFold {32, 212, 72, 33} must match in all four numbers.
    if (r.Place.width() > 0)
      EXPECT_EQ(w->geometry(), r.Place) << r.Name;
    else
      EXPECT_EQ(w->pos(), r.Place.topLeft()) << r.Name;
    EXPECT_EQ(w->toolTip().toStdString(), r.Hint) << r.Name;
    QString text = ControlCaption(w);
    // For a line edit the text column means its contents, such as "*" in EditWildCard. EditDate is
    // left out because its contents depend on today's date and the locale; it has its own check
    // further down.
    if (auto* e = qobject_cast<QLineEdit*>(w); e && std::string(r.Name) != "EditDate") text = e->text();
    EXPECT_EQ(text.toStdString(), r.Text) << r.Name;
  }
  // The form is never shown in this case, so isVisible() would be false for any child.
  // isVisibleTo() tells whether the group would appear if the form were shown.
  EXPECT_FALSE(form->GroupBox4->isVisibleTo(form.get()));
  EXPECT_TRUE(form->RB1->isChecked());
  EXPECT_TRUE(form->CheckBox2->isChecked());
  EXPECT_FALSE(form->CheckBox1->isChecked());
  EXPECT_FALSE(form->BtnTestLink->isEnabled());
  EXPECT_EQ(form->EditWildCard->maxLength(), 4);
  EXPECT_TRUE(form->EditDate->isReadOnly());
  EXPECT_EQ(form->EditDate->cursor().shape(), Qt::ForbiddenCursor);
  EXPECT_EQ(form->ListSelectedFiles->RowHeight(), 12);
  EXPECT_EQ(form->ListSelectedFiles->font().pixelSize(), 9);
  EXPECT_EQ(form->ListBox1->RowHeight(), 14);
  // The first cutoff is 30 days back. The expected text is formatted with the default locale as
  // well, so the check holds under any regional settings.
  EXPECT_EQ(form->EditDate->text(), QLocale().toString(QDate::currentDate().addDays(-30), QLocale::ShortFormat));
  EXPECT_EQ(form->CurrentFolder, "C:\\Kolvane");
  // The sandbox has a host folder for drive A, hence this default. The case that removes that
  // folder expects the home Backups folder instead.
  EXPECT_EQ(form->SaveToFolder, "A:\\");
  EXPECT_EQ(form->FileListBox1->Strings(), (std::vector<std::string>{"readme.txt"}));

  // With a floppy drive present the label shows the constant unchanged. Without one its caption
  // names the home Backups folder as the default, as a later case checks.
  EXPECT_EQ(form->Label6->Caption(), kSetupInstructions);
  EXPECT_EQ(std::string(kSetupInstructions).find('\r'), std::string::npos);
  EXPECT_EQ(std::string(kSetupInstructions).substr(0, 30), "    If you know the files you ");
  EXPECT_NE(std::string(kSetupInstructions).find("Click &Save. \n    Click F1 for more help"), std::string::npos);
  EXPECT_EQ(form->Label11->Caption(), kLinkInstructions);
  const QColor hint = form->palette().color(QPalette::ToolTipBase);
  EXPECT_EQ(form->Label6->palette().color(QPalette::Window), hint);
  EXPECT_EQ(form->Label11->palette().color(QPalette::Window), hint);
  // The palette colour alone would not show: a plain child widget leaves its background to the
  // parent unless it is told to fill it itself.
  EXPECT_TRUE(form->Label6->autoFillBackground());
}

// Follows one set from choosing folders to the written file, then saves a second time to see which
// name is proposed.
TEST_F(FormSetupTest, BuildsASetFromTwoFoldersAndSavesIt) {
  WriteHostFile("C/Data1/b.txt", "12345");
  WriteHostFile("C/Data1/A.txt", "1");
  WriteHostFile("C/Data2/c.doc", std::string(1500, 'c'));
  auto form = Open();
  ChooseFolder(*form, "C:\\Data1");
  ASSERT_EQ(Dialogs.Of("folder").size(), 1u);
  EXPECT_EQ(Dialogs.Of("folder")[0].Title, "Select folder and click OK");
  EXPECT_EQ(Dialogs.Of("folder")[0].Text, "C:\\Kolvane");  // the starting folder
  EXPECT_EQ(form->CurrentFolder, "C:\\Data1");
  EXPECT_EQ(Text(form->Panel4), "Backup From:     " + HostPath("C/Data1"));  // the host path
  EXPECT_EQ(Text(form->Label4), "Files in Folder - 2");
  Pick(form->FileListBox1, "b.txt");
  Pick(form->FileListBox1, "A.txt");
  ChooseFolder(*form, "C:\\Data2");
  Pick(form->FileListBox1, "c.doc");
  // The files were picked as b.txt, A.txt, c.doc; the list keeps them sorted by full path, not in
  // the order of the clicks.
  EXPECT_EQ(Selected(*form), (std::vector<std::string>{"C:\\Data1\\A.txt", "C:\\Data1\\b.txt", "C:\\Data2\\c.doc"}));
  // The sizes are 5 for b.txt, 1 for A.txt and 1500 for c.doc, together 1,506. Taking b.txt out
  // again leaves 1,501.
  EXPECT_EQ(Text(form->Label7), "Selected Files - 3    Bytes - 1,506");
  // Removing an entry recounts.
  Pick(form->ListSelectedFiles, "C:\\Data1\\b.txt");
  EXPECT_EQ(Text(form->Label7), "Selected Files - 2    Bytes - 1,501");

  ChooseFolder(*form, "C:\\Backups", true);
  EXPECT_EQ(form->SaveToFolder, "C:\\Backups");
  EXPECT_EQ(Text(form->PnlSaveFolder), HostPath("C/Backups"));
  EXPECT_EQ(form->CurrentFolder, "C:\\Data2");  // the destination moves no folder list
  // Moves the current directory away on purpose. Finding C:\Kolvane after the click then shows
  // that saving put it back, not that it had never changed.
  ASSERT_TRUE(platform::SetCurrentDir("C:\\Data1"));
  Dialogs.Answer(TModalResult::mrOk, "C:\\Kolvane\\Weekly Backup.bus");
  form->BtnSave->click();
  EXPECT_EQ(platform::GetCurrentDir(), "C:\\Kolvane");
  // The set file is plain text: the destination on the first line, then one entry per line, each
  // line ended by CR LF, the last one too.
  EXPECT_EQ(ReadHostFile("C/Kolvane/Weekly Backup.bus"), "C:\\Backups\r\nC:\\Data1\\A.txt\r\nC:\\Data2\\c.doc\r\n");
  EXPECT_EQ(Rereads, 1);
  EXPECT_EQ(Selected(*form).size(), 2u);  // the selection stays
  // The next save proposes the name used last.
  Dialogs.Answer(TModalResult::mrCancel);
  form->BtnSave->click();
  ASSERT_EQ(Dialogs.Of("save").size(), 2u);
  EXPECT_EQ(Dialogs.Of("save")[1].Text, "C:\\Kolvane\\Weekly Backup.bus");
  EXPECT_EQ(Rereads, 1);
}

TEST_F(FormSetupTest, SavingNothingSaysSoAndWritesNothing) {
  auto form = Open();
  form->BtnSave->click();
  // Records holds dialogs of every kind, so a size of 1 also shows that the save dialog was never
  // opened: the empty selection is caught before a name is asked for.
  ASSERT_EQ(Dialogs.Records.size(), 1u);
  EXPECT_EQ(Dialogs.Records[0].Kind, "message");
  EXPECT_EQ(Dialogs.Records[0].Text, "Please select files for backup set.");
  EXPECT_EQ(Dialogs.Records[0].Title, "No Files Selected");
  EXPECT_EQ(Dialogs.Records[0].Icon, TMsgDlgType::mtInformation);
  EXPECT_EQ(Dialogs.Records[0].Buttons, mbOK);
  EXPECT_EQ(Rereads, 0);
}

TEST_F(FormSetupTest, TheMergeRuleKeepsTheEntryAlreadyThereAndARootGetsOneSeparator) {
  WriteHostFile("C/Data/report.doc", "r");
  WriteHostFile("C/autoexec.bat", "a");
  // The first line is the destination; the other four are entries. They are unsorted, name
  // C:\z.txt twice and spell report.doc in other letter case than the disk does, which gives the
  // merge below something to settle.
  WriteHostFile("C/Kolvane/old.bus", "D:\\Else\r\nc:\\DATA\\REPORT.DOC\r\nC:\\z.txt\r\nC:\\b.txt\r\nC:\\z.txt\r\n");
  auto form = Open();
  Dialogs.Answer(TModalResult::mrOk, "C:\\Kolvane\\old.bus");
  form->BtnEdit->click();
  // Loaded as stored: out of order, repeated.
  EXPECT_EQ(Selected(*form), (std::vector<std::string>{"c:\\DATA\\REPORT.DOC", "C:\\z.txt", "C:\\b.txt", "C:\\z.txt"}));
  // Four entries are counted, the repeated one included, but just one byte: report.doc holds "r"
  // and is found in spite of its spelling, while z.txt and b.txt do not exist and add nothing.
  EXPECT_EQ(Text(form->Label7), "Selected Files - 4    Bytes - 1");
  ChooseFolder(*form, "C:\\Data");
  Pick(form->FileListBox1, "report.doc");
  // Adding one file puts the whole list in order. The second C:\z.txt goes, and the picked
  // C:\Data\report.doc gives way to the entry that differs from it in letter case alone. The order
  // ignores case too; by byte value c:\DATA would come after C:\z.txt.
  EXPECT_EQ(Selected(*form), (std::vector<std::string>{"C:\\b.txt", "c:\\DATA\\REPORT.DOC", "C:\\z.txt"}));
  ChooseFolder(*form, "C:\\");
  // A root already ends in a backslash, unlike C:\Data. Joining it to a name must not add a second
  // one, or the entry would read C:\\autoexec.bat.
  EXPECT_EQ(form->CurrentFolder, "C:\\");
  Pick(form->FileListBox1, "autoexec.bat");
  EXPECT_EQ(Selected(*form),
            (std::vector<std::string>{"C:\\autoexec.bat", "C:\\b.txt", "c:\\DATA\\REPORT.DOC", "C:\\z.txt"}));
  // Clicking the same file again changes nothing.
  Pick(form->FileListBox1, "autoexec.bat");
  EXPECT_EQ(Selected(*form).size(), 4u);
}

// Loading once threw the set's destination away, so saving the set again silently pointed it
// at the floppy drive.
TEST_F(FormSetupTest, ALoadedSetSavedAgainKeepsItsDestination) {
  // Holds a destination, an entry with blanks around it, an empty line and a folder line with a
  // trailing backslash. None of the entries exists on the disk.
  WriteHostFile("C/Kolvane/Docs.bus", "C:\\Stored\\Place\r\n  C:\\Data\\a.txt  \r\n\r\nC:\\Data\\\r\n");
  auto form = Open();
  Dialogs.Answer(TModalResult::mrOk, "C:\\Kolvane\\Docs.bus");
  form->BtnEdit->click();
  ASSERT_EQ(Dialogs.Of("open").size(), 1u);
  EXPECT_EQ(Text(form->PnlSaveFolder), HostPath("C/Stored/Place"));
  EXPECT_EQ(form->SaveToFolder, "C:\\Stored\\Place");
  // The blank line is listed and counts nothing; the folder line counts one file of 0 bytes.
  EXPECT_EQ(Selected(*form), (std::vector<std::string>{"C:\\Data\\a.txt", "", "C:\\Data\\"}));
  // The two counted entries are the missing a.txt, which counts as a file of 0 bytes, and the
  // folder line.
  EXPECT_EQ(Text(form->Label7), "Selected Files - 2    Bytes - 0");
  Dialogs.Answer(TModalResult::mrOk, "C:\\Kolvane\\Docs.bus");
  form->BtnSave->click();
  ASSERT_EQ(Dialogs.Of("save").size(), 1u);
  EXPECT_EQ(Dialogs.Of("save")[0].Text, "C:\\Kolvane\\Docs.bus");  // proposed: the loaded set
  // The blanks around a.txt were trimmed on loading and are not written back, whereas the empty
  // line and the trailing backslash of the folder line are.
  EXPECT_EQ(ReadHostFile("C/Kolvane/Docs.bus"), "C:\\Stored\\Place\r\nC:\\Data\\a.txt\r\n\r\nC:\\Data\\\r\n");
  // A set that cannot be read: the error box, and the list keeps what it had (nothing).
  Dialogs.Answer(TModalResult::mrOk, "C:\\Kolvane\\missing.bus");
  form->BtnEdit->click();
  EXPECT_EQ(Dialogs.Of("error").size(), 1u);
  EXPECT_TRUE(Selected(*form).empty());
  // A load that fails leaves the destination alone, so a set built afterwards still goes to the
  // place shown in the editor.
  EXPECT_EQ(form->SaveToFolder, "C:\\Stored\\Place");
}

// A set loaded and saved unchanged is the same file, byte for byte, whatever its destination.
TEST_F(FormSetupTest, LoadingAndSavingASetWritesTheSameBytes) {
  // The sets cover a wildcard, entries out of order, a network destination, 8-bit names, a
  // trailing backslash and an empty line. The literal is split after \xFC because a hex escape
  // swallows the hex digits that follow it, and the c of "cher" is one.
  const char* const sets[] = {
      "A:\\\r\nC:\\Data\\a.txt\r\n",
      "C:\\Backups\r\nC:\\Data\\*.doc\r\nC:\\Data\\b.txt\r\nC:\\Data\\a.txt\r\n",
      "\\\\server\\share\\Backups\r\nC:\\Users\\tester\\Documents\\Quarterly reports\\2026\\report.doc\r\n",
      "D:\\B\xFC" "cher\r\nC:\\B\xFC" "cher\\a.txt\r\n",  // 8-bit Windows names
      "C:\\Backups\\\r\nC:\\a.txt\r\n\r\nC:\\b.txt\r\n",
  };
  // One editor serves all the sets, so each load must fully replace the entries and destination
  // left by the set before it.
  auto form = Open();
  for (const char* content : sets) {
    SCOPED_TRACE(content);
    WriteHostFile("C/Kolvane/Round.bus", content);
    Dialogs.Answer(TModalResult::mrOk, "C:\\Kolvane\\Round.bus");
    form->BtnEdit->click();
    // Saved under another name than it was loaded from. With the same name the comparison would
    // pass even if nothing had been written.
    Dialogs.Answer(TModalResult::mrOk, "C:\\Kolvane\\Copy.bus");
    form->BtnSave->click();
    EXPECT_EQ(ReadHostFile("C/Kolvane/Copy.bus"), content);
  }
  EXPECT_TRUE(Dialogs.Of("error").empty());
}

// Without a floppy the editor once proposed A:\ all the same, and the first backup asked
// for a disk in a drive that does not exist.
TEST_F(FormSetupTest, WithoutAFloppyANewSetBacksUpToTheHomeBackupsFolder) {
  // The drive has to be gone before the editor is constructed: the default destination is already
  // chosen when Open() returns.
  std::filesystem::remove_all(HostPath("A"));
  WriteHostFile("C/Data/a.txt", "a");
  auto form = Open();
  EXPECT_EQ(form->SaveToFolder, "C:\\Users\\tester\\Backups");
  EXPECT_EQ(Text(form->PnlSaveFolder), HostPath("C/Users/tester/Backups"));
  EXPECT_NE(form->Label6->Caption().find("default: " + HostPath("C/Users/tester/Backups") + " )"), std::string::npos);
  ChooseFolder(*form, "C:\\Data");
  Pick(form->FileListBox1, "a.txt");
  Dialogs.Answer(TModalResult::mrOk, "C:\\Kolvane\\First.bus");
  form->BtnSave->click();
  // rfind with position 0 can match at the very start only, so a result of 0 means "begins with".
  // The home Backups folder must be the first line, where a set keeps its destination.
  EXPECT_EQ(ReadHostFile("C/Kolvane/First.bus").rfind("C:\\Users\\tester\\Backups\r\n", 0), 0u);
  // Once the set is saved its proposed destination must exist as a real folder, so that the first
  // backup has somewhere to write.
  EXPECT_TRUE(std::filesystem::is_directory(HostPath("C/Users/tester/Backups")));
}

TEST_F(FormSetupTest, SelectAllWithAndWithoutSubFolders) {
  // Hidden and system files are told apart here by stored attributes. Where those cannot be kept
  // the case says nothing about the editor, so it is skipped rather than failed.
  if (!StoredFlags()) GTEST_SKIP() << "the sandbox's file system keeps no stored attributes";
  WriteHostFile("C/T/a.txt", "aa");
  WriteHiddenHostFile("C/T/.hidden.txt", "h");
  WriteHostFile("C/T/sys.dat", "sss");
  WriteHostFile("C/T/Sub/c.txt", "cccc");
  WriteHostFile("C/T/HidDir/h.txt", "h");
  WriteHostFile("C/T/SysDir/s.txt", "s");
  WriteHostFile("C/T/.dot/d.txt", "d");  // a dot-folder is an ordinary one
  ASSERT_TRUE(platform::FileSetAttr("C:\\T\\sys.dat", faSysFile | faArchive));
  ASSERT_TRUE(platform::FileSetAttr("C:\\T\\HidDir", faHidden));
  ASSERT_TRUE(platform::FileSetAttr("C:\\T\\SysDir", faSysFile));
  auto form = Open();
  ChooseFolder(*form, "C:\\T");
  form->CheckBox2->setChecked(false);
  form->BtnAll->click();
  // Without sub-folders the files themselves are listed. The hidden .hidden.txt and the system
  // file sys.dat are passed over, which leaves a.txt.
  EXPECT_EQ(Selected(*form), (std::vector<std::string>{"C:\\T\\a.txt"}));
  // After this form of "Select All" the caption shows the count alone, with no bytes part; the
  // exact comparison holds it to that.
  EXPECT_EQ(Text(form->Label7), "Selected Files - 1");
  // With sub-folders the folder stays one folder entry, counted as the backup will take it.
  form->CheckBox2->setChecked(true);
  form->BtnAll->click();
  // The leading > marks an entry that takes in the folder's whole tree. It stands beside the a.txt
  // listed before and sorts ahead of it, as > comes before C by byte value.
  const std::vector<std::string> all = {">C:\\T\\*.*", "C:\\T\\a.txt"};
  EXPECT_EQ(Selected(*form), all);
  // Only the beginning of the caption is checked here. The full text is kept to show that a second
  // click neither adds the entry again nor counts it twice.
  const std::string totals = Text(form->Label7);
  EXPECT_EQ(totals.rfind("Selected Files - ", 0), 0u) << totals;
  form->BtnAll->click();
  EXPECT_EQ(Selected(*form), all);
  EXPECT_EQ(Text(form->Label7), totals);
  EXPECT_EQ(Text(form->Label10), "");
  form->BtnClear->click();
  EXPECT_TRUE(Selected(*form).empty());
  EXPECT_EQ(Text(form->Label7), "Selected Files - 0");
}

// "Select All" with sub-folders once saved the files it found that day, so a file added to
// the folder later was neither backed up nor named anywhere.
TEST_F(FormSetupTest, SelectAllWithSubFoldersTakesFilesAddedLater) {
  WriteHostFile("C/T/a.txt", "aa");
  WriteHostFile("C/T/Sub/c.txt", "cccc");
  auto form = Open();
  ChooseFolder(*form, "C:\\T");
  form->CheckBox2->setChecked(true);
  form->BtnAll->click();
  // One entry, yet two files: a.txt with 2 bytes and Sub\c.txt with 4 make 6. The count comes from
  // the disk, not from the number of rows.
  EXPECT_EQ(Text(form->Label7), "Selected Files - 2    Bytes - 6");
  std::filesystem::create_directories(HostPath("C/Backups"));
  ChooseFolder(*form, "C:\\Backups", true);
  Dialogs.Answer(TModalResult::mrOk, "C:\\Kolvane\\Tree.bus");
  form->BtnSave->click();
  // The saved set names the tree and no single file, which is what lets a later backup pick up
  // files that did not exist yet.
  EXPECT_EQ(ReadHostFile("C/Kolvane/Tree.bus"), "C:\\Backups\r\n>C:\\T\\*.*\r\n");

  // Written after the save and in a folder that is new as well, so neither the file nor its folder
  // could have been known to the set.
  WriteHostFile("C/T/Sub/Deeper/later.txt", "made after the set was saved");
  // From here on the engine works without the editor: it reads the saved set and runs the backup,
  // so the file on disk is the one link between the two halves of the case.
  const TBackupSet set = ReadBackupSet("C:\\Kolvane\\Tree.bus");
  TZipWriter zip;
  ConfigureBackupWriter(zip);
  const TBackupRun run = RunBackup(zip, ArchivePath(set.Destination, "Tree.bus"), set.Entries, false);
  EXPECT_EQ(run.Count, 3) << run.Error;  // and T, Sub and Deeper, not counted
  // ArchivePath was given the set's file name, Tree.bus, and the archive is read back as Tree.zip
  // in the set's destination.
  zip.SetZipName("C:\\Backups\\Tree.zip");
  zip.ReadZip();
  std::vector<std::string> names;
  // Entries with an empty file name, such as those for folders, are passed over. The remaining
  // names come without their folders and are sorted below, so the order inside the archive does
  // not matter.
  for (int32_t i = 0; i < zip.Count(); ++i)
    if (!zip.FileName(i).empty()) names.push_back(zip.FileName(i));
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "c.txt", "later.txt"}));
}

// Names Windows could not carry, case twins and dot-files are listed, picked, counted and
// saved like any other (spelled in the path space); once they were not listed at all.
TEST_F(FormSetupTest, EveryHostNameIsListedPickedCountedAndSaved) {
  // Each file is one byte longer than the one before, 1 to 6, so the expected total is 21 and any
  // file left out shows in the sum.
  WriteHostFile("C/Odd/a?b", "1");
  WriteHostFile("C/Odd/meeting 10:30.txt", "22");
  WriteHostFile("C/Odd/Notes.txt", "333");
  // Differs from the file before it in letter case alone, so the host file system must tell the
  // two apart for six files to exist.
  WriteHostFile("C/Odd/notes.txt", "4444");
  WriteHostFile("C/Odd/.bashrc", "55555");
  WriteHostFile("C/Odd/trailing ", "666666");
  // The lists show these three names in the spelling SpellHostName gives them, so the expected
  // values are made with the same function instead of being typed out.
  const std::string q = platform::SpellHostName("a?b"), colon = platform::SpellHostName("meeting 10:30.txt"),
                    blank = platform::SpellHostName("trailing ");
  auto form = Open();
  ChooseFolder(*form, "C:\\Odd");
  EXPECT_EQ(Text(form->Label4), "Files in Folder - 6");
  const std::vector<std::string> shown = form->FileListBox1->Strings();
  for (const std::string& name : {q, colon, std::string("Notes.txt"), std::string("notes.txt"), std::string(".bashrc"), blank})
    EXPECT_NE(std::find(shown.begin(), shown.end(), name), shown.end()) << name;
  for (const std::string& name : shown) Pick(form->FileListBox1, name);
  EXPECT_EQ(Selected(*form).size(), 6u);
  EXPECT_EQ(Text(form->Label7), "Selected Files - 6    Bytes - 21");
  form->BtnClear->click();
  form->EditWildCard->setText("*");
  form->BtnWildCard->click();
  EXPECT_EQ(Text(form->Label7), "Selected Files - 6    Bytes - 21");  // *.* counts every one of them

  // The names are picked one by one again because the wildcard entry alone would not write them
  // into the set file, and the searches below look for single names.
  for (const std::string& name : shown) Pick(form->FileListBox1, name);
  ChooseFolder(*form, "C:\\Backups", true);
  Dialogs.Answer(TModalResult::mrOk, "C:\\Kolvane\\Odd.bus");
  form->BtnSave->click();
  const std::string saved = ReadHostFile("C/Kolvane/Odd.bus");
  // Lines are trimmed when a set is loaded, so a raw blank at the end of a name would be lost. The
  // spelled form has to keep it.
  EXPECT_NE(saved.find("C:\\Odd\\" + blank + "\r\n"), std::string::npos);  // the blank survives the line trim
  EXPECT_NE(saved.find("C:\\Odd\\notes.txt\r\n"), std::string::npos);
  EXPECT_NE(saved.find("C:\\Odd\\Notes.txt\r\n"), std::string::npos);
}

TEST_F(FormSetupTest, SelectAllOnADriveRootGivesOneSeparator) {
  MapDrive('E', "E", platform::DriveType::Fixed);
  WriteHostFile("E/top.txt", "t");
  WriteHostFile("E/Sub/in.txt", "i");
  auto form = Open();
  ChooseFolder(*form, "E:\\");
  // "Include Subfolders" is on from the start, so this first click gives the tree entry. Switching
  // it off then adds the root's own file and leaves the tree entry in place.
  form->BtnAll->click();
  EXPECT_EQ(Selected(*form), (std::vector<std::string>{">E:\\*.*"}));
  form->CheckBox2->setChecked(false);
  form->BtnAll->click();
  EXPECT_EQ(Selected(*form), (std::vector<std::string>{">E:\\*.*", "E:\\top.txt"}));
}

TEST_F(FormSetupTest, AbortDuringASubFolderScanKeepsWhatWasFoundAndOtherCommandsWait) {
  WriteHostFile("C/T/a.txt", "a");
  WriteHostFile("C/T/Sub/b.txt", "b");
  WriteHostFile("C/T/Sub/Deep/c.txt", "c");
  WriteHostFile("C/Kolvane/x.txt", "x");
  auto form = Open();
  // Picked as a witness: if "Clear" were carried out during the scan this entry would vanish, and
  // the check after the scan would notice.
  Pick(form->FileListBox1, "x.txt");
  ChooseFolder(*form, "C:\\T");
  form->BtnScreen->click();
  form->CheckBox1->setChecked(true);
  // Pressed while the first folder lets its messages run: "Clear" is ignored, "Abort" stops
  // the scan at that folder's end.
  QMetaObject::invokeMethod(form->BtnClear, "click", Qt::QueuedConnection);
  QMetaObject::invokeMethod(form->BtnAbort, "click", Qt::QueuedConnection);
  // This click does not return until the scan is over, so the two presses had to be queued
  // beforehand. They run in their order when the scan first processes events. Only a.txt, from the
  // first folder, is found before "Abort" takes hold.
  form->BtnFind->click();
  EXPECT_TRUE(form->AbortScan);
  EXPECT_EQ(form->ScreenList->Strings(), (std::vector<std::string>{"C:\\T\\a.txt"}));
  EXPECT_EQ(Selected(*form), (std::vector<std::string>{"C:\\Kolvane\\x.txt"}));
  EXPECT_FALSE(form->Scanning());

  // Closing during a scan aborts it; the window closes once the scan has ended.
  form->show();
  QMetaObject::invokeMethod(form.get(), "reject", Qt::QueuedConnection);
  form->BtnFind->click();
  // The request to close has already arrived during the scan, but the window must stay until the
  // scan has unwound, as the scan is still using the form.
  EXPECT_TRUE(form->isVisible());
  // Several rounds, since handling one posted event may post the next before the window is finally
  // closed.
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
  EXPECT_FALSE(form->isVisible());
}

TEST_F(FormSetupTest, WildcardEntriesCountTheirFilesOnce) {
  WriteHostFile("C/W/a.doc", "12");
  WriteHostFile("C/W/b.DOC", "345");
  WriteHostFile("C/W/c.txt", "x");
  WriteHostFile("C/W/noext", "yy");
  auto form = Open();
  ChooseFolder(*form, "C:\\W");
  form->EditWildCard->setText("doc");
  form->BtnWildCard->click();
  form->BtnWildCard->click();
  EXPECT_EQ(Selected(*form), (std::vector<std::string>{"C:\\W\\*.doc"}));
  // The extension matches in any letter case: a.doc has 2 bytes and b.DOC has 3, together 5. The
  // second click added neither a row nor a second count.
  EXPECT_EQ(Text(form->Label7), "Selected Files - 2    Bytes - 5");
  form->EditWildCard->setText("");
  form->BtnWildCard->click();
  // An empty extension makes the entry *., which takes files without an extension. It adds noext
  // with its 2 bytes, so the total goes from 2 files and 5 bytes to 3 files and 7 bytes.
  EXPECT_EQ(Selected(*form), (std::vector<std::string>{"C:\\W\\*.", "C:\\W\\*.doc"}));
  EXPECT_EQ(Text(form->Label7), "Selected Files - 3    Bytes - 7");
}

TEST_F(FormSetupTest, AccessedFilesFollowWritesAndTheAttributeReset) {
  WriteHostFile("C/P/data.db", "d");
  WriteHostFile("C/P/ro.cfg", "r");
  WriteHostFile("C/P/x", "1");
  WriteHostFile("C/P/Sub/inner.txt", "i");
  // Read-only and freshly written at once, so the file is listed as accessed but cannot have its
  // archive bit cleared by the reset.
  ASSERT_TRUE(platform::FileSetAttr("C:\\P\\ro.cfg", faReadOnly | faArchive));
  auto form = Open();
  ChooseFolder(*form, "C:\\P");
  EXPECT_EQ(form->FileListBox2->Strings(), (std::vector<std::string>{"data.db", "ro.cfg", "x"}));
  EXPECT_EQ(Text(form->Label1), "Accessed Files - 3");
  form->BtnReset->click();
  // data.db and x lose their archive bit and leave the list. ro.cfg keeps its bit because it is
  // read-only, so it stays listed.
  EXPECT_EQ(form->FileListBox2->Strings(), (std::vector<std::string>{"ro.cfg"}));
  EXPECT_EQ(Text(form->Label1), "Accessed Files - 1");
  EXPECT_EQ(form->FileListBox1->count(), 3);  // the folder list is not re-read
  // The reset covers the shown folder and does not go down into Sub, whose file still has its bit.
  EXPECT_NE(platform::FileGetAttr("C:\\P\\Sub\\inner.txt") & faArchive, 0);
  EXPECT_EQ(platform::FileGetAttr("C:\\P\\Sub") & faArchive, 0);
  // The program writes a file: it is back at the next re-read.
  WriteHostFile("C/P/data.db", "changed");
  form->FileListBox2->Update();
  EXPECT_EQ(form->FileListBox2->Strings(), (std::vector<std::string>{"data.db", "ro.cfg"}));
  Pick(form->FileListBox2, "data.db");
  EXPECT_EQ(Selected(*form), (std::vector<std::string>{"C:\\P\\data.db"}));
  // The size is read anew: "changed" has 7 bytes, whereas the file held 1 when the folder was
  // chosen.
  EXPECT_EQ(Text(form->Label7), "Selected Files - 1    Bytes - 7");
}

// Lays out files on both sides of one cutoff, midnight at the start of 1 March 2026: one stamped
// exactly then, two just after it with one of them hidden, one from the day before, and one just
// after it in a sub-folder.
class ScreenByDateTest : public FormSetupTest {
 protected:
  // 2026-03-01 00:00:00 and two seconds later, as MS-DOS date-times.
  static constexpr uint32_t kMidnight = ((2026 - 1980) << 25) | (3 << 21) | (1 << 16);
  void SetUp() override {
    FormSetupTest::SetUp();
    WriteHostFile("C/S/at.txt", "");
    WriteHostFile("C/S/later.txt", "");
    WriteHiddenHostFile("C/S/.hidden", "");
    WriteHostFile("C/S/old.txt", "");
    WriteHostFile("C/S/Sub/deep.txt", "");
    ASSERT_TRUE(platform::FileSetDate("C:\\S\\at.txt", kMidnight));
    // An MS-DOS date-time keeps the year since 1980 from bit 25, the month from bit 21, the day
    // from bit 16 and the time below that. Seconds count in steps of two, so setting the lowest
    // bit means 00:00:02.
    ASSERT_TRUE(platform::FileSetDate("C:\\S\\later.txt", kMidnight | 1));
    ASSERT_TRUE(platform::FileSetDate("C:\\S\\.hidden", kMidnight | 1));
    ASSERT_TRUE(platform::FileSetDate("C:\\S\\old.txt", ((2026 - 1980) << 25) | (2 << 21) | (28 << 16)));
    ASSERT_TRUE(platform::FileSetDate("C:\\S\\Sub\\deep.txt", kMidnight | 1));
  }
  // The calendar's answer carries the date in its third field and no text. It is queued before the
  // click for the same reason as in ChooseFolder.
  void SetDate(TFormSetup& form, QDate date) {
    Dialogs.Answers.push_back({TModalResult::mrOk, {}, date});
    form.BtnNew->click();
  }
};

TEST_F(ScreenByDateTest, ScansOneFolderOrTheTreeFromTheCutoff) {
  auto form = Open();
  // Shown for real, because the checks in this case use isVisible(), which is false for children
  // of a form that is not on screen.
  form->show();
  ChooseFolder(*form, "C:\\S");
  form->BtnScreen->click();
  EXPECT_TRUE(form->GroupBox4->isVisible());
  EXPECT_FALSE(form->Label10->isVisible());
  EXPECT_EQ(form->HelpContext, 50);
  SetDate(*form, QDate(2026, 3, 1));
  EXPECT_EQ(form->EditDate->text(), QLocale().toString(QDate(2026, 3, 1), QLocale::ShortFormat));
  // Cancelling the calendar keeps the date.
  Dialogs.Answer(TModalResult::mrCancel);
  form->EditDate->Click();
  // One calendar came from the "New Date" button and one from clicking the date field, so both
  // ways lead to the same dialog.
  EXPECT_EQ(Dialogs.Of("date").size(), 2u);
  EXPECT_EQ(form->ScanDate, QDate(2026, 3, 1));

  form->BtnFind->click();
  // A file must be newer than the start of the chosen day: at.txt, stamped exactly at midnight, is
  // left out, as is old.txt. The hidden file is listed when a single folder is scanned.
  EXPECT_EQ(form->ScreenList->Strings(), (std::vector<std::string>{"C:\\S\\.hidden", "C:\\S\\later.txt"}));
  EXPECT_EQ(Text(form->Label5), "New/Modified Files - 2");
  form->CheckBox1->setChecked(true);
  Key(form.get(), Qt::Key_Return);  // Enter scans while the group is shown
  // The scan of the tree replaces the earlier results. It brings in deep.txt from Sub and, unlike
  // the scan of one folder, does not list the hidden file.
  EXPECT_EQ(form->ScreenList->Strings(), (std::vector<std::string>{"C:\\S\\later.txt", "C:\\S\\Sub\\deep.txt"}));
  Pick(form->ScreenList, "C:\\S\\later.txt");
  EXPECT_EQ(Selected(*form), (std::vector<std::string>{"C:\\S\\later.txt"}));
  form->BtnAll2->click();
  // "All" adds the results to the selection by the same merge: later.txt was already picked and
  // appears once.
  EXPECT_EQ(Selected(*form), (std::vector<std::string>{"C:\\S\\later.txt", "C:\\S\\Sub\\deep.txt"}));
  EXPECT_EQ(Text(form->Label7), "Selected Files - 2");
  // Escape closes the group and empties its list; the selection stays.
  Key(form.get(), Qt::Key_Escape);
  EXPECT_FALSE(form->GroupBox4->isVisible());
  EXPECT_TRUE(form->Label10->isVisible());
  EXPECT_EQ(form->ScreenList->count(), 0);
  EXPECT_EQ(Selected(*form).size(), 2u);
  // With the group hidden, Escape closes the editor, asking first for a selection not saved.
  form->show();
  Dialogs.Answer(TModalResult::mrNo);
  Key(form.get(), Qt::Key_Escape);
  EXPECT_EQ(Dialogs.Messages.back().Text, "The selected files are not saved as a backup set. Close the editor without saving them?");
  // With No as the default button a stray Enter keeps the window and the selection.
  EXPECT_EQ(Dialogs.Messages.back().DefaultButton, mbNo);
  EXPECT_TRUE(form->isVisible());
  EXPECT_EQ(Selected(*form).size(), 2u);
  form->BtnClear->click();
  // "All" with no results keeps the selection and shows its count.
  form->BtnScreen->click();
  form->BtnAll2->click();
  EXPECT_EQ(Text(form->Label7), "Selected Files - 0");
}

// Puts one link of each kind on the sandbox desktop: a local program, a network one, a launcher, a
// program in a drive root, a link without a target and a damaged one. Two more are hidden and must
// not be listed.
class LinkPagesTest : public FormSetupTest {
 protected:
  void SetUp() override {
    FormSetupTest::SetUp();
    using namespace testing::lnk;
    WriteHostFile("C/Apps/Editor/edit.exe", "program");
    WriteHostFile("C/Apps/Editor/edit.ini", "settings");
    WriteHostFile("C/Apps/Editor/Data/notes.txt", "n");
    WriteHostFile("C/root.exe", "r");
    WriteHostFile("C/bin/viewer", "#!/bin/sh\n");
    const std::string desk = "C/Users/tester/Desktop/";
    WriteHostFile(desk + "edit.lnk", Header(kHasLinkInfo) + LinkInfo("C:\\Apps\\Editor\\edit.exe", "", ""));
    WriteHostFile(desk + "net.lnk",
                  Header(kHasLinkInfo) + LinkInfo("C:\\Mapped\\tool.exe", "\\\\SERVER\\Share", "Tools\\tool.exe"));
    WriteHostFile(desk + "viewer.desktop", "[Desktop Entry]\nName=Viewer\nExec=viewer %f\n");
    WriteHostFile(desk + "Games/root.lnk", Header(kHasLinkInfo) + LinkInfo("C:\\root.exe", "", ""));
    WriteHostFile(desk + "Games/none.lnk", Header(0));
    // A shell link header is 76 bytes long. Cut to 60 it ends too early, so reading this link
    // fails instead of giving an empty target.
    WriteHostFile(desk + "Games/broken.lnk", Header(kHasLinkInfo).substr(0, 60));
    WriteHiddenHostFile(desk + ".hidden.lnk", Header(0));
    WriteHostFile(desk + ".secret/in-hidden.lnk", Header(0));
    // A leading dot does not make a folder hidden here, so the attribute is set as well. The link
    // inside then has to be left out because of its folder, not because of its own name.
    ASSERT_TRUE(platform::FileSetAttr(*platform::ToWindowsPath(HostPath(desk + ".secret")), platform::faHidden));
    // PATH belongs to the whole process. It is kept before being replaced and put back in
    // TearDown; otherwise later cases would look for programs in a sandbox that is gone. Pointing
    // it at C/bin lets the launcher's "viewer" resolve to the file written above.
    savedPath_ = platform::GetEnv("PATH");
    setenv("PATH", HostPath("C/bin").c_str(), 1);
  }
  void TearDown() override {
    setenv("PATH", savedPath_.c_str(), 1);
    FormSetupTest::TearDown();
  }
  std::string savedPath_;
};

TEST_F(LinkPagesTest, ListsDesktopLinksAndChoosingOneShowsItsProgramsFolder) {
  auto form = Open();
  std::vector<std::string> opened;
  // Replaces the action behind "Test Link" with one that notes the target, so that no program is
  // started.
  form->OpenLink = [&](const std::string& t) { opened.push_back(t); };
  form->PageControl1->setCurrentIndex(1);
  // There is one file group for several pages: it is moved to the page being shown. Code that
  // looks for it under TabSheet1 finds it there only while that page holds it.
  EXPECT_EQ(form->GroupBox1->parentWidget(), form->TabSheet2);
  EXPECT_EQ(form->GroupBox1->pos(), QPoint(31, 246));
  EXPECT_EQ(form->GroupBox2->parentWidget(), form->TabSheet2);
  EXPECT_EQ(form->HelpContext, 50);
  const std::string d = "C:\\Users\\tester\\Desktop\\";
  // The desktop's own links come first, then those in Games, each in order of name. The two hidden
  // ones are missing, hence the 6 in the title.
  const std::vector<std::string> links = {d + "edit.lnk", d + "net.lnk", d + "viewer.desktop", d + "Games\\broken.lnk",
                                          d + "Games\\none.lnk", d + "Games\\root.lnk"};
  EXPECT_EQ(form->ListBox1->Strings(), links);
  EXPECT_EQ(form->GroupBox2->title(), "6 Desktop Link Files");

  Pick(form->ListBox1, d + "edit.lnk");
  EXPECT_EQ(form->LinkTarget, "C:\\Apps\\Editor\\edit.exe");
  EXPECT_EQ(form->CurrentFolder, "C:\\Apps\\Editor");
  // The host path, cut at its front to fit.
  EXPECT_EQ(Text(form->Panel1).rfind("    Folder:    /", 0), 0u) << Text(form->Panel1);
  // The part in between depends on where the sandbox lies on the host, so just the beginning and
  // the end of the line are compared.
  EXPECT_TRUE(Text(form->Panel1).ends_with("/C/Apps/Editor")) << Text(form->Panel1);
  EXPECT_EQ(form->FileListBox1->Strings(), (std::vector<std::string>{"edit.exe", "edit.ini"}));
  EXPECT_EQ(Text(form->Label1), "Accessed Files - 2");
  EXPECT_TRUE(form->BtnTestLink->isEnabled());
  form->BtnTestLink->click();
  EXPECT_EQ(opened, (std::vector<std::string>{"C:\\Apps\\Editor\\edit.exe"}));
  // The button goes off once it has been used, and choosing a link or pressing "Rescan" turns it
  // on again.
  EXPECT_FALSE(form->BtnTestLink->isEnabled());
  form->Btnrefresh->click();  // "Rescan" enables it again
  EXPECT_TRUE(form->BtnTestLink->isEnabled());

  // The launcher's program, found on PATH.
  Pick(form->ListBox1, d + "viewer.desktop");
  EXPECT_EQ(form->CurrentFolder, "C:\\bin");
  // A program in a drive root shows the root.
  Pick(form->ListBox1, d + "Games\\root.lnk");
  EXPECT_EQ(form->CurrentFolder, "C:\\");
  EXPECT_NE(form->FileListBox1->count(), 0);

  // The network form is preferred; the share is not reachable: the error box, folders kept.
  Pick(form->ListBox1, d + "net.lnk");
  // This link holds both a local path, C:\Mapped\tool.exe, and a network form. The target is the
  // share and the remaining path joined by one backslash.
  EXPECT_EQ(form->LinkTarget, "\\\\SERVER\\Share\\Tools\\tool.exe");
  ASSERT_EQ(Dialogs.Of("error").size(), 1u);
  EXPECT_EQ(form->CurrentFolder, "C:\\");
  // A damaged link: "Read error.", and "Test Link" keeps the link file's own path.
  Pick(form->ListBox1, d + "Games\\broken.lnk");
  ASSERT_EQ(Dialogs.Of("error").size(), 2u);
  EXPECT_EQ(Dialogs.Of("error")[1].Text, "Read error.");
  EXPECT_EQ(form->LinkTarget, d + "Games\\broken.lnk");
  EXPECT_TRUE(form->BtnTestLink->isEnabled());
}

TEST_F(LinkPagesTest, ALinkWithoutATargetLeavesTheFoldersAndResetTouchesNothing) {
  auto form = Open();
  form->PageControl1->setCurrentIndex(1);
  const std::string d = "C:\\Users\\tester\\Desktop\\";
  Pick(form->ListBox1, d + "edit.lnk");
  Pick(form->ListBox1, d + "Games\\none.lnk");
  EXPECT_EQ(form->LinkTarget, "");
  // The earlier link's folder stays on view although the chosen link has no target.
  EXPECT_EQ(form->CurrentFolder, "C:\\Apps\\Editor");
  EXPECT_EQ(form->FileListBox1->Directory(), "C:\\Apps\\Editor\\");
  form->BtnReset->click();
  // The lists still show Editor, but the chosen link does not lead there. The reset must not clear
  // the bits of a folder that belongs to another link, so edit.ini keeps its own.
  EXPECT_NE(platform::FileGetAttr("C:\\Apps\\Editor\\edit.ini") & faArchive, 0);
  // Choosing a folder again lets it work.
  form->PageControl1->setCurrentIndex(0);
  ChooseFolder(*form, "C:\\Apps\\Editor");
  form->BtnReset->click();
  EXPECT_EQ(platform::FileGetAttr("C:\\Apps\\Editor\\edit.ini") & faArchive, 0);
  EXPECT_EQ(Text(form->Label1), "Accessed Files - 0");
}

TEST_F(LinkPagesTest, AMissingStartMenuFolderSaysSoAndListsNothing) {
  auto form = Open();
  form->PageControl1->setCurrentIndex(2);
  // Said in the page's title, not in a box at every visit ("Start Directory is not valid.").
  EXPECT_TRUE(Dialogs.Of("message").empty());
  EXPECT_EQ(form->ListBox1->count(), 0);
  // Only the start of the title is compared, since what follows the opening bracket is not the
  // same on every host.
  EXPECT_EQ(form->GroupBox2->title().toStdString().rfind("0 Start Menu Link Files (no ", 0), 0u)
      << form->GroupBox2->title().toStdString();
  EXPECT_EQ(form->GroupBox2->parentWidget(), form->TabSheet3);
  EXPECT_EQ(form->Panel3->parentWidget(), form->TabSheet3);
  // Back on page 1 the shared group returns; the date group stays hidden.
  form->PageControl1->setCurrentIndex(0);
  EXPECT_EQ(form->GroupBox1->parentWidget(), form->TabSheet1);
  EXPECT_EQ(form->HelpContext, 40);
}

TEST_F(ScreenByDateTest, APageChangeHidesTheGroupButKeepsItsResults) {
  auto form = Open();
  form->show();
  ChooseFolder(*form, "C:\\S");
  form->BtnScreen->click();
  SetDate(*form, QDate(2026, 3, 1));
  form->BtnFind->click();
  // The two results are .hidden and later.txt. Having some here matters, because the checks after
  // the page change could not tell a kept list from an emptied one otherwise.
  ASSERT_EQ(form->ScreenList->count(), 2);
  form->PageControl1->setCurrentIndex(1);
  form->PageControl1->setCurrentIndex(0);
  EXPECT_FALSE(form->GroupBox4->isVisible());
  EXPECT_TRUE(form->Label10->isVisible());
  // Leaving the page hides the group without emptying it, in contrast to Escape, which closes the
  // group and clears its results.
  EXPECT_EQ(form->ScreenList->count(), 2);
  EXPECT_EQ(form->ScanDate, QDate(2026, 3, 1));  // the date survives too
  form->BtnScreen->click();
  EXPECT_EQ(form->ScreenList->count(), 2);
}

TEST_F(FormSetupTest, EscapeAndEnterActOnlyWhereTheirButtonsAreShown) {
  WriteHostFile("C/Data/a.txt", "a");
  auto form = Open();
  form->show();
  ChooseFolder(*form, "C:\\Data");
  Pick(form->FileListBox1, "a.txt");
  // Enter with the date group hidden starts no scan and clears nothing.
  Key(form.get(), Qt::Key_Return);
  EXPECT_EQ(Selected(*form).size(), 1u);
  EXPECT_EQ(form->ScreenList->count(), 0);
  // Escape closes the editor on every page, never clearing the selection; one not saved
  // is asked about first ("Keep Editing" keeps the window and the selection).
  form->PageControl1->setCurrentIndex(1);
  Key(form.get(), Qt::Key_Escape);
  EXPECT_EQ(Selected(*form).size(), 1u);
  // No answer was queued for this question, and a question without a Yes leaves the editor open.
  EXPECT_TRUE(form->isVisible());
  form->PageControl1->setCurrentIndex(0);
  Dialogs.Answer(TModalResult::mrYes);
  Key(form.get(), Qt::Key_Escape);
  EXPECT_FALSE(form->isVisible());
  // Saved, the set is not asked about.
  auto again = Open();
  again->show();
  ChooseFolder(*again, "C:\\Data");
  Pick(again->FileListBox1, "a.txt");
  Dialogs.Answer(TModalResult::mrOk, "C:\\Kolvane\\Saved.bus");
  again->BtnSave->click();
  // Emptied so that the check after Escape sees nothing but messages raised by closing. None may
  // appear, as saving has settled the selection.
  Dialogs.Messages.clear();
  Key(again.get(), Qt::Key_Escape);
  EXPECT_TRUE(Dialogs.Messages.empty());
  EXPECT_FALSE(again->isVisible());
}

TEST_F(LinkPagesTest, ChoosingABackupFromFolderEmptiesTheLinkFolderLine) {
  auto form = Open();
  form->PageControl1->setCurrentIndex(1);
  Pick(form->ListBox1, "C:\\Users\\tester\\Desktop\\edit.lnk");
  // The host path, cut at its front to fit.
  EXPECT_EQ(Text(form->Panel1).rfind("    Folder:    /", 0), 0u) << Text(form->Panel1);
  EXPECT_TRUE(Text(form->Panel1).ends_with("/C/Apps/Editor")) << Text(form->Panel1);
  form->PageControl1->setCurrentIndex(0);
  // Back on page 1 "Backup From" shows the link's program folder, as the folder lists do.
  EXPECT_EQ(Text(form->Panel4), "Backup From:     " + HostPath("C/Apps/Editor"));
  ChooseFolder(*form, "C:\\Apps");
  // With a source folder chosen by hand the file lists no longer belong to a link, so the link
  // pages must not go on naming the old program's folder.
  EXPECT_EQ(Text(form->Panel1), "");
  EXPECT_EQ(form->CurrentFolder, "C:\\Apps");
}

TEST_F(FormSetupTest, TheMainWindowsSetupCommandOpensTheEditorAndSeesTheSavedSet) {
  WriteHostFile("C/Data/a.txt", "a");
  TFormMain main;
  main.Start();
  // Activation arrives through posted events, so they are processed until it has happened. The
  // limit of 20 rounds keeps a failure from turning into an endless wait.
  for (int i = 0; i < 20 && !main.Activated(); ++i) QApplication::processEvents();
  ASSERT_TRUE(main.Activated());
  EXPECT_EQ(main.ListBackupSets->count(), 0);
  bool seen = false;
  // trigger() below opens the editor as a modal window and does not return until it closes. The
  // steps are therefore queued first and run inside the editor's own event loop.
  QTimer::singleShot(0, [&] {
    auto* editor = qobject_cast<TFormSetup*>(QApplication::activeModalWidget());
    ASSERT_NE(editor, nullptr);
    seen = true;
    // As large as the main window, set off from it so that it shows it is a window of its own.
    EXPECT_EQ(editor->size(), main.size());
    EXPECT_EQ(editor->pos(), main.pos() + QPoint(32, 32));
    ChooseFolder(*editor, "C:\\Data");
    Pick(editor->FileListBox1, "a.txt");
    Dialogs.Answer(TModalResult::mrOk, "C:\\Kolvane\\New Set.bus");
    editor->BtnSave->click();
    // Listed at once, while the editor is still open.
    EXPECT_EQ(main.ListBackupSets->Strings(), (std::vector<std::string>{"New Set"}));
    // Closes the editor and lets trigger() return. The selection has just been saved, so no
    // question holds the window open.
    editor->BitExit->click();
  });
  main.Setup1->trigger();
  // Without this flag the case could pass with the queued steps never having reached an editor.
  EXPECT_TRUE(seen);
  EXPECT_EQ(main.ListBackupSets->Strings(), (std::vector<std::string>{"New Set"}));
  main.close();
}


// The Versions page: the default for a new set, a policy set here written beside the set
// file (other settings kept), loaded back, cleared with Default; a policy that keeps nothing
// is refused before anything is written, and a damaged one stays until it is changed here.
TEST_F(FormSetupTest, TheVersionsPageShowsAndSavesTheSetsRetention) {
  WriteHostFile("C/Data/a.txt", "a");
  auto form = Open();
  TKeepVersionsPage* page = form->TabVersions;
  EXPECT_EQ(form->PageControl1->tabText(3), "Versions");
  EXPECT_EQ(page->KeepWithin->value(), 7);
  EXPECT_EQ(page->KeepDaily->value(), 30);
  EXPECT_EQ(page->KeepWeekly->value(), 26);
  EXPECT_EQ(page->KeepMonthly->value(), 24);
  EXPECT_EQ(page->KeepYearly->value(), 0);
  EXPECT_EQ(page->KeepLast->value(), 0);
  // The sentence is built from the boxes above it and leaves out those at 0, here the yearly and
  // the newest-versions ones.
  EXPECT_EQ(Text(page->LabelKeep),
            "Kept: every version of the last 7 days; the newest of each of 30 days, 26 weeks, 24 months (the default).");
  // The file lists stay on the first page when the Versions page is shown.
  form->PageControl1->setCurrentIndex(3);
  EXPECT_EQ(form->GroupBox1->parentWidget(), form->TabSheet1);
  form->PageControl1->setCurrentIndex(0);

  ChooseFolder(*form, "C:\\Data");
  Pick(form->FileListBox1, "a.txt");
  // Saved untouched, a new set has no policy of its own: no side file at all.
  Dialogs.Answer(TModalResult::mrOk, "C:\\Kolvane\\Plain.bus");
  form->BtnSave->click();
  EXPECT_TRUE(HostExists("C/Kolvane/Plain.bus"));
  EXPECT_FALSE(HostExists("C/Kolvane/Plain.opt"));

  // Another setting is already in the side file before the set is first saved. The save must add
  // its own keys and leave this line as it is.
  WriteHostFile("C/Kolvane/Mine.opt", "exclude=*.o\r\n");
  page->KeepDaily->setValue(7);
  page->KeepWeekly->setValue(4);
  page->KeepMonthly->setValue(12);
  page->KeepWithin->setValue(0);
  page->KeepLast->setValue(3);
  EXPECT_EQ(Text(page->LabelKeep), "Kept: the 3 newest versions; the newest of each of 7 days, 4 weeks, 12 months.");
  Dialogs.Answer(TModalResult::mrOk, "C:\\Kolvane\\Mine.bus");
  form->BtnSave->click();
  // Boxes at 0 write no key, so neither the yearly nor the within setting appears. The line that
  // was there before stays first.
  EXPECT_EQ(ReadHostFile("C/Kolvane/Mine.opt"),
            "exclude=*.o\r\nkeep-last=3\r\nkeep-daily=7\r\nkeep-weekly=4\r\nkeep-monthly=12\r\n");

  // Loaded back into a fresh editor.
  auto again = Open();
  Dialogs.Answer(TModalResult::mrOk, "C:\\Kolvane\\Mine.bus");
  again->BtnEdit->click();
  EXPECT_EQ(again->TabVersions->KeepLast->value(), 3);
  EXPECT_EQ(again->TabVersions->KeepDaily->value(), 7);
  EXPECT_EQ(again->TabVersions->KeepWithin->value(), 0);
  // All 0: refused with a word, the Versions page shown, nothing written.
  for (QSpinBox* box : {again->TabVersions->KeepLast, again->TabVersions->KeepDaily, again->TabVersions->KeepWeekly,
                        again->TabVersions->KeepMonthly})
    box->setValue(0);
  // Counted beforehand, since earlier steps of this case may have raised messages; one more
  // afterwards is the refusal itself.
  const size_t boxes = Dialogs.Of("message").size();
  again->BtnSave->click();
  ASSERT_EQ(Dialogs.Of("message").size(), boxes + 1);
  EXPECT_EQ(Dialogs.Of("message").back().Title, "Keep Versions");
  EXPECT_EQ(again->PageControl1->currentIndex(), 3);
  EXPECT_NE(ReadHostFile("C/Kolvane/Mine.opt").find("keep-last=3"), std::string::npos);
  // Every version; then Default takes the keys out again.
  again->TabVersions->KeepAll->setChecked(true);
  EXPECT_FALSE(again->TabVersions->KeepDaily->isEnabled());
  Dialogs.Answer(TModalResult::mrOk, "C:\\Kolvane\\Mine.bus");
  again->BtnSave->click();
  // Keeping every version takes the place of the numbers: their keys are removed and a single
  // keep-all stays beside the exclude line.
  EXPECT_EQ(ReadHostFile("C/Kolvane/Mine.opt"), "exclude=*.o\r\nkeep-all=yes\r\n");
  again->TabVersions->BtnKeepDefault->click();
  Dialogs.Answer(TModalResult::mrOk, "C:\\Kolvane\\Mine.bus");
  again->BtnSave->click();
  // Back at the default the set has no policy of its own, so no keep key is left. The file itself
  // remains because of the exclude line, whereas Plain.bus never got one.
  EXPECT_EQ(ReadHostFile("C/Kolvane/Mine.opt"), "exclude=*.o\r\n");

  // A damaged policy is named and survives a save that did not touch it.
  WriteHostFile("C/Kolvane/Mine.opt", "keep-weekly=four\r\n");
  Dialogs.Answer(TModalResult::mrOk, "C:\\Kolvane\\Mine.bus");
  again->BtnEdit->click();
  // "four" is not a number. The page quotes the whole line, so that the user can see which setting
  // was not understood.
  EXPECT_NE(Text(again->TabVersions->LabelKeep).find("keep-weekly=four"), std::string::npos);
  Dialogs.Answer(TModalResult::mrOk, "C:\\Kolvane\\Mine.bus");
  again->BtnSave->click();
  // Nothing on the page was changed between loading and saving, so the line is left byte for byte
  // as found rather than replaced by the default.
  EXPECT_EQ(ReadHostFile("C/Kolvane/Mine.opt"), "keep-weekly=four\r\n");
  EXPECT_TRUE(Dialogs.Of("error").empty());
}

}  // namespace
}  // namespace kolvane
