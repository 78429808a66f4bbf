// Placing controls as the windows' designs do: by name at a pixel position, sized to their
// content or to a given size. Shared by the main and the setup window.
#pragma once

#include <QLabel>
#include <QMargins>
#include <QPushButton>
#include <QScreen>
#include <QString>
#include <QWidget>
#include <algorithm>

namespace kolvane {

// Names `w` and puts it at (left, top): at the given size, or (width < 0) at its own.
template <typename W>
W* Place(W* w, const char* name, int left, int top, int width = -1, int height = -1) {
  w->setObjectName(QString::fromLatin1(name));
  if (width < 0) {
    w->adjustSize();
    w->move(left, top);
  } else {
    w->setGeometry(left, top, width, height);
  }
  return w;
}

// A plain-text label, placed.
inline QLabel* MakePlainLabel(QWidget* parent, const char* name, const char* text, int left, int top,
                              int width = -1, int height = -1) {
  auto* l = new QLabel(QString::fromLatin1(text), parent);
  l->setTextFormat(Qt::PlainText);
  return Place(l, name, left, top, width, height);
}

// A push button with an optional hint; it never becomes the default button by focus.
inline QPushButton* MakeButton(QWidget* parent, const char* name, const char* caption, const char* hint, int left,
                               int top, int width, int height) {
  auto* b = new QPushButton(QString::fromLatin1(caption), parent);
  if (*hint) b->setToolTip(QString::fromLatin1(hint));
  b->setAutoDefault(false);
  return Place(b, name, left, top, width, height);
}

// Shrinks a window that would not fit the free area of its screen, frame included, so that
// all of it can be reached (its contents scroll then), and moves it back onto that area when
// it runs past an edge. The frame's margins are the window's own once it is shown, else a
// title bar's worth.
inline void FitOnScreen(QWidget* window) {
  const QScreen* screen = window->screen();
  if (!screen) return;
  const QRect free = screen->availableGeometry();
  QMargins frame(4, 30, 4, 4);
  if (window->isVisible() && window->frameGeometry() != window->geometry()) {
    const QRect f = window->frameGeometry(), g = window->geometry();
    frame = QMargins(g.left() - f.left(), g.top() - f.top(), f.right() - g.right(), f.bottom() - g.bottom());
  }
  const QSize room(free.width() - frame.left() - frame.right(), free.height() - frame.top() - frame.bottom());
  const QSize fitted = window->size().boundedTo(room);
  if (fitted != window->size()) window->resize(fitted);
  // pos() is the frame's corner.
  const QSize outer = fitted.grownBy(frame);
  const QPoint at(std::max(free.left(), std::min(window->x(), free.right() + 1 - outer.width())),
                  std::max(free.top(), std::min(window->y(), free.bottom() + 1 - outer.height())));
  if (at != window->pos()) window->move(at);
}

}  // namespace kolvane
