// The dialog service of the window tests: every request is recorded (kind, text, title,
// icon, buttons, help topic) and answered from a queue that the test fills beforehand.
// With the queue empty a message box answers Cancel and a dialog is cancelled.
#pragma once

#include <QPrinter>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "ui/dialog_service.h"

namespace kolvane::testing {

struct TDialogRecord {
  std::string Kind;  // "message", "error", "open", "save", "folder", "print", "date", "password", "help"
  std::string Text;
  std::string Title;
  TMsgDlgType Icon = TMsgDlgType::mtCustom;
  TMsgDlgButtons Buttons = 0;
  int HelpTopic = 0;
  THelpCommand HelpCommand = THelpCommand::hcTopic;
  std::string HelpFile;
};

struct TScriptedAnswer {
  TModalResult Result = TModalResult::mrOk;  // for message boxes; mrOk/mrCancel for dialogs
  std::string Value;                         // chosen file or folder; PDF file for printing
  QDate Date;
  bool Keep = false;  // a password question's "Keep the password in the desktop keyring"
};

class TScriptedDialogService : public TDialogService {
 public:
  std::vector<TDialogRecord> Records;
  std::vector<TMessageRequest> Messages;  // each message dialog's whole request (captions, default)
  std::vector<std::vector<std::string>> Lists;  // the lines of each list box, in order
  std::deque<TScriptedAnswer> Answers;
  // Runs after a request is recorded and before it is answered, so a test can act at the
  // moment a box is up (swap a disk, press a button).
  std::function<void(const TDialogRecord&)> OnRecord;

  void Answer(TModalResult result, std::string value = {}) { Answers.push_back({result, std::move(value), {}, false}); }
  // A password typed with "Keep the password in the desktop keyring" ticked.
  void AnswerKeeping(std::string password) { Answers.push_back({TModalResult::mrOk, std::move(password), {}, true}); }
  // The records of one kind.
  std::vector<TDialogRecord> Of(const std::string& kind) const {
    std::vector<TDialogRecord> out;
    for (const auto& r : Records)
      if (r.Kind == kind) out.push_back(r);
    return out;
  }

  TModalResult MessageDialog(QWidget*, const TMessageRequest& request) override {
    Records.push_back({"message", request.Text, request.Title, request.Kind, request.Buttons, request.HelpTopic, {}, {}});
    Messages.push_back(request);
    return Next().Result;
  }
  void ShowError(QWidget*, const std::string& message) override {
    Records.push_back({"error", message, kApplicationTitle, TMsgDlgType::mtError, mbOK, 0, {}, {}});
  }
  bool OpenFile(QWidget*, TFileDialogRequest& request) override { return FileAnswer("open", request); }
  bool SaveFile(QWidget*, TFileDialogRequest& request) override { return FileAnswer("save", request); }
  bool SelectFolder(QWidget*, const std::string& title, const std::string& start, std::string& folder) override {
    Records.push_back({"folder", start, title, TMsgDlgType::mtCustom, 0, 0, {}, {}});
    TScriptedAnswer a = Next();
    if (a.Result != TModalResult::mrOk) return false;
    folder = a.Value;
    return true;
  }
  bool PrintSetup(QWidget*, QPrinter& printer) override {
    // What the dialog would propose: the file in Text, the document's name in Title.
    Records.push_back({"print", printer.outputFileName().toStdString(), printer.docName().toStdString(),
                       TMsgDlgType::mtCustom, 0, 0, {}, {}});
    TScriptedAnswer a = Next();
    if (a.Result != TModalResult::mrOk) return false;
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(a.Value));
    return true;
  }
  bool PickDate(QWidget*, QDate& date) override {
    Records.push_back({"date", {}, {}, TMsgDlgType::mtCustom, 0, 0, {}, {}});
    TScriptedAnswer a = Next();
    if (a.Result != TModalResult::mrOk) return false;
    date = a.Date;
    return true;
  }
  bool AskPassword(QWidget*, const std::string& title, const std::string& prompt, std::string& password) override {
    Records.push_back({"password", prompt, title, TMsgDlgType::mtCustom, 0, 0, {}, {}});
    TScriptedAnswer a = Next();
    if (a.Result != TModalResult::mrOk) return false;
    password = a.Value;
    return true;
  }
  bool AskPasswordToKeep(QWidget* owner, const std::string& title, const std::string& prompt, std::string& password,
                         bool& keep) override {
    const bool ticked = !Answers.empty() && Answers.front().Keep;
    keep = false;
    if (!AskPassword(owner, title, prompt, password)) return false;
    keep = ticked;
    return true;
  }
  void Help(const std::string& helpFile, THelpCommand command, int topic) override {
    Records.push_back({"help", {}, {}, TMsgDlgType::mtCustom, 0, topic, command, helpFile});
  }
  void ShowList(QWidget*, const std::string& title, const std::string& text,
                const std::vector<std::string>& lines) override {
    // Only OK closes it: no answer of the queue is used up.
    Records.push_back({"list", text, title, TMsgDlgType::mtCustom, mbOK, 0, {}, {}});
    Lists.push_back(lines);
    if (OnRecord) OnRecord(Records.back());
  }

 private:
  TScriptedAnswer Next() {
    if (OnRecord) OnRecord(Records.back());
    if (Answers.empty()) return {TModalResult::mrCancel, {}, {}, false};
    TScriptedAnswer a = Answers.front();
    Answers.pop_front();
    return a;
  }
  bool FileAnswer(const char* kind, TFileDialogRequest& request) {
    Records.push_back({kind, request.FileName, request.Title, TMsgDlgType::mtCustom, 0, 0, {}, {}});
    TScriptedAnswer a = Next();
    if (a.Result != TModalResult::mrOk) return false;
    request.FileName = a.Value;
    return true;
  }
};

}  // namespace kolvane::testing
