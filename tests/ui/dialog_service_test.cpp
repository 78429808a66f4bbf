// The Qt message dialog (Help keeps it open, Escape and the close box answer as the toolkit
// does) and the engine's boxes in the windows.
#include "ui/qt_dialog_service.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QLabel>
#include <QTextLayout>
#include <QApplication>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollBar>
#include <QTimer>

#include "app/core/operations.h"
#include "ui/engine_ui_qt.h"
#include "app/gui_fixture.h"

namespace kolvane {
namespace {

class MessageFormTest : public testing::GuiSandbox {
 protected:
  TMessageRequest Request(TMsgDlgButtons buttons) {
    TMessageRequest r;
    r.Text = "Overwrite C:\\a.txt, or overwrite all files?";
    r.Title = "A file of the same name exists in the destination folder.";
    r.Kind = TMsgDlgType::mtConfirmation;
    r.Buttons = buttons;
    r.HelpTopic = 57;
    return r;
  }
};

TEST_F(MessageFormTest, HelpButtonLeavesTheDialogOpen) {
  int helps = 0;
  TMessageForm form(nullptr, Request(mbYes | mbNo | mbCancel | mbAll | mbHelp), [&] { ++helps; });
  EXPECT_EQ(form.windowTitle().toStdString(), "A file of the same name exists in the destination folder.");
  bool openAfterHelp = false;
  QTimer::singleShot(0, &form, [&] {
    form.Button(mbHelp)->click();
    openAfterHelp = form.isVisible();
    form.Button(mbAll)->click();
  });
  form.exec();
  EXPECT_EQ(helps, 1);
  EXPECT_TRUE(openAfterHelp);
  EXPECT_EQ(form.Answer(), TModalResult::mrAll);
}

TEST_F(MessageFormTest, CloseBoxAndEscapeAnswer) {
  const struct {
    TMsgDlgButtons Buttons;
    bool Escape;
    TModalResult Expected;
  } cases[] = {
      {mbYes | mbNo, false, TModalResult::mrCancel},  // the close box
      {mbYes | mbNo | mbCancel, true, TModalResult::mrCancel},
      {mbYes | mbNo, true, TModalResult::mrNo},
      {mbOK, true, TModalResult::mrOk},
  };
  for (const auto& c : cases) {
    TMessageForm form(nullptr, Request(c.Buttons), {});
    QTimer::singleShot(0, &form, [&] {
      if (c.Escape) {
        QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(&form, &esc);
      } else {
        form.close();
      }
    });
    form.exec();
    EXPECT_EQ(form.Answer(), c.Expected) << c.Buttons << c.Escape;
  }
}

// The boxes once came out narrower than their captions ("A file of the same name e...") and
// wrapped paths inside a name.
TEST_F(MessageFormTest, BoxesFitTheirCaptionAndWrapOnlyBetweenWords) {
  const std::string deepPath =
      "C:\\tmp\\Users\\tester\\Documents\\Finance\\Quarterly reports\\2026\\Accountant\\Final\\report.doc";
  const struct {
    const char* Title;
    std::string Text;
  } boxes[] = {
      {kOverwriteCaption, OverwriteQuestion(deepPath)},
      {"Unable to test, last disk required.", "Please place last disk of multi-disk backup in Drive A:, and try again."},
      {"Kolvane", deepPath + " failed."},
      {"Kolvane", "C:/\\tmp\\a-very-long-folder-name-without-any-blank-in-it-at-all\\report.doc/failed."},
      {"Kolvane", "12 file(s) backed up."},
      {"Kolvane", "Line one of a box.\nLine two, a little longer than the first one."},
  };
  for (const auto& box : boxes) {
    SCOPED_TRACE(box.Text);
    TMessageRequest r;
    r.Title = box.Title;
    r.Text = box.Text;
    r.Kind = TMsgDlgType::mtError;
    r.Buttons = mbOK;
    TMessageForm form(nullptr, r, {});
    form.show();
    QApplication::processEvents();
    auto* label = form.findChild<QLabel*>(QStringLiteral("Message"));
    ASSERT_NE(label, nullptr);
    const QFontMetrics metrics(label->font());
    // The whole caption fits the title bar.
    EXPECT_GE(form.width(), TitleBarWidth(QString::fromStdString(box.Title), form.font()));
    // Not wider than a readable measure unless one unbreakable piece is.
    EXPECT_LE(label->width(), 2 * MaxMessageTextWidth(nullptr) + 1);
    // Every line the label breaks the text into ends at a blank, a separator or the text's end.
    QTextLayout layout(label->text(), label->font());
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    int lines = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
      line.setLineWidth(label->contentsRect().width());
      ++lines;
      EXPECT_LE(line.naturalTextWidth(), label->contentsRect().width() + 0.5) << "line " << lines;
      const int end = line.textStart() + line.textLength();
      if (end >= label->text().size()) continue;
      const QChar last = label->text().at(end - 1);
      EXPECT_TRUE(last == QLatin1Char(' ') || last == QChar(0x200B) || last == QLatin1Char('\n'))
          << "line " << lines << " ends in " << label->text().left(end).toStdString();
    }
    layout.endLayout();
    // The label is tall enough for all its lines.
    EXPECT_GE(label->height() + 1, static_cast<int>(layout.boundingRect().height()));
    // A text that fits one line is not wrapped at all.
    if (metrics.horizontalAdvance(QString::fromStdString(box.Text)) < MaxMessageTextWidth(nullptr) &&
        box.Text.find('\n') == std::string::npos) {
      EXPECT_EQ(lines, 1);
    }
  }
}

// "Files Not Written" once cut its reasons off at the right edge: the list is as wide as
// its longest line (up to most of the screen) and wraps what is wider still.
TEST_F(MessageFormTest, AListShowsEachLineWhole) {
  const std::string shortLine = "/home/alice/a.txt - permission denied";
  const std::string longLine = "/home/alice/Documents/Reports/2026/quarterly/final/report.odt - the folder "
                               "/home/alice/Documents/Reports/2026/quarterly/final cannot be made: a file of that name is in the way";
  TQtDialogService service;
  bool seen = false;
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    auto* text = box->findChild<QPlainTextEdit*>(QStringLiteral("ListText"));
    ASSERT_NE(text, nullptr);
    seen = true;
    EXPECT_EQ(text->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    EXPECT_EQ(text->horizontalScrollBar()->maximum(), 0);  // nothing to scroll to: all is shown
    EXPECT_GE(text->width(), text->fontMetrics().horizontalAdvance(QString::fromStdString(shortLine)));
    EXPECT_LE(box->frameGeometry().width(), box->screen()->availableGeometry().width());
    box->accept();
  });
  service.ShowList(nullptr, "Files Not Written", "2 file(s) could not be written:", {shortLine, longLine});
  EXPECT_TRUE(seen);
}

// The set's password dialog once cut its title to "Backu… sword".
TEST_F(MessageFormTest, ThePasswordDialogShowsItsWholeTitle) {
  TQtDialogService service;
  const QString title = QStringLiteral("Backup Set Password");
  int width = 0, wanted = 0;
  QTimer::singleShot(0, [&] {
    if (auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
      width = box->width();
      wanted = TitleBarWidth(title, box->font());
      box->reject();
    }
  });
  std::string password;
  EXPECT_FALSE(service.AskPassword(nullptr, title.toStdString(), "The password of \"Docs\":", password));
  ASSERT_GT(wanted, 0);
  EXPECT_GE(width, wanted);
}

TEST_F(MessageFormTest, CaptionedDialogGoesThroughTheService) {
  Dialogs.Answer(TModalResult::mrYes);
  EXPECT_EQ(ShowCaptionedDialog(nullptr, "Caption", "Message", TMsgDlgType::mtWarning, 57, mbYes | mbNo | mbHelp),
            TModalResult::mrYes);
  ASSERT_EQ(Dialogs.Records.size(), 1u);
  EXPECT_EQ(Dialogs.Records[0].Title, "Caption");
  EXPECT_EQ(Dialogs.Records[0].HelpTopic, 57);
  EXPECT_EQ(Dialogs.Records[0].Icon, TMsgDlgType::mtWarning);
  ShowMessage(nullptr, "12 file(s) backed up.");
  EXPECT_EQ(Dialogs.Records[1].Title, "Kolvane");
  EXPECT_EQ(Dialogs.Records[1].Icon, TMsgDlgType::mtCustom);
  EXPECT_EQ(Dialogs.Records[1].Buttons, mbOK);
}

TEST_F(MessageFormTest, EngineBoxesAnswerThroughTheService) {
  TQtEngineUI ui;
  Dialogs.Answer(TModalResult::mrYes);
  EXPECT_EQ(ui.MessageBox("Replace?", "Confirm", TEngineButtons::ebYesNo), TEngineAnswer::eaYes);
  Dialogs.Answer(TModalResult::mrCancel);  // the close box of a Yes/No box means No
  EXPECT_EQ(ui.MessageBox("Replace?", "Confirm", TEngineButtons::ebYesNo), TEngineAnswer::eaNo);
  Dialogs.Answer(TModalResult::mrCancel);
  EXPECT_EQ(ui.MessageBox("Next disk", "Confirm", TEngineButtons::ebOKCancel), TEngineAnswer::eaCancel);
  EXPECT_EQ(Dialogs.Records[2].Buttons, mbOK | mbCancel);
  Dialogs.Answer(TModalResult::mrOk, "C:\\Data");
  std::string dir;
  EXPECT_TRUE(ui.SelectDirectory("C:\\", dir));
  EXPECT_EQ(dir, "C:\\Data");
  std::string file;
  EXPECT_FALSE(ui.OpenFileDialog("Open", "Zip Files|*.zip", "C:\\", file));  // queue empty: cancelled
  bool ran = false;
  QTimer::singleShot(0, [&] { ran = true; });
  ui.ProcessMessages();
  EXPECT_TRUE(ran);
}

}  // namespace
}  // namespace kolvane
