// The Qt message dialog (Help keeps it open, Escape and the close box answer as the toolkit
// does) and the engine's boxes in the windows.
#include "app/qt_dialog_service.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QTimer>

#include "app/engine_ui_qt.h"
#include "app/gui_fixture.h"

namespace kolvane {
namespace {

// Checks the message form itself, then the captioned dialogs and the engine's boxes that go
// through the dialog service. The form tests run a real TMessageForm modally, with a zero timer
// playing the user once the form's own event loop runs. The others queue answers in the fixture's
// Dialogs, make the call and look at its result or at what was recorded, so an answer has to be
// queued before the call that takes it.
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
  // The timer has to be set before exec, which blocks until the form closes. Its function runs
  // inside that loop: Help must leave the form visible, and the click on mbAll then ends exec.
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
      // With only Yes and No, the two ways out differ: Escape picks the No button, while the close
      // box gives mrCancel although the form has no such button.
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
  // Records holds the boxes in the order they were asked, so index 2 is the "Next disk" box after
  // the two "Replace?" boxes.
  EXPECT_EQ(Dialogs.Records[2].Buttons, mbOK | mbCancel);
  Dialogs.Answer(TModalResult::mrOk, "C:\\Data");
  std::string dir;
  EXPECT_TRUE(ui.SelectDirectory("C:\\", dir));
  EXPECT_EQ(dir, "C:\\Data");
  std::string file;
  EXPECT_FALSE(ui.OpenFileDialog("Open", "Zip Files|*.zip", "C:\\", file));  // queue empty: cancelled
  bool ran = false;
  // Nothing else runs the event loop here, so the timer can fire only if ProcessMessages handles
  // the waiting events itself.
  QTimer::singleShot(0, [&] { ran = true; });
  ui.ProcessMessages();
  EXPECT_TRUE(ran);
}

}  // namespace
}  // namespace kolvane
