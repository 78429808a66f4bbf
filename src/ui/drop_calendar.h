// The drop-down month calendar of the Screen by Date group: a month grid whose weeks start
// on Sunday, opened below a field with the left edges aligned, closed by choosing a day
// (click or Enter) or by Escape, which leaves the starting date.
#pragma once

#include <QColor>
#include <QDate>
#include <QDialog>
#include <array>

class QLabel;
class QToolButton;

namespace kolvane {

// The grid: the day names row, then six weeks around the month of the date shown.
class TCalendarGrid : public QWidget {
  Q_OBJECT
 public:
  explicit TCalendarGrid(QWidget* parent = nullptr);
  QDate Date() const { return date_; }
  void SetDate(const QDate& date);
  // The first day the grid shows (a Sunday on or before the 1st of the month).
  QDate FirstShown() const;
  // The day at a row (0..5) and column (0 = Sunday).
  QDate DayAt(int row, int column) const { return FirstShown().addDays(row * 7 + column); }
  // Where a day's cell lies, in the widget.
  QRect CellRect(int row, int column) const;
  QSize sizeHint() const override;

  // Day names as the columns show them, Sunday first.
  static std::array<const char*, 7> ColumnNames();
  static const char* MonthName(int month);  // 1..12
  // The colours of the grid: the design's, and the ones drawn, which are the design's where
  // they read on the background (white days on a light button face would not).
  static QColor Background();
  static inline const QColor kText = Qt::black;
  static inline const QColor kHighlight = QColor(0, 128, 0);
  static inline const QColor kOtherMonth = Qt::white;
  static inline const QColor kWeekend = Qt::black;
  static QColor TextColour();
  static QColor WeekendColour();
  // Apart from the month's own days, and still readable.
  static QColor OtherMonthColour();
  // The day on a highlighted (selected or pointed at) cell.
  static QColor HighlightTextColour();

 signals:
  void DateChanged();
  void Chosen();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  bool CellAt(const QPoint& at, int& row, int& column) const;
  QDate date_ = QDate::currentDate();
  int hoverRow_ = -1, hoverColumn_ = -1;
};

class TDropCalendar : public QDialog {
  Q_OBJECT
 public:
  explicit TDropCalendar(QWidget* owner);
  TCalendarGrid* Grid;
  QToolButton* BtnPrior;
  QToolButton* BtnNext;
  QLabel* Caption;  // "Mmm yyyy"
  // Places the calendar directly below `field`, left edges aligned.
  void DropBelow(QWidget* field);
  // Shows it modally; true with the chosen date, false (date unchanged) when dismissed.
  static bool Execute(QWidget* field, QDate& date);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void ShowMonth();
};

}  // namespace kolvane
