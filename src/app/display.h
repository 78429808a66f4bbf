// Display helpers shared by the windows: fonts in pixels, fitting a path into a width, the
// scroll extent of a list, the busy pointer, handlers guarded at the event boundary.
#pragma once

#include <QFont>
#include <QString>
#include <string>

#include "app/core/fit_path.h"

class QWidget;

namespace kolvane {

class TListBox;

// A font of a family at a pixel height (the windows are laid out in pixels, not scaled).
QFont PixelFont(const char* family, int pixels, bool bold = false);
// The toolkit's default font (8-point "MS Sans Serif"), which path fitting measures with.
QFont ToolkitDefaultFont();
// The width of a text in the toolkit's default font.
int DefaultFontTextWidth(const std::string& text);

// The path shortened with "..." until it fits `width` pixels of the default font.
std::string FitPathToWindow(const std::string& path, int width, QWidget* window);
// The same with the text measure given.
std::string FitPathToWindow(const std::string& path, int width, const TTextMeasure& measure);

// The primary screen's width in pixels.
int ScreenWidth();
// Sets a list's horizontal scroll extent from its widest entry (scaled unless the screen is
// 640 pixels wide).
void SetListScrollWidth(TListBox* list);
void SetListScrollWidth(TListBox* list, int screenWidth);

// Shows the busy (hourglass) pointer for the life of a scope.
class TBusyCursor {
 public:
  TBusyCursor();
  ~TBusyCursor();
  TBusyCursor(const TBusyCursor&) = delete;
  TBusyCursor& operator=(const TBusyCursor&) = delete;
};

// Runs a handler; an exception it lets out is shown in the standard error box.
template <typename F>
void RunHandler(QWidget* owner, F&& handler);

// Qt text of a std::string (both UTF-8).
inline QString QStr(const std::string& s) { return QString::fromStdString(s); }
// Text of the program's files for display: UTF-8 when it is valid UTF-8, else the 8-bit
// Windows character set's Latin-1 part.
QString DisplayText(const std::string& bytes);

}  // namespace kolvane

#include "app/dialog_service.h"

namespace kolvane {

template <typename F>
void RunHandler(QWidget* owner, F&& handler) {
  try {
    handler();
  } catch (const std::exception& e) {
    ShowException(owner, e);
  }
}

}  // namespace kolvane
