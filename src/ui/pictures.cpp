/*
 * Turns a TPicture value into a QIcon. Picture asks ThemeName for an icon name and takes the
 * theme's icon if the theme has it; otherwise DrawnPicture paints one on a transparent pixmap
 * through Draw. An empty name from ThemeName forces the drawn picture, so a new enum value needs a
 * case in both Draw and ThemeName. Nothing is cached: each call looks up or paints anew.
 */
#include "ui/pictures.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <array>

namespace kolvane {
namespace {

// The side of the drawn pixmap. Most shapes below use fixed coordinates on this 32 by 32 grid, so
// changing the number alone would crop them or leave them in a corner.
constexpr int kSize = 32;

// Dark strokes and shapes get a light edge under them, so they show on a dark window as
// well as on a light one.
const QColor kLightEdge(225, 225, 235);

// A stroke of `colour` drawn over a wider light one.
std::array<QPen, 2> Edged(const QColor& colour, qreal width) {
  // The light pen comes first and is one pixel wider on either side: width 4 lies over 6. Callers
  // draw the whole shape with one pen before taking the next, so no light edge crosses a dark
  // stroke.
  return {QPen(kLightEdge, width + 2, Qt::SolidLine, Qt::RoundCap), QPen(colour, width, Qt::SolidLine, Qt::RoundCap)};
}

// Places its parts as fractions of the rectangle, because it is drawn at two sizes: 26 pixels
// alone and 20 in the stack.
void DrawFloppy(QPainter& p, QRectF r) {
  p.setPen(QPen(Qt::black, 1));
  p.setBrush(QColor(40, 60, 140));
  p.drawRect(r.adjusted(1, 1, -1, -1));
  const qreal w = r.width(), h = r.height();
  p.setBrush(QColor(200, 200, 210));  // shutter
  p.drawRect(QRectF(r.left() + w * 0.28, r.top() + 1, w * 0.44, h * 0.32));
  // The slot is body colour painted over the shutter, so it has to follow it.
  p.setBrush(QColor(40, 60, 140));
  p.drawRect(QRectF(r.left() + w * 0.50, r.top() + h * 0.06, w * 0.12, h * 0.20));
  p.setBrush(Qt::white);  // label
  p.drawRect(QRectF(r.left() + w * 0.18, r.top() + h * 0.50, w * 0.64, h * 0.42));
}

// A padlock: a gold body with a keyhole under a grey shackle, edged so it shows on any list.
void DrawLock(QPainter& p) {
  p.setBrush(Qt::NoBrush);
  for (const QPen& pen : Edged(QColor(90, 90, 100), 4)) {
    p.setPen(pen);
    // Qt counts arc angles in sixteenths of a degree, so this is the upper half of the ellipse.
    // Its ends lie at y = 3 + 16 / 2 = 11, where the two legs start.
    p.drawArc(QRectF(9, 3, 14, 16), 0, 180 * 16);
    p.drawLine(QPointF(9, 11), QPointF(9, 15));
    p.drawLine(QPointF(23, 11), QPointF(23, 15));
  }
  p.setPen(QPen(QColor(110, 80, 0), 1.5));
  p.setBrush(QColor(230, 180, 40));
  // Drawn after the shackle, so that the body covers the ends of the legs, which reach y = 15
  // while the body starts at 14.
  p.drawRoundedRect(QRectF(5, 14, 22, 15), 2, 2);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(60, 40, 0));
  p.drawEllipse(QPointF(16, 20), 2.5, 2.5);
  p.drawRect(QRectF(15, 20, 2, 5));
}

void Draw(TPicture pic, QPainter& p) {
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF full(0, 0, kSize, kSize);
  switch (pic) {
    case TPicture::pcLock:
      DrawLock(p);
      break;
    case TPicture::pcFloppy:
      DrawFloppy(p, full.adjusted(3, 3, -3, -3));
      break;
    case TPicture::pcDiskStack:
      // The disks start at 2, 6 and 10, and the last ends at 30, inside the grid. Later ones cover
      // earlier ones.
      for (int i = 0; i < 3; ++i) DrawFloppy(p, QRectF(2 + i * 4, 2 + i * 4, 20, 20));
      break;
    case TPicture::pcHardDisk: {
      // The same outline is drawn twice: three light pixels, then one black, which leaves a light
      // pixel on both sides of the black line.
      p.setPen(QPen(kLightEdge, 3));
      p.setBrush(Qt::NoBrush);
      p.drawRoundedRect(QRectF(2, 8, 28, 17), 3, 3);
      p.setPen(QPen(Qt::black, 1));
      p.setBrush(QColor(175, 175, 182));
      p.drawRoundedRect(QRectF(2, 8, 28, 17), 3, 3);
      p.setBrush(QColor(70, 70, 78));  // the front face
      p.drawRect(QRectF(4, 18, 24, 5));
      p.setPen(Qt::NoPen);
      p.setBrush(QColor(0, 210, 0));  // the activity light
      p.drawEllipse(QRectF(23, 19, 3, 3));
      break;
    }
    case TPicture::pcBook: {
      p.setPen(QPen(Qt::black, 1));
      p.setBrush(QColor(150, 30, 30));
      p.drawRect(QRectF(6, 3, 20, 26));
      p.setBrush(QColor(245, 240, 220));
      p.drawRect(QRectF(9, 3, 17, 23));
      p.setPen(QPen(QColor(150, 30, 30), 1.5));
      for (int y = 8; y <= 20; y += 4) p.drawLine(QPointF(12, y), QPointF(23, y));
      break;
    }
    case TPicture::pcDelete:
      for (const QPen& pen : Edged(QColor(200, 0, 0), 4)) {
        p.setPen(pen);
        p.drawLine(QPointF(8, 8), QPointF(24, 24));
        p.drawLine(QPointF(24, 8), QPointF(8, 24));
      }
      break;
    case TPicture::pcHalt: {
      QPainterPath octagon;
      // The outline runs from 2 to 30, and these two values cut 7 pixels off each corner: 9 - 2
      // and 30 - 23.
      const qreal a = 9, b = 23;
      octagon.moveTo(a, 2);
      octagon.lineTo(b, 2);
      octagon.lineTo(30, a);
      octagon.lineTo(30, b);
      octagon.lineTo(b, 30);
      octagon.lineTo(a, 30);
      octagon.lineTo(2, b);
      octagon.lineTo(2, a);
      octagon.closeSubpath();
      p.setPen(QPen(Qt::black, 1));
      p.setBrush(QColor(210, 0, 0));
      p.drawPath(octagon);
      p.setBrush(Qt::white);
      p.setPen(Qt::NoPen);
      p.drawRect(QRectF(8, 14, 16, 4));
      break;
    }
    case TPicture::pcExit:
      p.setPen(QPen(kLightEdge, 3));
      p.setBrush(Qt::NoBrush);
      p.drawRect(QRectF(8, 3, 16, 26));
      p.setPen(QPen(Qt::black, 1));
      p.setBrush(QColor(140, 90, 40));
      p.drawRect(QRectF(8, 3, 16, 26));
      p.setBrush(Qt::yellow);
      p.drawEllipse(QRectF(19, 15, 3, 3));
      break;
    case TPicture::pcPrint:
      p.setPen(QPen(Qt::black, 1));
      p.setBrush(Qt::white);
      p.drawRect(QRectF(9, 3, 14, 10));
      p.setBrush(QColor(120, 120, 130));
      p.drawRoundedRect(QRectF(3, 12, 26, 12), 2, 2);
      p.setBrush(Qt::white);
      p.drawRect(QRectF(9, 20, 14, 9));
      break;
    case TPicture::pcErase:
      p.setPen(QPen(Qt::black, 1));
      p.setBrush(QColor(240, 130, 150));
      p.drawPolygon(QPolygonF({QPointF(4, 20), QPointF(16, 6), QPointF(28, 14), QPointF(16, 28)}));
      break;
    case TPicture::pcClose:
      for (const QPen& pen : Edged(QColor(0, 0, 128), 3)) {
        p.setPen(pen);
        p.drawLine(QPointF(9, 9), QPointF(23, 23));
        p.drawLine(QPointF(23, 9), QPointF(9, 23));
      }
      break;
    case TPicture::pcOK:
      for (const QPen& pen : Edged(QColor(0, 140, 0), 4)) {
        p.setPen(pen);
        p.drawLine(QPointF(6, 17), QPointF(13, 24));
        p.drawLine(QPointF(13, 24), QPointF(26, 8));
      }
      break;
  }
}

const char* ThemeName(TPicture pic) {
  switch (pic) {
    case TPicture::pcBook: return "accessories-dictionary";
    case TPicture::pcFloppy: return "media-floppy";
    // The themes' hard-disk icons are plain light boxes that read as a blank shape on a dark
    // window; the drawn drive, grey with a dark face and a light edge, reads on both.
    case TPicture::pcHardDisk: return "";
    case TPicture::pcDiskStack: return "";  // the program's own picture
    case TPicture::pcDelete: return "edit-delete";
    case TPicture::pcHalt: return "process-stop";
    case TPicture::pcExit: return "application-exit";
    case TPicture::pcPrint: return "document-print";
    case TPicture::pcErase: return "edit-clear";
    case TPicture::pcClose: return "window-close";
    case TPicture::pcOK: return "dialog-ok";
    // The themes' padlocks are drawn for light panels; the drawn one reads on both.
    case TPicture::pcLock: return "";
  }
  // Reached only by a value outside the enum; Draw has no case for it either, so the icon would be
  // blank.
  return "";
}

}  // namespace

QIcon DrawnPicture(TPicture picture) {
  QPixmap pixmap(kSize, kSize);
  // A new pixmap has undefined contents, so it is cleared before painting.
  pixmap.fill(Qt::transparent);
  {
    // The inner block ends the painter before the pixmap is handed to the icon.
    QPainter painter(&pixmap);
    Draw(picture, painter);
  }
  return QIcon(pixmap);
}

QIcon Picture(TPicture picture) {
  const char* name = ThemeName(picture);
  // The theme is asked first whether it has the name, since fromTheme would otherwise give an
  // empty icon and the drawn picture would not be used.
  if (*name && QIcon::hasThemeIcon(QString::fromLatin1(name))) return QIcon::fromTheme(QString::fromLatin1(name));
  return DrawnPicture(picture);
}

}  // namespace kolvane
