// What the windows' layouts look like once drawn: no control runs into its neighbour or
// out of its group, captions and their neighbours line up, group captions sit on the line.
#include <QAbstractScrollArea>
#include <QApplication>
#include <QGuiApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QGroupBox>
#include <QLabel>
#include <QStyle>
#include <QTabWidget>

#include "app/form_about.h"
#include "app/form_main.h"
#include "app/form_view.h"
#include "ui/qt_dialog_service.h"
#include "app/gui_fixture.h"
#include "ui/list_box.h"
#include "ui/panel.h"
#include "ui/drop_calendar.h"
#include "app/core/operations.h"
#include "setup/form_setup.h"

namespace kolvane {
namespace {

// The part of a control that shows something: a check box or a label as wide as its text.
QRegion Drawn(QWidget* w) {
  if (auto* c = qobject_cast<QCheckBox*>(w)) return QRect(c->pos(), c->sizeHint().boundedTo(c->size()));
  // A group: its frame below the top line, and the caption on that line.
  if (auto* g = qobject_cast<TGroupBox*>(w))
    return QRegion(g->geometry().adjusted(0, g->FrameTop(), 0, 0)).united(g->CaptionRect().translated(g->pos()));
  return w->geometry();
}

// Pairs of siblings the designs put on top of each other on purpose.
bool MeantToOverlap(const QString& a, const QString& b) {
  static const std::vector<std::pair<QString, QString>> pairs = {
      {"FileListBox1", "ListBackupSets"},  // the hidden list under the visible one
      {"Image2", "Image3"},                // floppy or hard disk, one at a time
      {"GroupBox4", "Panel2"},             // the date scan covers the instructions
      {"Panel1", "ClientArea"},            // the title panel across the page of controls
  };
  for (const auto& [x, y] : pairs)
    if ((a == x && b == y) || (a == y && b == x)) return true;
  return false;
}

// Qt's own inner widgets, windows of their own and hidden controls are not the layout's.
bool Ignored(QWidget* w, QWidget* parent) {
  return w->objectName().isEmpty() || w->objectName().startsWith(QLatin1String("qt_")) || w->isWindow() ||
         !w->isVisibleTo(parent);
}

void ExpectNoOverlaps(QWidget* parent) {
  const QList<QWidget*> children = parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
  for (int i = 0; i < children.size(); ++i) {
    QWidget* a = children[i];
    if (a->isWindow() || !a->isVisibleTo(parent)) continue;
    // Qt's inner widgets (a tab widget's page stack) hold the controls to look at.
    if (!qobject_cast<QAbstractScrollArea*>(a)) ExpectNoOverlaps(a);
    if (Ignored(a, parent)) continue;
    for (int j = i + 1; j < children.size(); ++j) {
      QWidget* b = children[j];
      if (Ignored(b, parent) || MeantToOverlap(a->objectName(), b->objectName())) continue;
      EXPECT_FALSE(Drawn(a).intersects(Drawn(b)))
          << parent->objectName().toStdString() << ": " << a->objectName().toStdString() << " runs into "
          << b->objectName().toStdString();
    }
    // A child of a group lies inside the group's frame, below its top line.
    if (auto* group = qobject_cast<TGroupBox*>(parent)) {
      EXPECT_GE(a->y(), group->FrameTop() + 1) << group->objectName().toStdString() << "." << a->objectName().toStdString();
      EXPECT_LE(Drawn(a).boundingRect().bottom(), group->height() - 2) << group->objectName().toStdString() << "." << a->objectName().toStdString();
    }
  }
}

// Where the first line of a label's text is drawn, in window coordinates.
int TextTop(QLabel* l) {
  const QRect room = l->contentsRect();
  const QRect text = l->style()->itemTextRect(l->fontMetrics(), room, l->alignment(), true, l->text());
  return l->mapTo(l->window(), text.topLeft()).y();
}

class WindowLayoutTest : public testing::GuiSandbox {};

TEST_F(WindowLayoutTest, NoControlRunsIntoAnother) {
  WriteHostFile("C/Kolvane/Docs.bus", "C:\\Backups\r\nC:\\Data\\a.txt\r\n");
  TFormMain main;
  main.Start();
  for (int i = 0; i < 20 && !main.Activated(); ++i) QApplication::processEvents();
  // At the design's size and maximised, every page.
  for (const QSize size : {main.size(), QSize(1400, 950)}) {
    main.resize(size);
    QApplication::processEvents();
    for (int page = 0; page < 4; ++page) {
      SCOPED_TRACE(std::to_string(size.width()) + " wide, page " + std::to_string(page));
      main.PageControl1->setCurrentIndex(page);
      ExpectNoOverlaps(&main);
    }
  }
  TFormSetup setup(&main, [] {});
  setup.show();
  QApplication::processEvents();
  ExpectNoOverlaps(&setup);
  setup.GroupBox4->show();
  ExpectNoOverlaps(setup.GroupBox4);
}

TEST_F(WindowLayoutTest, RestoreToAndItsFolderShareALine) {
  TFormMain main;
  EXPECT_EQ(TextTop(main.Label5), TextTop(main.PnlRestoreTo));
  EXPECT_EQ(TextTop(main.Label2), TextTop(main.Labelbackupto));
}

TEST_F(WindowLayoutTest, CalendarIsAsWideAsItsDaysAndFramed) {
  TDropCalendar calendar(nullptr);
  calendar.show();
  QApplication::processEvents();
  // No strip beside the seven columns: the grid fills the pop-up but for its border.
  EXPECT_LE(calendar.width() - calendar.Grid->width(), 6);
  EXPECT_EQ(calendar.Grid->width(), calendar.Grid->sizeHint().width());
  const QImage picture = calendar.grab().toImage();
  const QColor border = calendar.palette().color(QPalette::Shadow);
  EXPECT_EQ(picture.pixelColor(0, picture.height() / 2).rgb(), border.rgb());
  EXPECT_EQ(picture.pixelColor(picture.width() - 1, picture.height() / 2).rgb(), border.rgb());
}

// Every window fits the free area of its screen; where it is smaller than its layout, the
// layout scrolls far enough that each control can be reached. CTest runs this on a
// 1366 x 768 screen at scale 2 too (384 pixels high), where the main window was 868 device
// pixels tall and "OK" and "Halt" lay below the screen's edge.
void ExpectFits(QWidget* window) {
  SCOPED_TRACE(window->objectName().toStdString());
  const QRect free = window->screen()->availableGeometry();
  EXPECT_LE(window->frameGeometry().width(), free.width());
  EXPECT_LE(window->frameGeometry().height(), free.height());
  const QRect frame = window->frameGeometry();
  EXPECT_TRUE(free.contains(frame)) << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
  for (QScrollArea* scroll : window->findChildren<QScrollArea*>()) {
    QWidget* content = scroll->widget();
    if (!content || !scroll->widgetResizable()) continue;
    const int hidden = content->minimumHeight() - scroll->viewport()->height();
    if (hidden > 0) {
      EXPECT_GE(scroll->verticalScrollBar()->maximum(), hidden) << scroll->objectName().toStdString();
    }
    const int hiddenWidth = content->minimumWidth() - scroll->viewport()->width();
    if (hiddenWidth > 0) {
      EXPECT_GE(scroll->horizontalScrollBar()->maximum(), hiddenWidth) << scroll->objectName().toStdString();
    }
  }
}

TEST_F(WindowLayoutTest, EveryWindowFitsTheScreen) {
  const QRect free = QGuiApplication::primaryScreen()->availableGeometry();
  SCOPED_TRACE(std::to_string(free.width()) + "x" + std::to_string(free.height()));
  WriteHostFile("C/Kolvane/Docs.bus", "C:\\Backups\r\nC:\\Data\\a.txt\r\n");
  TFormMain main;
  main.Start();
  for (int i = 0; i < 20 && !main.Activated(); ++i) QApplication::processEvents();
  QApplication::processEvents();
  ExpectFits(&main);
  // The buttons at the foot of each page can be scrolled to.
  auto* scroll = main.findChild<QScrollArea*>(QStringLiteral("ClientScroll"));
  ASSERT_NE(scroll, nullptr);
  for (QWidget* button : {static_cast<QWidget*>(main.BtnOK), static_cast<QWidget*>(main.BtnHalt)}) {
    scroll->ensureWidgetVisible(button, 0, 0);
    const QRect shown(button->mapTo(scroll->viewport(), QPoint(0, 0)), button->size());
    EXPECT_TRUE(scroll->viewport()->rect().contains(shown)) << button->objectName().toStdString();
  }

  TFormSetup setup(&main, [] {});
  setup.show();
  QApplication::processEvents();
  ExpectFits(&setup);
  TFormAbout about(&main);
  about.show();
  QApplication::processEvents();
  ExpectFits(&about);
  TFormView view(&main, "C:\\Kolvane\\backup.mru");
  view.show();
  QApplication::processEvents();
  ExpectFits(&view);
  TMessageRequest question;
  question.Title = kOverwriteCaption;
  question.Text = "Overwrite /home/alice/Documents/Reports/2026/quarterly-report-final.odt, or overwrite all files?"
                  "\n\nThe file there: 12,345 bytes, 1/2/27 10:00 AM (newer)\nThe backup's copy: 12,001 bytes, 1/1/27 9:00 AM";
  question.Kind = TMsgDlgType::mtConfirmation;
  question.Buttons = mbYes | mbNo | mbCancel | mbAll | mbHelp;
  question.Captions = {{mbYes, "&Replace"}, {mbNo, "&Keep"}, {mbAll, "Replace &All"}, {mbCancel, "Keep A&ll"}};
  TMessageForm box(&main, question, [] {});
  box.show();
  QApplication::processEvents();
  box.setObjectName(QStringLiteral("OverwriteQuestion"));
  ExpectFits(&box);
}

}  // namespace
}  // namespace kolvane
