// A panel: a caption inside a raised, lowered or no bevel. A caption wider than the panel
// is cut with "…" (a path in its middle, so drive and name stay) and shown whole as the
// hint; text() keeps the whole caption.
#pragma once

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
