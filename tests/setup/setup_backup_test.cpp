// A set built and saved in the editor, backed up through the main window.
#include <QApplication>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QToolButton>

#include "app/pages_fixture.h"
#include "setup/form_setup.h"

namespace kolvane {
namespace {

class SetupBackupTest : public testing::PagesTest {};

TEST_F(SetupBackupTest, ASetSavedInTheEditorBacksUp) {
  WriteHostFile("C/Data/a.txt", "alpha alpha");
  WriteHostFile("C/Data/b.doc", "bravo");
  WriteHostFile("C/Data/c.doc", std::string(3000, 'c'));
  WriteHostFile("C/Data/Sub/d.txt", "delta");
  auto form = Open();
  // Queued before Setup1 is triggered, because the editor is modal and holds up the test body; the
  // lambda runs inside its event loop. Each dialog answer is set just before the click that asks
  // for it.
  QTimer::singleShot(0, [&] {
    auto* editor = qobject_cast<TFormSetup*>(QApplication::activeModalWidget());
    ASSERT_NE(editor, nullptr);
    editor->RB1->setChecked(true);
    Dialogs.Answer(TModalResult::mrOk, "C:\\Data");
    editor->BtnFold->click();
    editor->FileListBox1->ClickItem(0);  // a.txt
    editor->EditWildCard->setText("doc");
    editor->BtnWildCard->click();
    editor->RB2->setChecked(true);
    Dialogs.Answer(TModalResult::mrOk, "C:\\Backups");
    editor->BtnFold->click();
    Dialogs.Answer(TModalResult::mrOk, "C:\\Kolvane\\Docs.bus");
    editor->BtnSave->click();
    editor->BitExit->click();
  });
  form->Setup1->trigger();
  ASSERT_TRUE(platform::ForceDirectories("C:\\Backups"));
  // The destination comes first, then the entries, with the wildcard ahead of a.txt although a.txt
  // was picked first. They select a.txt, b.doc and c.doc, hence three files; Sub/d.txt matches
  // neither.
  EXPECT_EQ(ReadHostFile("C/Kolvane/Docs.bus"), "C:\\Backups\r\nC:\\Data\\*.doc\r\nC:\\Data\\a.txt\r\n");
  TakeBoxes();
  Choose(*form, "Docs");
  form->BtnOK->click();
  EXPECT_EQ(TakeBoxes(), std::vector<testing::TBox>{testing::Plain("3 file(s) backed up.")});
  EXPECT_EQ(StoredNames("C/Backups/Docs.zip"),
            (std::vector<std::string>{"Data/a.txt", "Data/b.doc", "Data/c.doc"}));
  EXPECT_EQ(StoredText("C/Backups/Docs.zip", "Data/c.doc"), std::string(3000, 'c'));
}

}  // namespace
}  // namespace kolvane
