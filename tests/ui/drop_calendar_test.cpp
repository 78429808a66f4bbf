// The drop-down calendar: Sunday-first weeks, the fixed names and colours, keys, and its
// place below the date field.
#include "ui/drop_calendar.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QToolButton>

#include "app/gui_fixture.h"

namespace kolvane {
namespace {

class DropCalendarTest : public testing::GuiSandbox {
 protected:
  // sendEvent delivers the key directly and returns once it is handled, so callers can check the
  // result on the next line. It does not take ownership, so the event can live on the stack.
  static void Key(QWidget* w, int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
  }
};

TEST_F(DropCalendarTest, WeeksStartOnSundayWithTheFixedNames) {
  const auto names = TCalendarGrid::ColumnNames();
  const std::vector<std::string> expected = {"Su", "Mo", "Tu", "We", "Th", "Fr", "Sa"};
  EXPECT_EQ(std::vector<std::string>(names.begin(), names.end()), expected);
  const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  for (int m = 1; m <= 12; ++m) EXPECT_STREQ(TCalendarGrid::MonthName(m), months[m - 1]);

  TCalendarGrid grid;
  grid.SetDate(QDate(2026, 3, 18));  // March 2026 begins on a Sunday
  EXPECT_EQ(grid.FirstShown(), QDate(2026, 3, 1));
  // Wednesday is column 3 when Sunday is column 0, so the first row begins three days before April
  // 1st, on March 29th.
  grid.SetDate(QDate(2026, 4, 15));  // April 1st is a Wednesday
  EXPECT_EQ(grid.FirstShown(), QDate(2026, 3, 29));
  EXPECT_EQ(grid.DayAt(0, 3), QDate(2026, 4, 1));
  EXPECT_EQ(grid.DayAt(0, 0).dayOfWeek(), Qt::Sunday);

  EXPECT_EQ(TCalendarGrid::kHighlight, QColor(0, 128, 0));
  EXPECT_EQ(TCalendarGrid::kOtherMonth, QColor(Qt::white));
  EXPECT_EQ(TCalendarGrid::kText, QColor(Qt::black));
  EXPECT_EQ(TCalendarGrid::kWeekend, QColor(Qt::black));
  EXPECT_EQ(TCalendarGrid::Background(), QApplication::palette().color(QPalette::Button));
}

TEST_F(DropCalendarTest, KeysMoveTheDayAndTheMonth) {
  TDropCalendar calendar(nullptr);
  // Starting on the last day of January makes a single step right cross into February, which also
  // shows that the caption follows the grid.
  calendar.Grid->SetDate(QDate(2026, 1, 31));
  Key(calendar.Grid, Qt::Key_Right);
  EXPECT_EQ(calendar.Grid->Date(), QDate(2026, 2, 1));
  EXPECT_EQ(calendar.Caption->text(), "Feb 2026");
  // Up goes back one week, from February 1st to January 25th. The month steps after it keep day
  // 25.
  Key(calendar.Grid, Qt::Key_Up);
  EXPECT_EQ(calendar.Grid->Date(), QDate(2026, 1, 25));
  Key(calendar.Grid, Qt::Key_PageDown);
  EXPECT_EQ(calendar.Grid->Date(), QDate(2026, 2, 25));
  calendar.BtnPrior->click();
  EXPECT_EQ(calendar.Grid->Date(), QDate(2026, 1, 25));
  EXPECT_EQ(calendar.Caption->text(), "Jan 2026");
}

TEST_F(DropCalendarTest, OpensBelowTheFieldAndReturnsTheChosenDayOrNothing) {
  QWidget window;
  auto* field = new QLineEdit(&window);
  field->setGeometry(226, 32, 70, 22);
  window.show();
  QApplication::processEvents();  // the window settles at its place first
  QDate date(2026, 3, 10);
  // Execute blocks until the calendar closes, so the keys are queued first and run from the event
  // loop it starts.
  QTimer::singleShot(0, [&] {
    // The calendar is looked up as a popup first and as a modal window otherwise, so the test
    // accepts either way of showing it.
    auto* cal = qobject_cast<TDropCalendar*>(QApplication::activePopupWidget() ? QApplication::activePopupWidget()
                                                                               : QApplication::activeModalWidget());
    // A failed assertion here leaves only the lambda, not the test.
    ASSERT_NE(cal, nullptr);
    EXPECT_EQ(cal->pos(), field->mapToGlobal(QPoint(0, field->height())));
    Key(cal->Grid, Qt::Key_Right);
    Key(cal->Grid, Qt::Key_Return);
  });
  EXPECT_TRUE(TDropCalendar::Execute(field, date));
  EXPECT_EQ(date, QDate(2026, 3, 11));

  // The second round moves the selection to the 12th and then cancels. The date must still be the
  // 11th, which shows that moving alone does not write to the caller's variable.
  QTimer::singleShot(0, [&] {
    QWidget* cal = QApplication::activePopupWidget() ? QApplication::activePopupWidget() : QApplication::activeModalWidget();
    ASSERT_NE(cal, nullptr);
    auto* grid = cal->findChild<TCalendarGrid*>();
    Key(grid, Qt::Key_Right);
    Key(cal, Qt::Key_Escape);
  });
  EXPECT_FALSE(TDropCalendar::Execute(field, date));
  EXPECT_EQ(date, QDate(2026, 3, 11));
}

}  // namespace
}  // namespace kolvane
