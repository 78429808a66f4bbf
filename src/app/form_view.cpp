#include "app/form_view.h"

#include <QDateTime>
#include <QFrame>
#include <QKeyEvent>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QTextBlock>
#include <QPlainTextEdit>
#include <QDir>
#include <QPrinter>
#include <QPrinterInfo>
#include <QStandardPaths>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

#include "ui/application.h"
#include "app/core/history.h"
#include "app/core/run_record.h"
#include "ui/dialog_service.h"
#include "ui/display.h"
#include "ui/pictures.h"
#include "platform/exception.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace kolvane {
namespace {

// Page layout of the printed history: a line is a sixtieth of the page; 51 lines on the
// first page and 52 on each later one, as the counter below runs.
constexpr int kLinesPerPageDivisor = 60;
constexpr int kPageBreakCounter = 51;

QToolButton* MakeButton(QWidget* parent, const char* name, const char* caption, const char* hint, TPicture pic,
                        int left) {
  auto* b = new QToolButton(parent);
  b->setObjectName(QString::fromLatin1(name));
  b->setText(QString::fromLatin1(caption));
  b->setToolTip(QString::fromLatin1(hint));
  b->setIcon(Picture(pic));
  b->setIconSize(QSize(18, 18));
  b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  b->setGeometry(left, 2, 42, 40);
  b->setFont(PixelFont("Arial", 9));
  SetTextColour(b, Qt::black);
  return b;
}

// The width of the outcome column left of the text.
constexpr int kBadgeMargin = 20;

}  // namespace

class THistoryMargin : public QWidget {
 public:
  explicit THistoryMargin(THistoryMemo* memo) : QWidget(memo), memo_(memo) {}

 protected:
  void paintEvent(QPaintEvent* event) override { memo_->PaintMargin(event); }

 private:
  THistoryMemo* memo_;
};

THistoryMemo::THistoryMemo(QWidget* parent) : QPlainTextEdit(parent), margin_(new THistoryMargin(this)) {
  connect(this, &QPlainTextEdit::updateRequest, this, [this](const QRect& rect, int dy) {
    if (dy != 0) margin_->scroll(0, dy);
    else margin_->update(0, rect.y(), margin_->width(), rect.height());
  });
}

void THistoryMemo::SetLines(const QStringList& lines, std::vector<std::optional<TRunOutcome>> outcomes) {
  outcomes_ = std::move(outcomes);
  bool any = false;
  for (const auto& o : outcomes_) any = any || o.has_value();
  setViewportMargins(any ? kBadgeMargin : 0, 0, 0, 0);
  margin_->setVisible(any);
  setPlainText(lines.join(QLatin1Char('\n')));
}

void THistoryMemo::resizeEvent(QResizeEvent* event) {
  QPlainTextEdit::resizeEvent(event);
  const QRect r = contentsRect();
  margin_->setGeometry(QRect(r.left(), r.top(), kBadgeMargin, r.height()));
}

void THistoryMemo::PaintBadge(QPainter& painter, const QRect& box, TRunOutcome outcome, const QColor& outline) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF b = QRectF(box).adjusted(1.5, 1.5, -1.5, -1.5);
  QPen edge(outline, 1.2);
  const QPointF c = b.center();
  const qreal u = b.width() / 4;
  switch (outcome) {
    case roOk: {
      painter.setPen(edge);
      painter.setBrush(QColor(0x1b, 0x7f, 0x3a));
      painter.drawEllipse(b);
      QPainterPath tick;
      tick.moveTo(c.x() - 1.3 * u, c.y());
      tick.lineTo(c.x() - 0.3 * u, c.y() + u);
      tick.lineTo(c.x() + 1.4 * u, c.y() - u);
      painter.setPen(QPen(Qt::white, std::max<qreal>(1.5, u / 1.6), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      painter.setBrush(Qt::NoBrush);
      painter.drawPath(tick);
      break;
    }
    case roWarnings: {
      QPainterPath tri;
      tri.moveTo(c.x(), b.top());
      tri.lineTo(b.right(), b.bottom());
      tri.lineTo(b.left(), b.bottom());
      tri.closeSubpath();
      painter.setPen(edge);
      painter.setBrush(QColor(0xf2, 0xb1, 0x0c));
      painter.drawPath(tri);
      painter.setPen(QPen(Qt::black, std::max<qreal>(1.5, u / 1.8), Qt::SolidLine, Qt::RoundCap));
      painter.drawLine(QPointF(c.x(), c.y() - 0.6 * u), QPointF(c.x(), c.y() + 0.6 * u));
      painter.drawPoint(QPointF(c.x(), c.y() + 1.35 * u));
      break;
    }
    case roFailed: {
      painter.setPen(edge);
      painter.setBrush(QColor(0xc6, 0x28, 0x28));
      painter.drawEllipse(b);
      painter.setPen(QPen(Qt::white, std::max<qreal>(1.5, u / 1.6), Qt::SolidLine, Qt::RoundCap));
      painter.drawLine(QPointF(c.x() - u, c.y() - u), QPointF(c.x() + u, c.y() + u));
      painter.drawLine(QPointF(c.x() + u, c.y() - u), QPointF(c.x() - u, c.y() + u));
      break;
    }
    case roHalted: {
      painter.setPen(edge);
      painter.setBrush(QColor(0x5f, 0x63, 0x68));
      painter.drawRoundedRect(b, 2, 2);
      painter.setPen(Qt::NoPen);
      painter.setBrush(Qt::white);
      painter.drawRect(QRectF(c.x() - 1.1 * u, c.y() - u, 0.7 * u, 2 * u));
      painter.drawRect(QRectF(c.x() + 0.4 * u, c.y() - u, 0.7 * u, 2 * u));
      break;
    }
  }
  painter.restore();
}

void THistoryMemo::PaintMargin(QPaintEvent* event) {
  QPainter painter(margin_);
  painter.fillRect(event->rect(), palette().color(QPalette::Base));
  const QColor outline = palette().color(QPalette::Text);
  QTextBlock block = firstVisibleBlock();
  int top = qRound(blockBoundingGeometry(block).translated(contentOffset()).top());
  while (block.isValid() && top <= event->rect().bottom()) {
    const int height = qRound(blockBoundingRect(block).height());
    const size_t n = static_cast<size_t>(block.blockNumber());
    if (block.isVisible() && n < outcomes_.size() && outcomes_[n]) {
      const int side = std::min(height, kBadgeMargin - 4);
      PaintBadge(painter, QRect((kBadgeMargin - side) / 2, top + (height - side) / 2, side, side), *outcomes_[n], outline);
    }
    top += height;
    block = block.next();
  }
}

TFormView::TFormView(QWidget* mainWindow, std::string historyFile)
    : QDialog(mainWindow), historyFile_(std::move(historyFile)) {
  setObjectName(QStringLiteral("FormView"));
  setWindowTitle(QStringLiteral(" Backup History"));
  // A dialog border without title-bar buttons: "Close" is the way out.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  setFont(PixelFont("MS Sans Serif", 11));

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  Panel1 = new QFrame(this);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
  Panel1->setFixedHeight(44);
  layout->addWidget(Panel1);
  BtnPrt = MakeButton(Panel1, "BtnPrt", "Print", "Print Backup History", TPicture::pcPrint, 226);
  BtnErase = MakeButton(Panel1, "BtnErase", "Erase", "Delete History", TPicture::pcErase, 287);
  BtnClose = MakeButton(Panel1, "BtnClose", "Close", "Close", TPicture::pcClose, 347);

  Memo1 = new THistoryMemo(this);
  Memo1->setObjectName(QStringLiteral("Memo1"));
  Memo1->setReadOnly(true);
  Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
  Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Memo1->setFocusPolicy(Qt::ClickFocus);  // skipped by the Tab key
  layout->addWidget(Memo1, 1);

  connect(BtnPrt, &QToolButton::clicked, this, [this] { RunHandler(this, [this] { BtnPrtClick(); }); });
  connect(BtnErase, &QToolButton::clicked, this, [this] { RunHandler(this, [this] { BtnEraseClick(); }); });
  connect(BtnClose, &QToolButton::clicked, this, [this] { RunHandler(this, [this] { BtnCloseClick(); }); });
  new THelpKeyFilter(this, [this] { return HelpContext; });
  FormCreate(mainWindow);
}

void TFormView::FormCreate(QWidget* mainWindow) {
  if (!mainWindow) return;
  move(mainWindow->pos());
  // A dialog border: the viewer keeps the size it opens with.
  setFixedSize(mainWindow->size());
}

void TFormView::LoadHistory() {
  QStringList lines;
  std::vector<std::optional<TRunOutcome>> outcomes;
  const std::string folder = platform::ExtractFilePath(historyFile_);
  const std::vector<THistoryRecord> records = ReadHistoryRecords(RecordFilePath(folder));
  if (!records.empty()) {
    for (auto it = records.rbegin(); it != records.rend(); ++it) {
      lines << DisplayText(HistoryRecordText(*it));
      outcomes.push_back(it->Outcome);
    }
  } else {
    // A history written before runs had records: its lines, which name no outcome.
    for (const std::string& line : ReadHistory(historyFile_)) lines << DisplayText(line);
    outcomes.resize(static_cast<size_t>(lines.size()));
  }
  Memo1->SetLines(lines, std::move(outcomes));
}

QStringList TFormView::MemoLines() const {
  const QString text = Memo1->toPlainText();
  return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
}

void TFormView::PrintLines(QPrinter& printer) {
  TBusyCursor busy;
  const int px = printer.logicalDpiX();
  const int py = printer.logicalDpiY();
  const int x = static_cast<int>(std::lround(px * 0.5));
  const int top = py;
  printer.setPageOrientation(QPageLayout::Portrait);
  // Margins count from the paper's edge, not from the printer's printable area.
  printer.setFullPage(true);
  QPainter painter;
  if (!painter.begin(&printer)) throw Exception("The printer could not be started");
  const int h = printer.height() / kLinesPerPageDivisor;
  QFont font(QStringLiteral("Courier"));
  font.setStyleHint(QFont::TypeWriter);
  font.setPixelSize(std::max(1, (3 * h) / 4));
  painter.setFont(font);
  const int ascent = painter.fontMetrics().ascent();
  const QStringList lines = MemoLines();
  const std::vector<std::optional<TRunOutcome>>& outcomes = Memo1->Outcomes();
  // The first page holds 51 lines, each later one 52, and a page that ends on the last line
  // is followed by an empty one: the count the loop below makes.
  const int n = static_cast<int>(lines.size());
  const int pageCount = 1 + (n >= kPageBreakCounter ? 1 + (n - kPageBreakCounter) / (kPageBreakCounter + 1) : 0);
  const QString printed = QLocale().toString(QDateTime::currentDateTime(), QLocale::LongFormat);
  int page = 1;
  auto frame = [&] {
    // The title and the date of printing half an inch from the top, the page number half
    // an inch from the foot; the lines keep their place between.
    const int right = printer.width() - x;
    const int headY = top / 2;
    painter.drawText(x, headY + ascent, QStringLiteral("Kolvane Backup History"));
    const QRect dateBox(x, headY, right - x, h);
    painter.drawText(dateBox, Qt::AlignRight | Qt::AlignTop, printed);
    const QRect footBox(x, printer.height() - top / 2 - h, right - x, h);
    painter.drawText(footBox, Qt::AlignHCenter | Qt::AlignTop,
                     QStringLiteral("Page %1 of %2").arg(page).arg(pageCount));
  };
  frame();
  int y = top;
  int counter = 1;
  for (int i = 0; i < lines.size(); ++i) {
    int textX = x;
    if (static_cast<size_t>(i) < outcomes.size() && outcomes[static_cast<size_t>(i)]) {
      THistoryMemo::PaintBadge(painter, QRect(x, y + (h - ascent) / 2, ascent, ascent), *outcomes[static_cast<size_t>(i)],
                               Qt::black);
      textX = x + ascent + ascent / 2;
    }
    painter.drawText(textX, y + ascent, lines[i]);  // y is the top of the line
    ++counter;
    if (counter > kPageBreakCounter) {
      y = top;
      counter = 0;
      printer.newPage();
      ++page;
      frame();
    } else {
      y += h;
    }
  }
  painter.end();
}

void TFormView::BtnPrtClick() {
  QPrinter printer(QPrinter::HighResolution);
  // The print dialog's file goes to the user's documents folder under the history's name
  // (it once proposed print.pdf in the current folder); without a printer the file is the
  // only choice, so it is the one offered.
  printer.setDocName(QStringLiteral("Kolvane Backup History"));
  if (QPrinterInfo::availablePrinterNames().isEmpty()) {
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    printer.setOutputFileName(QDir(documents).filePath(printer.docName() + QStringLiteral(".pdf")));
  }
  if (!Dialogs().PrintSetup(this, printer)) return;
  PrintLines(printer);
}

void TFormView::BtnEraseClick() {
  if (MessageBox(this, "Please confirm.", "Deleting History", TMsgDlgType::mtConfirmation, mbOK | mbCancel) ==
      TModalResult::mrCancel)
    return;
  // The run records go with the lines; a failure leaves a file, the view is emptied all the same.
  platform::DeleteFile(historyFile_);
  platform::DeleteFile(RecordFilePath(platform::ExtractFilePath(historyFile_)));
  Memo1->SetLines({}, {});
}

void TFormView::BtnCloseClick() { accept(); }

void TFormView::keyPressEvent(QKeyEvent* event) {
  // Escape closes the viewer as its "Close" button does, as a dialog's Escape does.
  if (event->key() == Qt::Key_Escape) {
    BtnClose->click();
    return;
  }
  QDialog::keyPressEvent(event);
}

}  // namespace kolvane
