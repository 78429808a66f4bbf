// Scroll extents, path fitting with the default font, pictures and 8-bit names in lists.
#include "ui/display.h"

#include <QImage>
#include <QPainter>
#include <QScrollBar>

#include "app/gui_fixture.h"
#include "ui/list_box.h"
#include "ui/pictures.h"
#include "ui/qt_dialog_service.h"
#include "platform/exception.h"

namespace kolvane {
namespace {

class DisplayTest : public testing::GuiSandbox {};

TEST_F(DisplayTest, ScrollExtentGrowsByAQuarterUnlessTheScreenIs640Wide) {
  TListBox list;
  list.resize(100, 80);
  SetListScrollWidth(&list, 1024);
  EXPECT_EQ(list.ScrollExtent(), 0);
  list.AddString("short");
  list.AddString("C:\\Program Files\\A rather long folder name\\and a long file name.txt");
  const int widest = QFontMetrics(list.font()).horizontalAdvance(list.item(1)->text());
  SetListScrollWidth(&list, 640);
  EXPECT_EQ(list.ScrollExtent(), widest);
  SetListScrollWidth(&list, 1024);
  EXPECT_EQ(list.ScrollExtent(), widest * 800 / 640);
  list.show();
  QApplication::processEvents();
  EXPECT_EQ(list.horizontalScrollBar()->maximum(), list.ScrollExtent() - list.viewport()->width());
}

// The user reads the host path, cut at its "/" as a Windows path is at its "\".
TEST_F(DisplayTest, FittedPathFitsTheDefaultFont) {
  const std::string path = "C:\\Program Files\\Data\\Sets\\report.doc";
  const std::string fitted = FitPathToWindow(path, DefaultFontTextWidth("/.../Sets/report.doc"), nullptr);
  EXPECT_EQ(fitted, "/.../Sets/report.doc");
  EXPECT_EQ(FitPathToWindow(path, 10000, nullptr), HostPath("C/Program Files/Data/Sets/report.doc"));
  EXPECT_EQ(FitPathToWindow("Q:\\No\\Drive.txt", 10000, nullptr), "Q:\\No\\Drive.txt");  // no drive holds it
}

TEST_F(DisplayTest, EveryPictureExists) {
  for (TPicture p : {TPicture::pcBook, TPicture::pcFloppy, TPicture::pcHardDisk, TPicture::pcDiskStack, TPicture::pcDelete,
                     TPicture::pcHalt, TPicture::pcExit, TPicture::pcPrint, TPicture::pcErase, TPicture::pcClose,
                     TPicture::pcOK}) {
    EXPECT_FALSE(Picture(p).isNull());
    EXPECT_FALSE(DrawnPicture(p).pixmap(32, 32).isNull());
  }
}

// The pictures once vanished on a dark window (a theme's hard disk became a blank white
// shape, the navy cross disappeared): each drawn picture keeps a visible part on a light and
// on a dark background, and the hard disk is always the drawn one.
TEST_F(DisplayTest, PicturesShowOnLightAndDarkWindows) {
  for (TPicture p : {TPicture::pcBook, TPicture::pcFloppy, TPicture::pcHardDisk, TPicture::pcDiskStack, TPicture::pcDelete,
                     TPicture::pcHalt, TPicture::pcExit, TPicture::pcPrint, TPicture::pcErase, TPicture::pcClose,
                     TPicture::pcOK}) {
    for (const QColor& background : {QColor(239, 239, 239), QColor(53, 53, 53)}) {
      QImage image(32, 32, QImage::Format_RGB32);
      image.fill(background);
      {
        QPainter painter(&image);
        painter.drawPixmap(0, 0, DrawnPicture(p).pixmap(32, 32));
      }
      int visible = 0;
      for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
          if (ContrastRatio(image.pixelColor(x, y), background) >= 3.0) ++visible;
      EXPECT_GE(visible, 40) << static_cast<int>(p) << " on " << background.name().toStdString();
    }
  }
  EXPECT_EQ(Picture(TPicture::pcHardDisk).pixmap(32, 32).toImage(), DrawnPicture(TPicture::pcHardDisk).pixmap(32, 32).toImage());
}

TEST_F(DisplayTest, EightBitNamesAreShownAndHandedBackUnchanged) {
  TListBox list;
  const std::string latin1 = "B\xFC" "cher";  // "Bücher" in the 8-bit Windows character set
  list.AddString(latin1);
  list.AddString("Gr\xC3\xBC\xC3\x9F" "e");  // UTF-8 "Grüße"
  EXPECT_EQ(list.item(0)->text(), QStringLiteral("B\u00fccher"));
  EXPECT_EQ(list.String(0), latin1);
  EXPECT_EQ(list.item(1)->text(), QStringLiteral("Gr\u00fc\u00dfe"));
}

TEST_F(DisplayTest, QtHelpReportsAMissingHelpFile) {
  TQtDialogService qt;
  EXPECT_THROW(qt.Help("C:\\Kolvane\\kolvane.HLP", THelpCommand::hcTopic, 10), platform::EOSError);
  qt.Help("C:\\Kolvane\\kolvane.HLP", THelpCommand::hcQuit, 0);  // nothing to close
}

}  // namespace
}  // namespace kolvane
