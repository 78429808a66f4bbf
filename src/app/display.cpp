/*
 * Measures and converts text for the windows. Path fitting and list scrolling both take widths
 * from QFontMetrics and leave the arithmetic to FitPath and ScaledScrollWidth. The remaining
 * helpers build fonts, decode bytes and hold the busy pointer.
 */
#include "app/display.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>
#include <QStringDecoder>
#include <algorithm>

#include "app/list_box.h"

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

// The widget goes unused: the measure is the toolkit's default font, whatever font that widget
// has.
std::string FitPathToWindow(const std::string& path, int width, QWidget*) {
  return FitPath(path, width, DefaultFontTextWidth);
}

std::string FitPathToWindow(const std::string& path, int width, const TTextMeasure& measure) {
  return FitPath(path, width, measure);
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
  // input. A lone byte E9 is thus shown as the Latin-1 e-acute.
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString text = utf8(QByteArray::fromStdString(bytes));
  return utf8.hasError() ? QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size())) : text;
}

// Qt stacks override cursors, so nested scopes each undo just their own.
TBusyCursor::TBusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
TBusyCursor::~TBusyCursor() { QApplication::restoreOverrideCursor(); }

}  // namespace kolvane
