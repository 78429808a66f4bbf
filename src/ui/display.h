// Display helpers shared by the windows: fonts in pixels, fitting a path into a width, the
// scroll extent of a list, the busy pointer, handlers guarded at the event boundary.
#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <initializer_list>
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

// The path as the user reads it (its host path) shortened with "..." until it fits `width`
// pixels of the default font.
std::string FitPathToWindow(const std::string& path, int width, QWidget* window);
// The same with the text measure given.
std::string FitPathToWindow(const std::string& path, int width, const TTextMeasure& measure);

// Text colours. The windows' designs fix some text colours (blue and navy labels, a green
// title, black lists); those were chosen for a light grey window. Under a dark theme they
// would vanish, so a design colour is used only where it reads on the background it is
// drawn on; elsewhere the theme's own role for that text takes its place.
inline constexpr double kMinTextContrast = 4.5;
// The contrast ratio of two colours, 1 to 21 (the WCAG 2 definition).
double ContrastRatio(const QColor& a, const QColor& b);
// `design` where it reads on `background`, else the first stand-in that does, else black or
// white, whichever reads better.
QColor ReadableColour(const QColor& design, const QColor& background, std::initializer_list<QColor> standIns);
// `from` moved the fraction `t` (0 to 1) of the way to `to`.
QColor BlendedColour(const QColor& from, const QColor& to, double t);
// `text` blended towards `background` as far as it still reads: a dimmed text.
QColor DimmedColour(const QColor& text, const QColor& background);
// What may stand in for a design colour that does not read: the theme's link colour (for
// the blue and navy texts) before its plain text colour, or the plain text colour only.
enum class TStandIn { siText, siLinkThenText };
// Gives a control's texts (labels, button captions, list entries) a design colour, as far as
// it reads on the control's backgrounds in the window's palette.
void SetTextColour(QWidget* w, const QColor& design, TStandIn standIn = TStandIn::siText);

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

#include "ui/dialog_service.h"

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
