// The fixture of the page operation tests: the main window opened in a sandbox whose C:
// and A: point into a temporary folder, set files written into ProgramFolder, sets chosen
// as the user chooses them, and every box the window showed, for exact comparison.
#pragma once

#include <QApplication>
#include <QTabWidget>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "app/core/operations.h"
#include "app/form_main.h"
#include "app/gui_fixture.h"
#include "platform/paths.h"
#include "ui/list_box.h"

namespace kolvane::testing {

// One box as the user saw it.
struct TBox {
  std::string Text;
  std::string Title;
  TMsgDlgType Icon = TMsgDlgType::mtCustom;
  TMsgDlgButtons Buttons = mbOK;
  int HelpTopic = 0;
  bool operator==(const TBox&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const TBox& b) {
  return os << "{\"" << b.Text << "\", \"" << b.Title << "\", icon " << static_cast<int>(b.Icon) << ", buttons 0x"
            << std::hex << b.Buttons << std::dec << ", help " << b.HelpTopic << "}";
}

// The boxes as the window builds them: a plain message box, the message dialogs it asks with.
inline TBox Plain(const std::string& text) { return {text, kApplicationTitle, TMsgDlgType::mtCustom, mbOK, 0}; }
inline TBox Info(const std::string& text, const std::string& title) {
  return {text, title, TMsgDlgType::mtInformation, mbOK, 0};
}
inline TBox Error(const std::string& text, const std::string& title) {
  return {text, title, TMsgDlgType::mtError, mbOK, 0};
}
inline TBox NextDisk(int disk) {
  return {"Please insert disk " + std::to_string(disk) + " of the multi-disk set.", "Confirm",
          TMsgDlgType::mtConfirmation, mbOK | mbCancel, 0};
}
inline TBox DiskFull() { return {"Delete files and continue?", "Disk full", TMsgDlgType::mtConfirmation, mbYes | mbNo, 0}; }
// The window shows the host path of a Windows path (a set entry as its folder and pattern).
inline std::string Shown(const std::string& winPath) { return platform::ShownEntry(winPath); }
inline TBox Overwrite(const std::string& path) {
  return {"Overwrite " + Shown(path) + ", or overwrite all files?", "A file of the same name exists in the destination folder.",
          TMsgDlgType::mtConfirmation, mbYes | mbNo | mbCancel | mbAll | mbHelp, 57};
}
// The standard error box with an exception's message.
inline TBox ErrorBox(const std::string& message) { return {message, kApplicationTitle, TMsgDlgType::mtError, mbOK, 0}; }

// Bytes that do not compress, the same for the same seed.
inline std::string RandomBytes(size_t size, unsigned seed) {
  std::mt19937 gen(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(gen() & 0xFF);
  return bytes;
}

class PagesTest : public GuiSandbox {
 protected:
  std::unique_ptr<TFormMain> Open() {
    auto form = std::make_unique<TFormMain>();
    form->OpenUrl = [](const std::string&) {};
    form->Start();
    for (int i = 0; i < 20 && !form->Activated(); ++i) QApplication::processEvents();
    EXPECT_TRUE(form->Activated());
    return form;
  }
  // A set file in ProgramFolder: the destination, then one entry a line.
  void WriteSet(const std::string& name, const std::string& destination, const std::vector<std::string>& entries) {
    std::string text = destination + "\r\n";
    for (const auto& e : entries) text += e + "\r\n";
    WriteHostFile("C/Kolvane/" + name + ".bus", text);
  }
  void ShowPage(TFormMain& form, TFormMain::TPage page) {
    form.PageControl1->setCurrentIndex(page);
    QApplication::processEvents();
  }
  // Chooses a set as the user does, by its row in the visible list.
  void Choose(TFormMain& form, const std::string& setName) {
    const std::vector<std::string> names = form.ListBackupSets->Strings();
    auto it = std::find(names.begin(), names.end(), setName);
    ASSERT_NE(it, names.end()) << setName;
    form.ListBackupSets->ClickItem(static_cast<int>(it - names.begin()));
  }
  // Every box shown so far (message boxes and dialogs, and the standard error box); the
  // record is emptied.
  std::vector<TBox> TakeBoxes() {
    std::vector<TBox> boxes;
    for (const auto& r : Dialogs.Records) {
      if (r.Kind != "message" && r.Kind != "error") continue;
      // The overwrite question's lines of sizes and dates are checked on their own.
      std::string text = r.Text;
      if (r.Title == kOverwriteCaption) text = text.substr(0, text.find("\n\n"));
      // So are a disk question's lines naming the backup and the disk in the drive.
      if (r.Title == "Confirm" && text.rfind("Please insert disk ", 0) == 0) text = text.substr(0, text.find("\n\n"));
      boxes.push_back({text, r.Title, r.Icon, r.Buttons, r.HelpTopic});
    }
    Dialogs.Records.clear();
    return boxes;
  }
  // Sets a host file's modification time this many seconds from now.
  void AgeHostFile(const std::string& relative, int seconds) {
    const auto when = std::filesystem::file_time_type::clock::now() + std::chrono::seconds(seconds);
    std::filesystem::last_write_time(HostPath(relative), when);
  }
  // Runs a shell command in the sandbox root; its exit status.
  int Shell(const std::string& command) {
    const std::string line = "cd '" + Root + "' && " + command + " >/dev/null 2>&1";
    return std::system(line.c_str());
  }
  // The names stored in a zip file, as Info-ZIP's zipinfo lists them.
  std::vector<std::string> StoredNames(const std::string& relative) {
    std::vector<std::string> names;
    const std::string out = HostPath("names.txt");
    std::system(("zipinfo -1 '" + HostPath(relative) + "' > '" + out + "' 2>/dev/null").c_str());
    std::string text = ReadWholeHostFile(out);
    size_t start = 0;
    while (start < text.size()) {
      size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      names.push_back(text.substr(start, end - start));
      start = end + 1;
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  // The contents of one stored entry, read by Python's zipfile ("" when it cannot be read).
  std::string StoredText(const std::string& relative, const std::string& name) {
    const std::string out = HostPath("entry.bin");
    std::filesystem::remove(out);
    const std::string cmd = "python3 -c \"import sys,zipfile; sys.stdout.buffer.write(zipfile.ZipFile(sys.argv[1]).read(sys.argv[2]))\" '" +
                            HostPath(relative) + "' '" + name + "' > '" + out + "' 2>/dev/null";
    if (std::system(cmd.c_str()) != 0) return "<unreadable>";
    return ReadWholeHostFile(out);
  }
  std::vector<std::string> History() {
    std::vector<std::string> lines;
    const std::string text = ReadHostFile("C/Kolvane/backup.mru");
    size_t start = 0;
    while (start < text.size()) {
      size_t end = text.find("\r\n", start);
      if (end == std::string::npos) end = text.size();
      lines.push_back(text.substr(start, end - start));
      start = end + 2;
    }
    return lines;
  }
};

}  // namespace kolvane::testing
