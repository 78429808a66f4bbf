/*
 * Shows a pop-up month calendar under a field and hands back the date picked in it. Execute builds
 * a TDropCalendar around a TCalendarGrid, whose date_ is both the selected day and the month on
 * show. Arrow buttons, keys and clicks all change it through SetDate, and DateChanged then
 * refreshes the heading. Chosen is a separate signal that accepts the dialog, after which Execute
 * reads the date back. Painting and mouse hits share one layout of fixed-size cells, with the day
 * names in the top row.
 */
#include "ui/drop_calendar.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

#include "ui/display.h"

namespace kolvane {
namespace {

constexpr int kCellWidth = 24;
constexpr int kCellHeight = 16;
// Six rows hold any month: 31 days starting on a Saturday need 6 + 31 = 37 cells, more than the 35
// of five rows.
constexpr int kWeeks = 6;
constexpr const char* kDayNames[7] = {"Mo", "Tu", "We", "Th", "Fr", "Sa", "Su"};  // Monday first
constexpr const char* kMonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

}  // namespace

TCalendarGrid::TCalendarGrid(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("CalendarGrid"));
  // Without tracking, move events arrive only while a button is held and the hover highlight would
  // not follow the pointer.
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
  setFont(PixelFont("Arial", 11));
}

std::array<const char*, 7> TCalendarGrid::ColumnNames() {
  // Weeks start on Sunday: the last name of the Monday-first list comes first.
  return {kDayNames[6], kDayNames[0], kDayNames[1], kDayNames[2], kDayNames[3], kDayNames[4], kDayNames[5]};
}

const char* TCalendarGrid::MonthName(int month) { return month >= 1 && month <= 12 ? kMonthNames[month - 1] : ""; }

QColor TCalendarGrid::Background() { return QApplication::palette().color(QPalette::Button); }

QColor TCalendarGrid::TextColour() {
  return ReadableColour(kText, Background(), {QApplication::palette().color(QPalette::ButtonText)});
}

QColor TCalendarGrid::WeekendColour() {
  return ReadableColour(kWeekend, Background(), {QApplication::palette().color(QPalette::ButtonText)});
}

QColor TCalendarGrid::OtherMonthColour() {
  const QColor text = TextColour();
  // The fixed grey is also refused when it equals the colour of ordinary days, since the two kinds
  // of day would then look alike.
  if (kOtherMonth != text && ContrastRatio(kOtherMonth, Background()) >= kMinTextContrast) return kOtherMonth;
  return DimmedColour(text, Background());
}

QColor TCalendarGrid::HighlightTextColour() { return ReadableColour(Qt::white, kHighlight, {}); }

void TCalendarGrid::SetDate(const QDate& date) {
  // An invalid date leaves the selection as it was, and an unchanged one emits nothing, so
  // DateChanged always means a real change.
  if (!date.isValid() || date == date_) return;
  date_ = date;
  update();
  emit DateChanged();
}

QDate TCalendarGrid::FirstShown() const {
  const QDate first(date_.year(), date_.month(), 1);
  // A month starting on a Wednesday (3) goes back three days to Sunday; one starting on a Sunday
  // goes back 7 % 7 = 0 days and begins in the first cell.
  return first.addDays(-(first.dayOfWeek() % 7));  // dayOfWeek: Monday 1 .. Sunday 7
}

QRect TCalendarGrid::CellRect(int row, int column) const {
  // The extra row skips the day names, so row 0 starts at y = 16.
  return QRect(column * kCellWidth, (row + 1) * kCellHeight, kCellWidth, kCellHeight);
}

QSize TCalendarGrid::sizeHint() const { return QSize(7 * kCellWidth, (kWeeks + 1) * kCellHeight); }

bool TCalendarGrid::CellAt(const QPoint& at, int& row, int& column) const {
  // Negative x must be refused before dividing, because -5 / 24 truncates to 0 and would count as
  // the first column. The y test leaves out the day names.
  if (at.x() < 0 || at.y() < kCellHeight) return false;
  column = at.x() / kCellWidth;
  row = at.y() / kCellHeight - 1;
  // Row and column are already written when this returns false, and may lie outside the grid, so
  // callers must not use them then.
  return column < 7 && row < kWeeks;
}

void TCalendarGrid::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), Background());
  const auto names = ColumnNames();
  QFont bold = font();
  bold.setBold(true);
  p.setFont(bold);
  p.setPen(TextColour());
  for (int c = 0; c < 7; ++c) p.drawText(QRect(c * kCellWidth, 0, kCellWidth, kCellHeight), Qt::AlignCenter, names[c]);
  p.drawLine(0, kCellHeight - 1, 7 * kCellWidth, kCellHeight - 1);
  p.setFont(font());
  for (int r = 0; r < kWeeks; ++r) {
    for (int c = 0; c < 7; ++c) {
      const QDate day = DayAt(r, c);
      const QRect cell = CellRect(r, c);
      const bool selected = day == date_;
      const bool hover = r == hoverRow_ && c == hoverColumn_;
      if (selected || hover) p.fillRect(cell.adjusted(1, 1, -1, -1), kHighlight);
      // Comparing month numbers without the year is enough, as 42 days in a row reach only into
      // the neighbouring months.
      QColor pen = day.month() != date_.month() ? OtherMonthColour() : (c == 0 || c == 6) ? WeekendColour() : TextColour();
      // Selection and hover override the weekend and other-month colours, because those were
      // checked against the normal background and not against the highlight.
      if (selected || hover) pen = HighlightTextColour();
      p.setPen(pen);
      p.drawText(cell, Qt::AlignCenter, QString::number(day.day()));
    }
  }
}

void TCalendarGrid::mouseMoveEvent(QMouseEvent* event) {
  int r = -1, c = -1;
  // A pointer outside the cells is stored as -1, -1, which matches no cell in paintEvent.
  // Repainting happens only when the hovered cell changes.
  if (!CellAt(event->position().toPoint(), r, c)) r = c = -1;
  if (r != hoverRow_ || c != hoverColumn_) {
    hoverRow_ = r;
    hoverColumn_ = c;
    update();
  }
}

void TCalendarGrid::leaveEvent(QEvent*) {
  hoverRow_ = hoverColumn_ = -1;
  update();
}

void TCalendarGrid::mouseReleaseEvent(QMouseEvent* event) {
  int r = 0, c = 0;
  if (event->button() != Qt::LeftButton || !CellAt(event->position().toPoint(), r, c)) return;
  // The date must be set before Chosen, which closes the dialog. Clicking the day already selected
  // changes nothing here but still emits Chosen and so confirms it.
  SetDate(DayAt(r, c));
  emit Chosen();
}

void TCalendarGrid::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Left: SetDate(date_.addDays(-1)); break;
    case Qt::Key_Right: SetDate(date_.addDays(1)); break;
    case Qt::Key_Up: SetDate(date_.addDays(-7)); break;
    case Qt::Key_Down: SetDate(date_.addDays(7)); break;
    // addMonths shortens the day where the target month lacks it: 31 March becomes the last day of
    // February, and Page Down then gives 28 or 29 March, not the 31st.
    case Qt::Key_PageUp: SetDate(date_.addMonths(-1)); break;
    case Qt::Key_PageDown: SetDate(date_.addMonths(1)); break;
    case Qt::Key_Home: SetDate(QDate(date_.year(), date_.month(), 1)); break;
    case Qt::Key_End: SetDate(QDate(date_.year(), date_.month(), date_.daysInMonth())); break;
    case Qt::Key_Return:
    case Qt::Key_Enter: emit Chosen(); break;
    // Other keys stay unaccepted and travel on to the dialog, which is how Escape dismisses it.
    default: QWidget::keyPressEvent(event); return;
  }
  event->accept();
}

// The Popup flag makes a click outside close the window, which ends exec without acceptance. The
// palette is set on the dialog so that the heading takes the same background and text colours as
// the grid.
TDropCalendar::TDropCalendar(QWidget* owner) : QDialog(owner, Qt::Popup | Qt::FramelessWindowHint) {
  setObjectName(QStringLiteral("Cal1"));
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, TCalendarGrid::Background());
  pal.setColor(QPalette::WindowText, TCalendarGrid::TextColour());
  pal.setColor(QPalette::ButtonText, TCalendarGrid::TextColour());
  setPalette(pal);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(2, 2, 2, 2);
  layout->setSpacing(2);
  auto* head = new QHBoxLayout;
  BtnPrior = new QToolButton(this);
  BtnPrior->setObjectName(QStringLiteral("BtnPrior"));
  BtnPrior->setArrowType(Qt::LeftArrow);
  BtnPrior->setAutoRaise(true);
  // Neither arrow button takes the focus, so the keyboard keeps driving the grid after a click on
  // one.
  BtnPrior->setFocusPolicy(Qt::NoFocus);
  BtnNext = new QToolButton(this);
  BtnNext->setObjectName(QStringLiteral("BtnNext"));
  BtnNext->setArrowType(Qt::RightArrow);
  BtnNext->setAutoRaise(true);
  BtnNext->setFocusPolicy(Qt::NoFocus);
  Caption = new QLabel(this);
  Caption->setObjectName(QStringLiteral("Caption"));
  Caption->setAlignment(Qt::AlignCenter);
  Caption->setFont(PixelFont("Arial", 11, true));
  head->addWidget(BtnPrior);
  head->addWidget(Caption, 1);
  head->addWidget(BtnNext);
  layout->addLayout(head);
  Grid = new TCalendarGrid(this);
  // As wide as its seven columns, with no strip beside them.
  Grid->setFixedSize(Grid->sizeHint());
  layout->addWidget(Grid);
  layout->setSizeConstraint(QLayout::SetFixedSize);
  connect(BtnPrior, &QToolButton::clicked, this, [this] { Grid->SetDate(Grid->Date().addMonths(-1)); });
  connect(BtnNext, &QToolButton::clicked, this, [this] { Grid->SetDate(Grid->Date().addMonths(1)); });
  connect(Grid, &TCalendarGrid::DateChanged, this, [this] { ShowMonth(); });
  connect(Grid, &TCalendarGrid::Chosen, this, &QDialog::accept);
  // The heading is filled once by hand, since DateChanged comes only when the date changes and
  // Execute may leave the starting date as it is.
  ShowMonth();
  Grid->setFocus();
}

void TDropCalendar::paintEvent(QPaintEvent* event) {
  QDialog::paintEvent(event);
  // A pop-up has no window frame: its own border sets it off from the window below.
  QPainter p(this);
  p.setPen(palette().color(QPalette::Shadow));
  // A one-pixel outline reaches one pixel beyond the rectangle's width and height, so the
  // rectangle is shrunk to keep the right and bottom edges visible.
  p.drawRect(rect().adjusted(0, 0, -1, -1));
}

void TDropCalendar::ShowMonth() {
  const QDate d = Grid->Date();
  Caption->setText(QStringLiteral("%1 %2").arg(QString::fromLatin1(TCalendarGrid::MonthName(d.month()))).arg(d.year()));
}

void TDropCalendar::DropBelow(QWidget* field) {
  if (!field) return;
  adjustSize();
  // The field's lower left corner, in screen coordinates, becomes the pop-up's upper left one.
  move(field->mapToGlobal(QPoint(0, field->height())));
}

bool TDropCalendar::Execute(QWidget* field, QDate& date) {
  TDropCalendar calendar(field);
  // With an invalid date the calendar opens on the grid's own initial date.
  if (date.isValid()) calendar.Grid->SetDate(date);
  calendar.DropBelow(field);
  // Browsing moves only the grid's date, so after a dismissal the caller's date is still the one
  // passed in.
  if (calendar.exec() != QDialog::Accepted) return false;
  date = calendar.Grid->Date();
  return true;
}

}  // namespace kolvane
