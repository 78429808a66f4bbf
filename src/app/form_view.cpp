#include "app/form_view.h"

#include <QFrame>
#include <QKeyEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

#include "ui/application.h"
#include "app/core/history.h"
#include "ui/dialog_service.h"
#include "ui/display.h"
#include "ui/pictures.h"
#include "platform/exception.h"
#include "platform/files.h"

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

}  // namespace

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

  Memo1 = new QPlainTextEdit(this);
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
  for (const std::string& line : ReadHistory(historyFile_)) lines << DisplayText(line);
  Memo1->setPlainText(lines.join(QLatin1Char('\n')));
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
  int y = top;
  int counter = 1;
  for (const QString& line : MemoLines()) {
    painter.drawText(x, y + ascent, line);  // y is the top of the line
    ++counter;
    if (counter > kPageBreakCounter) {
      y = top;
      counter = 0;
      printer.newPage();
    } else {
      y += h;
    }
  }
  painter.end();
}

void TFormView::BtnPrtClick() {
  QPrinter printer(QPrinter::HighResolution);
  if (!Dialogs().PrintSetup(this, printer)) return;
  PrintLines(printer);
}

void TFormView::BtnEraseClick() {
  if (MessageBox(this, "Please confirm.", "Deleting History", TMsgDlgType::mtConfirmation, mbOK | mbCancel) ==
      TModalResult::mrCancel)
    return;
  platform::DeleteFile(historyFile_);  // a failure leaves the file; the view is emptied all the same
  Memo1->clear();
}

void TFormView::BtnCloseClick() { accept(); }

void TFormView::keyPressEvent(QKeyEvent* event) {
  // Without a close box Escape does not close the viewer either.
  if (event->key() == Qt::Key_Escape) return;
  QDialog::keyPressEvent(event);
}

}  // namespace kolvane
