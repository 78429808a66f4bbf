// Placing controls as the windows' designs do: by name at a pixel position, sized to their
// content or to a given size. Shared by the main and the setup window.
#pragma once

#include <QLabel>
#include <QPushButton>
#include <QString>
#include <QWidget>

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

}  // namespace kolvane
