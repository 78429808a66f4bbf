// The history viewer: showing, printing (to a PDF file read back with pdftotext) and erasing.
#include "app/form_view.h"

#include <QApplication>
#include <QFrame>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPrinterInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>
#include <QToolButton>

#include "app/core/history.h"
#include "app/core/text_file.h"
#include "app/form_main.h"
#include "app/gui_fixture.h"

namespace kolvane {
namespace {

// Drives the history viewer through its own buttons and keys, then checks its widgets, the files
// on disk and the text of the PDFs it prints. A test usually writes backup.mru, builds a view that
// loads it, queues an answer in Dialogs, clicks, and looks at the result. The order matters: the
// view reads the file when LoadHistory runs, and click() runs the handler before it returns, so
// the file must exist before the view and the answer before the click. Dialogs also records what
// was asked, which lets tests check prompts without a person at the screen.
class FormViewTest : public testing::GuiSandbox {
 protected:
  void WriteHistory(int lines) {
    std::vector<std::string> text;
    // Sets are numbered from 1, so the name tells the line's place: Set52 is the 52nd line, which
    // the paging test uses to find where page two begins.
    for (int i = 1; i <= lines; ++i) text.push_back(HistoryLine("Set" + std::to_string(i), "Monday, March 02, 1998", "3:45 PM"));
    WriteTextLines("C:\\Kolvane\\backup.mru", text);
  }
  // The pages of a PDF as pdftotext reads them: each page's non-empty lines.
  std::vector<std::vector<std::string>> PdfPages(const std::string& pdf) {
    QProcess p;
    p.start("pdftotext", {"-layout", QString::fromStdString(pdf), "-"});
    // A failed wait is only recorded, because gtest's ASSERT macros cannot be used in a function
    // that returns a value. Callers must check the number of pages before indexing.
    EXPECT_TRUE(p.waitForFinished(60000));
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    // pdftotext ends every page with a form feed, so two pages "A\fB\f" split into "A", "B" and an
    // empty tail. Only that one tail is dropped below; a blank last page would still be counted.
    QStringList pages = out.split(QLatin1Char('\f'));
    if (!pages.isEmpty() && pages.last().trimmed().isEmpty() && out.endsWith(QLatin1Char('\f'))) pages.removeLast();
    std::vector<std::vector<std::string>> result;
    for (const QString& page : pages) {
      std::vector<std::string> lines;
      for (const QString& l : page.split(QLatin1Char('\n')))
        if (!l.trimmed().isEmpty()) lines.push_back(l.simplified().toStdString());
      result.push_back(lines);
    }
    return result;
  }
  // The view has no parent, so the returned pointer is its only owner. It is already loaded, so
  // history written afterwards does not show until LoadHistory runs again.
  std::unique_ptr<TFormView> View() {
    auto view = std::make_unique<TFormView>(nullptr, "C:\\Kolvane\\backup.mru");
    view->LoadHistory();
    return view;
  }
};

TEST_F(FormViewTest, ShowsTheHistoryOverTheMainWindow) {
  WriteHistory(3);
  TFormMain main;
  // The main window is placed before the view is built, since the view must match its position and
  // size without ever being shown.
  main.move(40, 50);
  main.resize(700, 500);
  TFormView view(&main, HistoryFilePath(main.ProgramFolder));
  view.LoadHistory();
  EXPECT_EQ(view.pos(), main.pos());
  EXPECT_EQ(view.size(), main.size());
  EXPECT_EQ(view.windowTitle(), " Backup History");
  EXPECT_FALSE(view.windowFlags() & Qt::WindowCloseButtonHint);
  EXPECT_EQ(view.HelpContext, 85);
  EXPECT_TRUE(view.Memo1->isReadOnly());
  EXPECT_EQ(view.Memo1->focusPolicy(), Qt::ClickFocus);
  EXPECT_EQ(view.MemoLines().size(), 3);
  EXPECT_EQ(view.MemoLines().first().toStdString(), HistoryLine("Set1", "Monday, March 02, 1998", "3:45 PM"));
  EXPECT_EQ(view.BtnPrt->geometry(), QRect(226, 2, 42, 40));
  EXPECT_EQ(view.BtnErase->geometry(), QRect(287, 2, 42, 40));
  EXPECT_EQ(view.BtnClose->geometry(), QRect(347, 2, 42, 40));
  EXPECT_EQ(view.BtnPrt->toolTip(), "Print Backup History");
  EXPECT_EQ(view.BtnErase->toolTip(), "Delete History");
  EXPECT_EQ(view.BtnClose->text(), "Close");
}

TEST_F(FormViewTest, ButtonsShowTheirCaptionsHintsAndFont) {
  auto view = View();
  // Each Place is left, top, width and height within Panel1. A top of 2 and a height of 40 leave 2
  // pixels below the button in the 44-pixel panel.
  const struct {
    QToolButton* Button;
    const char* Caption;
    const char* Hint;
    QRect Place;
  } rows[] = {
      {view->BtnPrt, "Print", "Print Backup History", {226, 2, 42, 40}},
      {view->BtnErase, "Erase", "Delete History", {287, 2, 42, 40}},
      {view->BtnClose, "Close", "Close", {347, 2, 42, 40}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.Caption);
    EXPECT_EQ(r.Button->parentWidget(), view->Panel1);
    EXPECT_EQ(r.Button->text().toStdString(), r.Caption);
    EXPECT_EQ(r.Button->toolTip().toStdString(), r.Hint);
    EXPECT_EQ(r.Button->geometry(), r.Place);
    EXPECT_EQ(r.Button->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);  // picture above the caption
    EXPECT_EQ(r.Button->font().family(), "Arial");
    EXPECT_EQ(r.Button->font().pixelSize(), 9);
    EXPECT_EQ(r.Button->palette().color(QPalette::ButtonText), QColor(0, 0, 0));
  }
  EXPECT_EQ(view->Panel1->height(), 44);
  EXPECT_EQ(view->font().pixelSize(), 11);
  EXPECT_EQ(view->font().family(), "MS Sans Serif");
  EXPECT_EQ(view->Memo1->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  EXPECT_EQ(view->Memo1->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
}

TEST_F(FormViewTest, F1OpensTheHistoryTopic) {
  auto view = View();
  QKeyEvent f1(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
  // The key goes to the memo, not the form, so help must also work from the text. sendEvent
  // delivers at once and does not take ownership, so the event can live on the stack.
  QApplication::sendEvent(view->Memo1, &f1);
  ASSERT_EQ(Dialogs.Of("help").size(), 1u);
  EXPECT_EQ(Dialogs.Of("help")[0].HelpTopic, 85);
}

TEST_F(FormViewTest, MenuCommandOpensTheViewerModallyAndCloseEndsIt) {
  TFormMain main;
  bool seen = false;
  // trigger() below does not return while the viewer is modal, so the checks are queued first and
  // run inside the viewer's own event loop.
  QTimer::singleShot(0, &main, [&] {
    auto* view = qobject_cast<TFormView*>(QApplication::activeModalWidget());
    // A failed ASSERT leaves only this lambda, not the test; seen then stays false and the check
    // after trigger() fails as well.
    ASSERT_NE(view, nullptr);
    seen = true;
    EXPECT_TRUE(view->Memo1->toPlainText().isEmpty());  // no history yet: empty, nothing said
    // This click ends the modal loop; without it trigger() would not return and the test would
    // hang.
    view->BtnClose->click();
  });
  main.BackupHistory1->trigger();
  EXPECT_TRUE(seen);
  EXPECT_TRUE(Dialogs.Records.empty());
}

TEST_F(FormViewTest, PrintsFiftyOneLinesOnTheFirstPageThenFiftyTwo) {
  const struct {
    int Lines;
    std::vector<size_t> Pages;
  } cases[] = {{51, {51, 0}}, {52, {51, 1}}, {104, {51, 52, 1}}, {3, {3}}};
  // The first page holds 51 lines and later ones 52, so 104 lines give 51 + 52 + 1. Exactly 51
  // lines fill page one and still start a second page, with a title and a foot but no lines.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Lines);
    WriteHistory(c.Lines);
    auto view = View();
    const std::string pdf = HostPath("out-" + std::to_string(c.Lines) + ".pdf");
    // The answer carries the output path along with OK, and the name includes the line count so
    // that each case reads its own PDF.
    Dialogs.Answer(TModalResult::mrOk, pdf);
    view->BtnPrt->click();
    const auto pages = PdfPages(pdf);
    ASSERT_EQ(pages.size(), c.Pages.size());
    // Each page: the title with the date of printing, its lines, "Page N of M" at its foot.
    for (size_t i = 0; i < pages.size(); ++i) {
      // The 2 added are the title and the foot, so a page without history lines still has two
      // lines of text.
      ASSERT_EQ(pages[i].size(), c.Pages[i] + 2) << "page " << i;
      // rfind with position 0 tests only the start of the line, which leaves the printing date
      // after it free to vary.
      EXPECT_EQ(pages[i].front().rfind("Kolvane Backup History ", 0), 0u) << pages[i].front();
      EXPECT_EQ(pages[i].back(), "Page " + std::to_string(i + 1) + " of " + std::to_string(pages.size()));
    }
    EXPECT_EQ(pages[0][1], "Set1 - Monday, March 02, 1998 3:45 PM");
    if (c.Lines == 52) {
      EXPECT_EQ(pages[1][1], "Set52 - Monday, March 02, 1998 3:45 PM");
    }
  }
}

// With run records beside the history, each line says its outcome in a word and a badge;
// the badges keep their colours under a dark palette too, outlined in its text colour.
TEST_F(FormViewTest, ShowsEachRunsOutcomeAsAWordAndABadge) {
  const TRunOutcome outcomes[] = {roOk, roWarnings, roFailed, roHalted};
  for (TRunOutcome o : outcomes) {
    THistoryRecord r;
    r.Set = "Home";
    // Adding the outcome's value gives each record its own start time.
    r.Start = 1800000000 + o;
    r.Outcome = o;
    if (o == roFailed) r.Error = "Disk full: there is not enough space on the disk.";
    AddHistoryRecord(RecordFilePath("C:\\Kolvane\\"), r);
  }
  for (bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    auto view = View();
    if (dark) {
      // A copy of the palette is changed and set on the memo alone, so only its background and
      // text colours turn dark.
      QPalette p = view->palette();
      p.setColor(QPalette::Base, QColor(0x20, 0x20, 0x20));
      p.setColor(QPalette::Text, QColor(0xee, 0xee, 0xee));
      view->Memo1->setPalette(p);
    }
    const QStringList lines = view->MemoLines();
    ASSERT_EQ(lines.size(), 4);
    // Newest first.
    EXPECT_NE(lines[0].indexOf(" backup halted"), -1) << lines[0].toStdString();
    EXPECT_NE(lines[1].indexOf(" backup failed"), -1) << lines[1].toStdString();
    EXPECT_NE(lines[1].indexOf("Disk full"), -1) << lines[1].toStdString();
    EXPECT_NE(lines[2].indexOf(" backup warnings"), -1);
    EXPECT_NE(lines[3].indexOf(" backup ok"), -1);
    ASSERT_EQ(view->Memo1->Outcomes().size(), 4u);
    EXPECT_EQ(view->Memo1->Outcomes()[1], roFailed);
    view->resize(700, 400);
    view->show();
    // The pending show and layout events must run before the line's position is read and the
    // picture is searched.
    QApplication::processEvents();
    const QImage shot = view->Memo1->grab().toImage();
    // The failed run's badge: red pixels in the margin beside the second line.
    const QRect second = view->Memo1->cursorRect(QTextCursor(view->Memo1->document()->findBlockByNumber(1)));
    int red = 0;
    for (int y = second.top(); y <= second.bottom(); ++y)
      for (int x = 0; x < 20; ++x) {
        // cursorRect counts from the viewport, but the grabbed picture includes the frame, so both
        // coordinates are shifted by its width. With a frame of 1, viewport point (0, 16) is
        // picture point (1, 17).
        const QColor c = shot.pixelColor(x + view->Memo1->frameWidth(), y + view->Memo1->frameWidth());
        // The comparison adds 1 or 0. A pixel of (200, 40, 40) counts; white, grey and the light
        // text colour do not, as their green and blue are too high.
        red += c.red() > 150 && c.green() < 90 && c.blue() < 90;
      }
    EXPECT_GT(red, 10);
  }
  // Erasing takes the records too.
  auto view = View();
  Dialogs.Answer(TModalResult::mrOk);
  view->BtnErase->click();
  EXPECT_FALSE(HostExists("C/Kolvane/backup-history.tsv"));
  EXPECT_TRUE(view->Memo1->Outcomes().empty());
}

TEST_F(FormViewTest, PrintsHalfAnInchFromTheLeftAndAnInchFromTheTop) {
  // "Margin" is the first history line, and a word the title does not contain, so the pattern
  // below can only match that line.
  WriteTextLines("C:\\Kolvane\\backup.mru", {"Margin", "Second"});
  auto view = View();
  const std::string pdf = HostPath("margins.pdf");
  Dialogs.Answer(TModalResult::mrOk, pdf);
  view->BtnPrt->click();
  QProcess p;
  p.start("pdftotext", {"-bbox", QString::fromStdString(pdf), "-"});
  ASSERT_TRUE(p.waitForFinished(60000));
  const QString html = QString::fromUtf8(p.readAllStandardOutput());
  // <word xMin="36.000000" yMin="72.5" ...>Set1</word>: in points, 72 to the inch.
  const QRegularExpression word(QStringLiteral("<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\"[^>]*>Margin<"));
  const QRegularExpressionMatch m = word.match(html);
  ASSERT_TRUE(m.hasMatch()) << html.toStdString();
  // Half an inch is 36 points and an inch is 72, so the left edge may lie from 34.5 to 37.5 and
  // the top from 69 to 75.
  EXPECT_NEAR(m.captured(1).toDouble(), 36.0, 1.5);
  EXPECT_NEAR(m.captured(2).toDouble(), 72.0, 3.0);
}

TEST_F(FormViewTest, CancelledPrintDialogPrintsNothing) {
  WriteHistory(2);
  auto view = View();
  Dialogs.Answer(TModalResult::mrCancel);
  view->BtnPrt->click();
  EXPECT_EQ(Dialogs.Of("print").size(), 1u);
  EXPECT_TRUE(Dialogs.Of("error").empty());
}

// Printing once proposed print.pdf in the program's folder; Escape once did nothing.
TEST_F(FormViewTest, PrintProposesTheDocumentsFolderAndEscapeCloses) {
  WriteHistory(2);
  auto view = View();
  Dialogs.Answer(TModalResult::mrCancel);
  view->BtnPrt->click();
  const auto asked = Dialogs.Of("print");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].Title, "Kolvane Backup History");
  // The PDF path is checked only on a machine without printers, so the test also passes where one
  // is installed.
  if (QPrinterInfo::availablePrinterNames().isEmpty()) {
    EXPECT_EQ(asked[0].Text, HostPath("C/Users/tester/Documents/Kolvane Backup History.pdf"));
  }
  // The view is shown first; a view that was never shown would pass the last check whatever Escape
  // did.
  view->show();
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(view.get(), &escape);
  EXPECT_FALSE(view->isVisible());
}

TEST_F(FormViewTest, ErasingAsksAndOnlyOkDeletes) {
  WriteHistory(2);
  auto view = View();
  Dialogs.Answer(TModalResult::mrCancel);
  view->BtnErase->click();
  ASSERT_EQ(Dialogs.Of("message").size(), 1u);
  EXPECT_EQ(Dialogs.Of("message")[0].Text, "Please confirm.");
  EXPECT_EQ(Dialogs.Of("message")[0].Title, "Deleting History");
  EXPECT_EQ(Dialogs.Of("message")[0].Icon, TMsgDlgType::mtConfirmation);
  EXPECT_EQ(Dialogs.Of("message")[0].Buttons, mbOK | mbCancel);
  // HostExists takes the sandbox form of the path: C/Kolvane/backup.mru is the file written as
  // C:\Kolvane\backup.mru. After Cancel both the file and the two lines on screen must remain.
  EXPECT_TRUE(HostExists("C/Kolvane/backup.mru"));
  EXPECT_EQ(view->MemoLines().size(), 2);

  // Each click asks again, so each needs its own queued answer.
  Dialogs.Answer(TModalResult::mrOk);
  view->BtnErase->click();
  EXPECT_FALSE(HostExists("C/Kolvane/backup.mru"));
  EXPECT_TRUE(view->Memo1->toPlainText().isEmpty());

  // With the file gone already, erasing again still empties the view and reports nothing.
  Dialogs.Answer(TModalResult::mrOk);
  view->BtnErase->click();
  EXPECT_TRUE(Dialogs.Of("error").empty());
}

}  // namespace
}  // namespace kolvane
