// A panel: a caption inside a raised, lowered or no bevel. A caption wider than the panel
// is cut with "…" (a path in its middle, so drive and name stay) and shown whole as the
// hint; text() keeps the whole caption. Also the designs' group box.
#pragma once

#include <QGroupBox>
#include <QLabel>

namespace kolvane {

enum class TBevel { bvNone, bvRaised, bvLowered };

class TPanel : public QLabel {
  Q_OBJECT
 public:
  explicit TPanel(QWidget* parent, TBevel bevel = TBevel::bvRaised, Qt::Alignment align = Qt::AlignCenter);
  // True when the caption does not fit and is shown cut.
  bool Elided() const;
  // The caption as drawn.
  QString ShownText() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool event(QEvent* event) override;
};

}  // namespace kolvane

namespace kolvane {

// A group box drawn as the designs expect it: the frame's top line runs through the middle
// of the caption, so children placed a little below the top lie inside the frame. (Qt's
// styles draw the caption above the frame, where such children would sit on its line.)
class TGroupBox : public QGroupBox {
  Q_OBJECT
 public:
  explicit TGroupBox(const QString& title, QWidget* parent = nullptr) : QGroupBox(title, parent) {}
  explicit TGroupBox(QWidget* parent = nullptr) : QGroupBox(parent) {}
  // Where the frame's top line runs, from the box's top.
  int FrameTop() const;
  // Where the caption is drawn.
  QRect CaptionRect() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace kolvane
