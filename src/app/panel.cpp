/*
 * Draws a framed caption that shortens itself to the width at hand. ShownText works out the
 * visible text afresh on each call, and both painting and the hint compare it with text(), so no
 * cut state is stored that a resize could leave stale.
 */
#include "app/panel.h"

#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QToolTip>

namespace kolvane {

TPanel::TPanel(QWidget* parent, TBevel bevel, Qt::Alignment align) : QLabel(parent) {
  setAlignment(align | Qt::AlignVCenter);
  switch (bevel) {
    case TBevel::bvNone: setFrameStyle(QFrame::NoFrame); break;
    case TBevel::bvRaised: setFrameStyle(QFrame::Panel | QFrame::Raised); break;
    case TBevel::bvLowered: setFrameStyle(QFrame::Panel | QFrame::Sunken); break;
  }
  setLineWidth(1);
  setTextFormat(Qt::PlainText);
}

bool TPanel::Elided() const { return ShownText() != text(); }

QString TPanel::ShownText() const {
  const QString full = text();
  // Wrapped or multi-line captions stay whole, since eliding works on a single line.
  if (full.isEmpty() || wordWrap() || full.contains(QLatin1Char('\n'))) return full;
  // A negative indent, QLabel's default, counts as 0. A contents width of 100 with margin 2 and
  // indent 4 leaves 92.
  const int room = contentsRect().width() - 2 * margin() - std::max(0, indent());
  const Qt::TextElideMode mode = full.contains(QLatin1Char('\\')) ? Qt::ElideMiddle : Qt::ElideRight;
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
  // Leaves the same width that ShownText measured, with the indent taken from the left.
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

}  // namespace kolvane
