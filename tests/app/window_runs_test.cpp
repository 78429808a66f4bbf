// The window and its runs' history: opened on a set by name (as a notice of a failed
// scheduled backup opens it).
#include <QApplication>

#include "app/core/history.h"
#include "app/pages_fixture.h"

namespace kolvane {
namespace {

class WindowRunsTest : public testing::PagesTest {};

TEST_F(WindowRunsTest, OpensOnTheSetItIsGiven) {
  WriteSet("Alpha", "C:\\Backups", {"C:\\Data\\a.txt"});
  WriteSet("Weekly Backup", "C:\\Backups", {"C:\\Data\\a.txt"});
  for (const char* set : {"Weekly Backup", "Nope"}) {
    SCOPED_TRACE(set);
    auto form = std::make_unique<TFormMain>();
    form->OpenUrl = [](const std::string&) {};
    form->InitialSet = set;
    form->Start();
    for (int i = 0; i < 20 && !form->Activated(); ++i) QApplication::processEvents();
    ASSERT_TRUE(form->Activated());
    const int row = form->ListBackupSets->ItemIndex();
    if (std::string(set) == "Nope") {
      EXPECT_EQ(row, -1);  // no such set: nothing highlighted, nothing said
      EXPECT_TRUE(TakeBoxes().empty());
    } else {
      ASSERT_GE(row, 0);
      EXPECT_EQ(form->ListBackupSets->String(row), set);
      EXPECT_EQ(form->ListFiles->count(), 1);
    }
  }
}

}  // namespace
}  // namespace kolvane
