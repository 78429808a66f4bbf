/*
 * Gathers the text measuring and colour arithmetic that windows share. For colours, channels
 * become linear light, are weighted into a luminance and compared as a contrast ratio; the
 * functions that pick a text colour test candidates in order against kMinTextContrast and have a
 * fallback when none passes. Paths and list entries are measured with Qt's font metrics, while
 * FitPath and ScaledScrollWidth settle the result.
 */
#include "ui/display.h"

#include "platform/paths.h"

#include <QApplication>
#include <QWidget>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPalette>
#include <QScreen>
#include <QStringDecoder>
#include <algorithm>
#include <cmath>

#include "ui/list_box.h"

namespace kolvane {

QFont PixelFont(const char* family, int pixels, bool bold) {
  QFont font(QString::fromLatin1(family));
  font.setPixelSize(pixels);
  font.setBold(bold);
  // Arial and its kin fall back to a metric-compatible sans face where the system has one.
  font.setStyleHint(QString::fromLatin1(family).startsWith(QLatin1String("Courier")) ? QFont::TypeWriter
                                                                                     : QFont::SansSerif);
  return font;
}

QFont ToolkitDefaultFont() {
  QFont font(QStringLiteral("MS Sans Serif"));
  font.setPointSize(8);
  font.setStyleHint(QFont::SansSerif);
  return font;
}

int DefaultFontTextWidth(const std::string& text) {
  return QFontMetrics(ToolkitDefaultFont()).horizontalAdvance(QStr(text));
}

// The path is turned into its shown form before fitting, since that is the text whose width
// counts. The widget is not consulted; the other overload fits the path as given.
std::string FitPathToWindow(const std::string& path, int width, QWidget*) {
  return FitPath(platform::ShownPath(path), width, DefaultFontTextWidth);
}

std::string FitPathToWindow(const std::string& path, int width, const TTextMeasure& measure) {
  return FitPath(path, width, measure);
}

namespace {

double Linear(int channel) {
  const double c = channel / 255.0;
  // The sRGB curve is a straight line near black and a power above it: channel 10 gives 0.039 and
  // is divided by 12.92, channel 11 gives 0.043 and takes the power.
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double Luminance(const QColor& c) {
  const QColor rgb = c.toRgb();
  return 0.2126 * Linear(rgb.red()) + 0.7152 * Linear(rgb.green()) + 0.0722 * Linear(rgb.blue());
}

}  // namespace

double ContrastRatio(const QColor& a, const QColor& b) {
  const double la = Luminance(a), lb = Luminance(b);
  // The 0.05 keeps the divisor above zero. Black and white give 1.05 / 0.05 = 21, equal colours
  // give 1, and the order of the arguments does not matter.
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor ReadableColour(const QColor& design, const QColor& background, std::initializer_list<QColor> standIns) {
  if (ContrastRatio(design, background) >= kMinTextContrast) return design;
  // An invalid colour means "no candidate"; SetTextColour passes one when the link colour may not
  // be used.
  for (const QColor& c : standIns)
    if (c.isValid() && ContrastRatio(c, background) >= kMinTextContrast) return c;
  // The better of the two always passes: even at the worst background luminance, about 0.18, both
  // reach roughly 4.58.
  const QColor black(Qt::black), white(Qt::white);
  return ContrastRatio(black, background) >= ContrastRatio(white, background) ? black : white;
}

QColor BlendedColour(const QColor& from, const QColor& to, double t) {
  const QColor a = from.toRgb(), b = to.toRgb();
  auto mix = [t](int x, int y) { return static_cast<int>(std::lround(x + (y - x) * t)); };
  return QColor(mix(a.red(), b.red()), mix(a.green(), b.green()), mix(a.blue(), b.blue()));
}

QColor DimmedColour(const QColor& text, const QColor& background) {
  // From half-way towards the background back to the text itself, the first blend that reads.
  for (int step = 5; step > 0; --step) {
    // Black on white: step 5 gives grey 128 with a contrast near 3.9, too low; step 4 gives grey
    // 102 with about 5.7 and is returned.
    const QColor blend = BlendedColour(text, background, step / 10.0);
    if (ContrastRatio(blend, background) >= kMinTextContrast) return blend;
  }
  return text;
}

void SetTextColour(QWidget* w, const QColor& design, TStandIn standIn) {
  QPalette pal = w->palette();
  // Each text role over the role it is drawn on. Disabled texts keep the theme's greyed look.
  const struct {
    QPalette::ColorRole Text, Background;
  } pairs[] = {{QPalette::WindowText, QPalette::Window},
               {QPalette::ButtonText, QPalette::Button},
               {QPalette::Text, QPalette::Base}};
  for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive})
    for (const auto& p : pairs) {
      const QColor own = pal.color(g, p.Text);
      const QColor link = standIn == TStandIn::siLinkThenText ? pal.color(g, QPalette::Link) : QColor();
      pal.setColor(g, p.Text, ReadableColour(design, pal.color(g, p.Background), {link, own}));
    }
  w->setPalette(pal);
}

int ScreenWidth() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? screen->geometry().width() : 0;
}

void SetListScrollWidth(TListBox* list) { SetListScrollWidth(list, ScreenWidth()); }

void SetListScrollWidth(TListBox* list, int screenWidth) {
  const QFontMetrics metrics(list->font());
  int widest = 0;
  for (int i = 0; i < list->count(); ++i) widest = std::max(widest, metrics.horizontalAdvance(list->item(i)->text()));
  list->SetScrollExtent(ScaledScrollWidth(widest, screenWidth));
}

QString DisplayText(const std::string& bytes) {
  // Stateless makes a sequence cut off at the end count as an error instead of waiting for more
  // input. A lone byte 0xE9 therefore fails as UTF-8 and is shown as Latin-1 "é".
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString text = utf8(QByteArray::fromStdString(bytes));
  return utf8.hasError() ? QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size())) : text;
}

// Qt stacks override cursors, so scopes may nest; each constructor's push needs exactly one
// restore, hence no copying.
TBusyCursor::TBusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
TBusyCursor::~TBusyCursor() { QApplication::restoreOverrideCursor(); }

}  // namespace kolvane
