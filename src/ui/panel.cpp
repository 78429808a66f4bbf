#include "ui/panel.h"

#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QToolTip>

#include "ui/display.h"

namespace kolvane {

TPanel::TPanel(QWidget* parent, TBevel bevel, Qt::Alignment align) : QLabel(parent) {
  setAlignment(align | Qt::AlignVCenter);
  switch (bevel) {
    case TBevel::bvNone: setFrameStyle(QFrame::NoFrame); break;
    case TBevel::bvRaised: setFrameStyle(QFrame::Panel | QFrame::Raised); break;
    // A one-pixel sunken panel shows only its dark edges on a light window: a sunken field
    // shows all four.
    case TBevel::bvLowered: setFrameStyle(QFrame::StyledPanel | QFrame::Sunken); break;
  }
  setLineWidth(1);
  setTextFormat(Qt::PlainText);
}

bool TPanel::Elided() const { return ShownText() != text(); }

QString TPanel::ShownText() const {
  const QString full = text();
  if (full.isEmpty() || wordWrap() || full.contains(QLatin1Char('\n'))) return full;
  const int room = contentsRect().width() - 2 * margin() - std::max(0, indent());
  // A path keeps its root and its name: its middle goes.
  const bool path = full.contains(QLatin1Char('\\')) || full.startsWith(QLatin1Char('/'));
  const Qt::TextElideMode mode = path ? Qt::ElideMiddle : Qt::ElideRight;
  return fontMetrics().elidedText(full, mode, room);
}

void TPanel::paintEvent(QPaintEvent* event) {
  const QString shown = ShownText();
  if (shown == text()) {
    QLabel::paintEvent(event);
    return;
  }
  QFrame::paintEvent(event);  // the bevel
  QPainter p(this);
  const QRect room = contentsRect().adjusted(margin() + std::max(0, indent()), margin(), -margin(), -margin());
  style()->drawItemText(&p, room, QStyle::visualAlignment(layoutDirection(), alignment()), palette(), isEnabled(), shown,
                        foregroundRole());
}

bool TPanel::event(QEvent* event) {
  // A cut caption is shown whole as the hint, unless the panel has a hint of its own.
  if (event->type() == QEvent::ToolTip && toolTip().isEmpty()) {
    if (Elided())
      QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), text(), this);
    else
      QToolTip::hideText();
    return true;
  }
  return QLabel::event(event);
}

int TGroupBox::FrameTop() const { return title().isEmpty() ? 0 : fontMetrics().height() / 2; }

QRect TGroupBox::CaptionRect() const {
  if (title().isEmpty()) return QRect();
  const QFontMetrics fm = fontMetrics();
  constexpr int kCaptionLeft = 8, kCaptionPad = 2;
  const QString shown = QString(title()).remove(QLatin1Char('&'));
  return QRect(kCaptionLeft, 0, fm.horizontalAdvance(shown) + 2 * kCaptionPad, fm.height());
}

void TGroupBox::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QRect caption = CaptionRect();
  // The line stops either side of the caption, which sits on what is behind the box. The
  // styles' own group frame is not used: they move it below the caption.
  if (caption.isValid()) p.setClipRegion(QRegion(rect()).subtracted(QRegion(caption)));
  p.setRenderHint(QPainter::Antialiasing);
  // A line between the text and the window colours shows on light and dark themes alike
  // (some themes' frame colours barely differ from their window).
  const QPalette::ColorGroup group = isEnabled() ? QPalette::Active : QPalette::Disabled;
  p.setPen(QPen(BlendedColour(palette().color(group, QPalette::Window), palette().color(group, QPalette::WindowText), 0.4), 1));
  p.setBrush(Qt::NoBrush);
  p.drawRoundedRect(QRectF(rect().adjusted(0, FrameTop(), -1, -1)).translated(0.5, 0.5), 2, 2);
  p.setClipping(false);
  if (caption.isValid())
    style()->drawItemText(&p, caption, Qt::AlignCenter | Qt::TextShowMnemonic, palette(), isEnabled(), title(),
                          QPalette::WindowText);
}

}  // namespace kolvane
