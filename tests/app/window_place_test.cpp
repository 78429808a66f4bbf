// The main window's saved place: the frame's corner, written and read back as such, and kept
// on the screen. CTest also runs this program with QT_SCALE_FACTOR=2.
#include <QApplication>
#include <QPushButton>
#include <QScreen>
#include <QWidget>

#include "app/core/settings.h"
#include "app/form_about.h"
#include "app/form_main.h"
#include "app/form_view.h"
#include "app/gui_fixture.h"
#include "ui/list_box.h"
#include "ui/panel.h"
#include "platform/registry.h"
#include "setup/form_setup.h"

namespace kolvane {
namespace {

struct ClampRow {
  QPoint Saved;
  QPoint Expected;
};

TEST(ClampedFramePlaceTest, KeepsTheFrameOnTheFreeArea) {
  const QRect free(0, 24, 1920, 1056);  // a screen with a 24-pixel panel on top
  const QSize frame(640, 460);
  const ClampRow rows[] = {
      {{100, 100}, {100, 100}},      // on the screen: unchanged
      {{0, 0}, {0, 24}},             // under the panel
      {{5000, 5000}, {1280, 620}},   // past the right and bottom edges
      {{1280, 620}, {1280, 620}},    // touching both edges
      {{1281, 621}, {1280, 620}},
      {{-300, 500}, {0, 500}},
  };
  for (const ClampRow& r : rows) {
    SCOPED_TRACE(::testing::PrintToString(r.Saved.x()) + "," + ::testing::PrintToString(r.Saved.y()));
    EXPECT_EQ(ClampedFramePlace(r.Saved, frame, free), r.Expected);
  }
  // A frame larger than the screen keeps its top-left corner on it.
  EXPECT_EQ(ClampedFramePlace({50, 50}, QSize(4000, 3000), free), QPoint(0, 24));
}

class WindowPlaceTest : public testing::GuiSandbox {
 protected:
  std::unique_ptr<TFormMain> Open() {
    auto form = std::make_unique<TFormMain>();
    form->Start();
    for (int i = 0; i < 20 && !form->Activated(); ++i) QApplication::processEvents();
    EXPECT_TRUE(form->Activated());
    QApplication::processEvents();
    return form;
  }
  void StorePlace(const std::string& left, const std::string& top) {
    platform::TRegistry reg(platform::RootKey::HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(reg.OpenKey(kSettingsKey, true));
    ASSERT_TRUE(reg.WriteString("Left", left));
    ASSERT_TRUE(reg.WriteString("Top", top));
  }
  std::string Setting(const char* name) {
    platform::TRegistry reg(platform::RootKey::HKEY_LOCAL_MACHINE);
    return reg.OpenKeyReadOnly(kSettingsKey) ? reg.ReadString(name) : "<no key>";
  }
};

TEST_F(WindowPlaceTest, ASavedPlaceOffTheScreenOpensOnIt) {
  StorePlace("5000", "5000");
  auto form = Open();
  const QRect free = form->screen()->availableGeometry();
  const QRect frame = form->frameGeometry();
  SCOPED_TRACE(::testing::PrintToString(free.width()) + "x" + ::testing::PrintToString(free.height()));
  if (frame.width() <= free.width() && frame.height() <= free.height()) {
    EXPECT_TRUE(free.contains(frame)) << frame.x() << "," << frame.y();
    EXPECT_EQ(frame.right(), free.right());
    EXPECT_EQ(frame.bottom(), free.bottom());
  } else {
    // A screen smaller than the window (scale 2): the corner with the menu stays on it.
    EXPECT_EQ(frame.topLeft(), free.topLeft());
  }
}

// Each start puts the frame where the last exit found it, so the window never creeps.
TEST_F(WindowPlaceTest, ThePlaceSurvivesRestartsUnchanged) {
  StorePlace("0x64", "40");  // hexadecimal, as the storage rules allow
  QPoint first;
  for (int start = 0; start < 3; ++start) {
    SCOPED_TRACE(start);
    auto form = Open();
    const QRect frame = form->frameGeometry();
    if (start == 0) {
      first = frame.topLeft();
      const QRect free = form->screen()->availableGeometry();
      if (free.contains(QRect(QPoint(100, 40), frame.size())))
        EXPECT_EQ(first, QPoint(100, 40));
      else
        EXPECT_TRUE(free.contains(first));
    }
    EXPECT_EQ(frame.topLeft(), first);
    form->close();
    EXPECT_EQ(Setting("Left"), std::to_string(first.x()));
    EXPECT_EQ(Setting("Top"), std::to_string(first.y()));
  }
}

// A larger (maximised) main window once left its controls in the top-left corner; the
// editor could be shrunk to a title bar; the history viewer, a dialog, could be resized.
TEST_F(WindowPlaceTest, WindowsKeepTheirSizeOrTheirControlsFollow) {
  auto form = Open();
  // The page of controls lies in a scroll area, so a window smaller than it still reaches all.
  QWidget* central = form->findChild<QWidget*>(QStringLiteral("ClientFrame"));
  ASSERT_NE(central, nullptr);
  // Larger, the window gives its room to the lists (it once kept them small in the middle).
  const QRect designList = form->ListFiles->geometry();
  const QRect designOK = form->BtnOK->geometry();
  form->resize(1232, 900);
  QApplication::processEvents();
  const int dx = central->width() - 632, dy = central->height() - 416;
  ASSERT_GT(dx, 0);
  ASSERT_GT(dy, 0);
  EXPECT_EQ(form->ClientArea->geometry(), QRect(0, 0, central->width(), central->height()));
  EXPECT_EQ(form->Panel1->geometry(), QRect(0, 0, central->width(), 33));
  EXPECT_EQ(form->ListFiles->size(), designList.size() + QSize(dx, dy));
  EXPECT_EQ(form->BtnOK->pos(), designOK.topLeft() + QPoint(dx / 2, dy));
  EXPECT_EQ(form->ListBackupSets->height(), 88 + dy);
  EXPECT_GE(form->BtnExit->y(), form->GroupBox1->geometry().bottom());
  // Back at the design's size, the design's places.
  form->resize(632, 416);
  QApplication::processEvents();
  EXPECT_EQ(form->ClientArea->pos(), QPoint(0, 0));
  EXPECT_EQ(form->ListFiles->geometry(), designList);
  EXPECT_GE(central->width(), 632);
  EXPECT_GE(central->height(), 416);

  TFormSetup setup(form.get(), [] {});
  setup.resize(127, 28);
  EXPECT_EQ(setup.size(), setup.minimumSize());
  EXPECT_GE(setup.width(), 320);
  EXPECT_GE(setup.height(), 240);
  EXPECT_FALSE(setup.windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_FALSE(setup.windowFlags() & Qt::WindowMinimizeButtonHint);

  TFormView view(form.get(), "C:\\Kolvane\\backup.mru");
  EXPECT_EQ(view.minimumSize(), view.maximumSize());
  EXPECT_FALSE(view.windowFlags() & Qt::WindowMaximizeButtonHint);
  TFormAbout about(form.get());
  EXPECT_EQ(about.minimumSize(), about.maximumSize());
  EXPECT_FALSE(about.windowFlags() & Qt::WindowMaximizeButtonHint);
}

}  // namespace
}  // namespace kolvane
