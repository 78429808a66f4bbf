// A panel: a caption inside a raised, lowered or no bevel.
#pragma once

#include <QLabel>

namespace kolvane {

enum class TBevel { bvNone, bvRaised, bvLowered };

class TPanel : public QLabel {
  Q_OBJECT
 public:
  explicit TPanel(QWidget* parent, TBevel bevel = TBevel::bvRaised, Qt::Alignment align = Qt::AlignCenter)
      : QLabel(parent) {
    setAlignment(align | Qt::AlignVCenter);
    switch (bevel) {
      case TBevel::bvNone: setFrameStyle(QFrame::NoFrame); break;
      case TBevel::bvRaised: setFrameStyle(QFrame::Panel | QFrame::Raised); break;
      case TBevel::bvLowered: setFrameStyle(QFrame::Panel | QFrame::Sunken); break;
    }
    setLineWidth(1);
    setTextFormat(Qt::PlainText);
  }
};

}  // namespace kolvane
