// The help window: beside the window that asked for it, column rows laid out as columns.
#include "ui/help_window.h"

#include <QApplication>
#include <QScreen>
#include <QTextBrowser>

#include "app/gui_fixture.h"

namespace kolvane {
namespace {

struct PlaceRow {
  QRect Owner;
  QPoint Expected;
};

TEST(PlaceBesideTest, RightOfTheOwnerElseLeftElseTheRoomierSide) {
  const QRect free(0, 0, 1920, 1080);
  const QSize help(620, 420);
  const PlaceRow rows[] = {
      {{100, 100, 640, 460}, {748, 100}},    // room on the right
      {{1200, 100, 640, 460}, {572, 100}},   // none on the right: on the left
      {{100, 900, 640, 460}, {748, 660}},    // kept on the screen downwards
      {{0, 0, 1800, 460}, {1300, 0}},        // neither side has room: the roomier one, on the screen
  };
  for (const PlaceRow& r : rows) {
    SCOPED_TRACE(r.Owner.x());
    EXPECT_EQ(PlaceBeside(help, r.Owner, free), r.Expected);
  }
}

class HelpWindowTest : public testing::GuiSandbox {};

TEST_F(HelpWindowTest, OpensBesideItsOwnerAndShowsColumnRowsAsATable) {
  WriteHostFile("C/Kolvane/kolvane.HLP",
                "@57 Overwriting files\n"
                "A file of the same name already exists.\n\n"
                "  Yes      replaces this file.\n"
                "  Cancel   keeps this file and every further existing one;\n"
                "           files that are not there yet are still written.\n");
  QDialog owner;
  owner.setGeometry(20, 40, 120, 100);
  owner.show();
  QApplication::processEvents();
  THelpWindow help(&owner, "C:\\Kolvane\\kolvane.HLP");
  help.ShowTopic(57);
  help.show();
  QApplication::processEvents();
  const QRect free = owner.screen()->availableGeometry();
  if (free.width() >= owner.frameGeometry().width() + help.frameGeometry().width() + 8) {
    EXPECT_FALSE(help.frameGeometry().intersects(owner.frameGeometry()))
        << help.frameGeometry().x() << "," << help.frameGeometry().y();
  }
  auto* text = help.findChild<QTextBrowser*>(QStringLiteral("HelpText"));
  ASSERT_NE(text, nullptr);
  const QString html = text->toHtml();
  EXPECT_TRUE(html.contains(QLatin1String("<table"))) << html.toStdString();
  // The continuation line belongs to Cancel's text, not to a row of its own.
  EXPECT_TRUE(text->toPlainText().contains(
      QLatin1String("keeps this file and every further existing one; files that are not there yet are still written.")))
      << text->toPlainText().toStdString();
}

}  // namespace
}  // namespace kolvane
