// Every text of the windows reads on its background under a light and a dark theme: the
// designs' fixed colours (blue and navy labels, black lists and captions) once vanished on
// a dark palette.
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QStyle>
#include <QStyleFactory>

#include "ui/display.h"
#include "app/form_about.h"
#include "app/form_main.h"
#include "app/form_view.h"
#include "app/gui_fixture.h"
#include "screenshots/screenshots.h"
#include "ui/list_box.h"
#include "ui/qt_dialog_service.h"
#include "ui/panel.h"
#include "ui/drop_calendar.h"
#include "setup/form_setup.h"

namespace kolvane {
namespace {

QPalette LightPalette() {
  std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
  return fusion->standardPalette();
}

QPalette DarkPalette() { return DarkFusionPalette(); }

struct TTextOnBackground {
  QColor Text, Background;
};

// The colour a control's text is drawn in and the colour behind it.
TTextOnBackground TextOf(QWidget* w) {
  const QPalette& p = w->palette();
  if (qobject_cast<QAbstractItemView*>(w)) return {p.color(QPalette::Text), p.color(QPalette::Base)};
  if (qobject_cast<QAbstractButton*>(w) && !qobject_cast<QAbstractButton*>(w)->text().isEmpty()) {
    // Check boxes and radio buttons draw their captions on the window, push buttons on the button.
    if (w->inherits("QCheckBox") || w->inherits("QRadioButton")) return {p.color(QPalette::WindowText), p.color(QPalette::Window)};
    return {p.color(QPalette::ButtonText), p.color(QPalette::Button)};
  }
  return {p.color(QPalette::WindowText), p.color(QPalette::Window)};
}

bool HasText(QWidget* w) {
  if (auto* l = qobject_cast<QLabel*>(w)) return l->pixmap().isNull();
  if (auto* b = qobject_cast<QAbstractButton*>(w)) return !b->text().isEmpty();
  return qobject_cast<QGroupBox*>(w) || qobject_cast<QAbstractItemView*>(w);
}

class WindowContrastTest : public testing::GuiSandbox, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    GuiSandbox::SetUp();
    saved_ = QApplication::palette();
    QApplication::setPalette(GetParam() ? DarkPalette() : LightPalette());
  }
  void TearDown() override {
    QApplication::setPalette(saved_);
    GuiSandbox::TearDown();
  }
  // Every text control of a window, on every page: its contrast is at least 4.5:1; a
  // disabled list (the set list on the Unzip page) too, in its disabled colours.
  void ExpectReadable(QWidget* window) {
    int checked = 0;
    for (QWidget* w : window->findChildren<QWidget*>()) {
      const bool disabledList = !w->isEnabled() && qobject_cast<QAbstractItemView*>(w);
      // A control hidden for good (the set file list under the visible one) shows nothing.
      if (!HasText(w) || w->isHidden() || (!w->isEnabled() && !disabledList)) continue;
      TTextOnBackground t = TextOf(w);
      if (disabledList)
        t = {w->palette().color(QPalette::Disabled, QPalette::Text), w->palette().color(QPalette::Disabled, QPalette::Base)};
      EXPECT_GE(ContrastRatio(t.Text, t.Background), kMinTextContrast)
          << window->objectName().toStdString() << "." << w->objectName().toStdString() << " "
          << t.Text.name().toStdString() << " on " << t.Background.name().toStdString();
      ++checked;
    }
    EXPECT_GT(checked, 0);
  }

 private:
  QPalette saved_;
};

TEST_P(WindowContrastTest, EveryLabelReadsOnItsBackground) {
  WriteHostFile("C/Kolvane/Docs.bus", "C:\\Backups\r\nC:\\Data\\a.txt\r\n");
  TFormMain main;
  main.Start();
  for (int i = 0; i < 20 && !main.Activated(); ++i) QApplication::processEvents();
  main.ListBackupSets->ClickItem(0);
  for (int page = 0; page < main.PageControl1->count(); ++page) {
    SCOPED_TRACE(page);
    main.PageControl1->setCurrentIndex(page);
    ExpectReadable(&main);
  }
  TFormSetup setup(&main, [] {});
  setup.show();
  for (int page = 0; page < setup.PageControl1->count(); ++page) {
    SCOPED_TRACE(page);
    setup.PageControl1->setCurrentIndex(page);
    ExpectReadable(&setup);
  }
  TFormAbout about(&main);
  ExpectReadable(&about);
  TFormView view(&main, "C:\\Kolvane\\backup.mru");
  ExpectReadable(&view);
  // The questions this window asks, with their own captions.
  TMessageRequest question;
  question.Title = "Deleting Backup Set";
  question.Text = "Delete the backup set \"Docs\"? Its archive and its history stay.";
  question.Kind = TMsgDlgType::mtConfirmation;
  question.Buttons = mbOK | mbCancel;
  question.Captions = {{mbOK, "&Delete"}};
  TMessageForm box(&main, question, [] {});
  ExpectReadable(&box);
}

// The first start's hint in the empty set list reads on the list.
TEST_P(WindowContrastTest, TheFirstStartHintReads) {
  TFormMain main;
  main.Start();
  for (int i = 0; i < 20 && !main.Activated(); ++i) QApplication::processEvents();
  ASSERT_TRUE(main.FirstSetHint->isVisibleTo(&main));
  auto* text = main.FirstSetHint->findChild<QLabel*>(QStringLiteral("FirstSetText"));
  ASSERT_NE(text, nullptr);
  EXPECT_GE(ContrastRatio(text->palette().color(QPalette::WindowText), main.ListBackupSets->palette().color(QPalette::Base)),
            kMinTextContrast);
}

// On the Unzip page the set list is disabled and grey; its greyed names must not vanish into
// the grey (a dark theme greys text to about the list's own grey).
TEST_P(WindowContrastTest, GreyedSetNamesShowOnTheGreyList) {
  WriteHostFile("C/Kolvane/Docs.bus", "C:\\Backups\r\nC:\\Data\\a.txt\r\n");
  TFormMain main;
  main.Start();
  for (int i = 0; i < 20 && !main.Activated(); ++i) QApplication::processEvents();
  main.PageControl1->setCurrentIndex(TFormMain::pgUnzip);
  ASSERT_FALSE(main.ListBackupSets->isEnabled());
  const QPalette& p = main.ListBackupSets->palette();
  EXPECT_EQ(p.color(QPalette::Disabled, QPalette::Base), QColor(128, 128, 128));
  EXPECT_GE(ContrastRatio(p.color(QPalette::Disabled, QPalette::Text), p.color(QPalette::Disabled, QPalette::Base)),
            kMinTextContrast);
}

// The design's colours stay wherever they read: on the light theme the labels are blue and
// navy as designed.
TEST_P(WindowContrastTest, DesignColoursStayWhereTheyRead) {
  TFormMain main;
  const QColor blue(0, 0, 255), navy(0, 0, 128);
  const QColor window = QApplication::palette().color(QPalette::Window);
  const std::pair<QWidget*, QColor> rows[] = {
      {main.Label2, blue}, {main.PnlRestoreTo, blue}, {main.Label6, navy}, {main.Pnlzipto, navy}};
  for (auto [w, design] : rows) {
    const QColor shown = w->palette().color(QPalette::WindowText);
    if (ContrastRatio(design, window) >= kMinTextContrast)
      EXPECT_EQ(shown, design) << w->objectName().toStdString();
    else
      EXPECT_NE(shown, design) << w->objectName().toStdString();
  }
  if (!GetParam()) {
    EXPECT_EQ(main.Label2->palette().color(QPalette::WindowText), blue);
  }
}

TEST_P(WindowContrastTest, CalendarDaysReadOnTheCalendar) {
  const QColor background = TCalendarGrid::Background();
  for (const QColor& c : {TCalendarGrid::TextColour(), TCalendarGrid::OtherMonthColour(), TCalendarGrid::WeekendColour()})
    EXPECT_GE(ContrastRatio(c, background), kMinTextContrast) << c.name().toStdString();
  EXPECT_GE(ContrastRatio(TCalendarGrid::HighlightTextColour(), TCalendarGrid::kHighlight), kMinTextContrast);
  // The neighbouring months' days still look apart from the month's own.
  EXPECT_NE(TCalendarGrid::OtherMonthColour(), TCalendarGrid::TextColour());
}

INSTANTIATE_TEST_SUITE_P(Themes, WindowContrastTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Dark" : "Light"; });

TEST(ContrastRatioTest, MatchesThePublishedValues) {
  EXPECT_NEAR(ContrastRatio(Qt::black, Qt::white), 21.0, 1e-9);
  EXPECT_NEAR(ContrastRatio(Qt::white, Qt::white), 1.0, 1e-9);
  EXPECT_NEAR(ContrastRatio(QColor(0, 0, 255), Qt::white), 8.59, 0.01);
  EXPECT_NEAR(ContrastRatio(QColor(118, 118, 118), Qt::white), 4.54, 0.01);
  // A design colour that does not read gives way to the first stand-in that does.
  EXPECT_EQ(ReadableColour(QColor(0, 0, 128), QColor(53, 53, 53), {QColor(42, 130, 218), Qt::white}), QColor(Qt::white));
  EXPECT_EQ(ReadableColour(QColor(0, 0, 128), QColor(25, 25, 25), {QColor(53, 132, 228), Qt::white}),
            QColor(53, 132, 228));
  EXPECT_EQ(ReadableColour(QColor(0, 0, 128), QColor(239, 239, 239), {Qt::white}), QColor(0, 0, 128));
  EXPECT_EQ(ReadableColour(Qt::white, QColor(200, 200, 200), {}), QColor(Qt::black));
}

}  // namespace
}  // namespace kolvane
