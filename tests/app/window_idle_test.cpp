// The windows idle when nothing happens: a list whose entries are wider than the list once
// made each geometry update post the next one, and the main thread never rested.
#include <QAbstractItemView>
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QPushButton>
#include <QScrollBar>

#include "app/form_main.h"
#include "app/gui_fixture.h"
#include "ui/list_box.h"
#include "setup/form_setup.h"

namespace kolvane {
namespace {

// Counts every event the application delivers that a timer or a posted event raises.
class TEventCounter : public QObject {
 public:
  TEventCounter() { QCoreApplication::instance()->installEventFilter(this); }
  ~TEventCounter() override { QCoreApplication::instance()->removeEventFilter(this); }
  int Count = 0;
  QEvent::Type LastType = QEvent::None;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    switch (event->type()) {
      case QEvent::Timer:
      case QEvent::LayoutRequest:
      case QEvent::UpdateRequest:
      case QEvent::UpdateLater:
      case QEvent::MetaCall:
      case QEvent::Paint:
      case QEvent::Resize:
      case QEvent::Move:
      case QEvent::PolishRequest:
        ++Count;
        LastType = event->type();
        break;
      default:
        break;
    }
    return false;
  }
};

// Lets the window settle, then counts what fires during one idle second.
int EventsInAnIdleSecond(QEvent::Type& last) {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < 500) QApplication::processEvents(QEventLoop::AllEvents, 50);
  TEventCounter counter;
  clock.restart();
  while (clock.elapsed() < 1000) QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
  last = counter.LastType;
  return counter.Count;
}

class WindowIdleTest : public testing::GuiSandbox {
 protected:
  void WriteSet(const std::string& name, const std::string& content) { WriteHostFile("C/Kolvane/" + name, content); }
};

const char kLongSetName[] = "Quarterly financial reports for the accountant";
const char kLongEntry[] = "C:\\Users\\tester\\Documents\\Finance\\Quarterly reports\\2026\\Accountant\\report.doc";

TEST_F(WindowIdleTest, MainWindowIdlesWithNamesWiderThanItsLists) {
  WriteSet(std::string(kLongSetName) + ".bus", std::string("C:\\Backups\r\n") + kLongEntry + "\r\n");
  TFormMain form;
  form.Start();
  for (int i = 0; i < 20 && !form.Activated(); ++i) QApplication::processEvents();
  ASSERT_TRUE(form.Activated());
  ASSERT_EQ(form.ListBackupSets->Strings(), std::vector<std::string>{kLongSetName});
  QEvent::Type last = QEvent::None;
  EXPECT_EQ(EventsInAnIdleSecond(last), 0) << "last event type " << last << " with a long set name";

  form.ListBackupSets->ClickItem(0);
  ASSERT_EQ(form.ListFiles->Strings(), std::vector<std::string>{kLongEntry});
  EXPECT_EQ(EventsInAnIdleSecond(last), 0) << "last event type " << last << " with a long entry";
  // The entry is wider than the list, so the list offers its horizontal bar over the extent.
  EXPECT_GT(form.ListFiles->ScrollExtent(), form.ListFiles->viewport()->width());
  EXPECT_TRUE(form.ListFiles->horizontalScrollBar()->isVisible());
  EXPECT_GT(form.ListFiles->horizontalScrollBar()->maximum(), 0);
  // The set list keeps no extent, so it shows no bar however long a name is.
  EXPECT_FALSE(form.ListBackupSets->horizontalScrollBar()->isVisible());

  // The synchronize page's lists take the same entries.
  form.PageControl1->setCurrentIndex(TFormMain::pgSynchronize);
  form.ListBackupSets->ClickItem(0);
  ASSERT_EQ(form.ListS1->count(), 1);
  EXPECT_EQ(EventsInAnIdleSecond(last), 0) << "last event type " << last << " on the synchronize page";
  EXPECT_TRUE(form.ListS1->horizontalScrollBar()->isVisible());
}

TEST_F(WindowIdleTest, ShortEntriesOfferNoBarAndAListCanStillScroll) {
  WriteSet("Short.bus", "C:\\Backups\r\nC:\\a.txt\r\n");
  TFormMain form;
  form.Start();
  for (int i = 0; i < 20 && !form.Activated(); ++i) QApplication::processEvents();
  form.ListBackupSets->ClickItem(0);
  QEvent::Type last = QEvent::None;
  EXPECT_EQ(EventsInAnIdleSecond(last), 0) << "last event type " << last;
  EXPECT_FALSE(form.ListFiles->horizontalScrollBar()->isVisible());
  // An extent set from code rules the bar both ways.
  form.ListFiles->SetScrollExtent(1000);
  EXPECT_EQ(EventsInAnIdleSecond(last), 0) << "last event type " << last;
  EXPECT_TRUE(form.ListFiles->horizontalScrollBar()->isVisible());
  EXPECT_EQ(form.ListFiles->horizontalScrollBar()->maximum(), 1000 - form.ListFiles->viewport()->width());
  form.ListFiles->SetScrollExtent(0);
  EXPECT_EQ(EventsInAnIdleSecond(last), 0) << "last event type " << last;
  EXPECT_FALSE(form.ListFiles->horizontalScrollBar()->isVisible());
}

// The editor's lists take the same list box: names wider than them keep it idle too.
TEST_F(WindowIdleTest, EditorIdlesWithNamesWiderThanItsLists) {
  const std::string name = "Quarterly financial reports for the accountant, final version.doc";
  WriteHostFile("C/Data/" + name, "x");
  TFormSetup setup(nullptr, [] {});
  setup.show();
  Dialogs.Answer(TModalResult::mrOk, "C:\\Data");
  setup.BtnFold->click();
  ASSERT_EQ(setup.FileListBox1->Strings(), std::vector<std::string>{name});
  setup.FileListBox1->ClickItem(0);
  ASSERT_EQ(setup.ListSelectedFiles->count(), 1);
  QEvent::Type last = QEvent::None;
  EXPECT_EQ(EventsInAnIdleSecond(last), 0) << "last event type " << last;
  EXPECT_TRUE(setup.FileListBox1->horizontalScrollBar()->isVisible());
  EXPECT_TRUE(setup.ListSelectedFiles->horizontalScrollBar()->isVisible());
}

}  // namespace
}  // namespace kolvane
