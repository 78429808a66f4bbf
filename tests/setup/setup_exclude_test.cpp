// The editor's Exclude page: a set's patterns shown, one added and saved, and the window's
// backup leaving out what they match without listing it as left out.
#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

#include "app/core/set_options.h"
#include "app/core/set_selection.h"
#include "app/pages_fixture.h"
#include "setup/exclude_page.h"
#include "setup/form_setup.h"

namespace kolvane {
namespace {

class SetupExcludeTest : public testing::PagesTest {};

TEST_F(SetupExcludeTest, PatternsAreShownEditedAndKeptOutOfTheBackup) {
  WriteHostFile("C/Data/a.txt", "alpha");
  WriteHostFile("C/Data/run.log", "noise");
  WriteHostFile("C/Data/cache/x.bin", "cached");
  WriteHostFile("C/Backups/.keep", "");
  WriteSet("Docs", "C:\\Backups", {">C:\\Data\\*.*"});
  ExcludeFromSet("C:\\Kolvane\\Docs.bus", {"cache/"});
  auto form = Open();
  std::vector<std::string> shown;
  QTimer::singleShot(0, [&] {
    auto* editor = qobject_cast<TFormSetup*>(QApplication::activeModalWidget());
    ASSERT_NE(editor, nullptr);
    Dialogs.Answer(TModalResult::mrOk, "C:\\Kolvane\\Docs.bus");
    editor->BtnEdit->click();
    shown = editor->TabExclude->Patterns();
    editor->TabExclude->EditExclude->setText("*.log");
    editor->TabExclude->BtnExcludeAdd->click();
    Dialogs.Answer(TModalResult::mrOk, "C:\\Kolvane\\Docs.bus");
    editor->BtnSave->click();
    editor->BitExit->click();
  });
  form->Setup1->trigger();
  EXPECT_EQ(shown, std::vector<std::string>{"cache/"});
  EXPECT_EQ(SetExcludes("C:\\Kolvane\\Docs.bus"), (std::vector<std::string>{"cache/", "*.log"}));
  TakeBoxes();
  Choose(*form, "Docs");
  form->BtnOK->click();
  EXPECT_EQ(TakeBoxes(), std::vector<testing::TBox>{testing::Plain("1 file(s) backed up.")});
  EXPECT_TRUE(Dialogs.Of("list").empty()) << "excluded files are not listed as left out";
  // The file, and the folder the set takes whole (its mode and time).
  EXPECT_EQ(StoredNames("C/Backups/Docs.zip"), (std::vector<std::string>{"Data/", "Data/a.txt"}));
}

}  // namespace
}  // namespace kolvane
