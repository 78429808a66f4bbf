// What kolvane-cli prints, and how much of it: the options every command takes (-q, -v,
// --json), names made safe for a terminal, host paths in messages, and the JSON record of a
// backup, restore or test that is printed once the command has its exit status.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kolvane::cli {

struct TOutputOptions {
  bool Quiet = false;    // -q: nothing on stdout but what a listing command exists to print
  bool Verbose = false;  // -v: one line per file
  bool Json = false;     // --json: stdout holds one JSON document and nothing else
};
TOutputOptions& Output();

// A line of ordinary information (a count, "All files check OK."): left out with -q and
// with --json.
void Info(const char* format, ...) __attribute__((format(printf, 1, 2)));
// One line per file, only with -v (and not with --json).
void Detail(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A name as it may reach a terminal: control characters shown as ^X (ESC as ^[, DEL as ^?),
// as Info-ZIP shows them, so a stored name cannot move the cursor or change colours.
std::string Printable(const std::string& name);
// A Windows path of the drive space as the user knows it on this machine (the host path),
// made printable; a path that no drive holds is shown as it is.
std::string HostShown(const std::string& winPath);
// Every Windows path in a message of the engine or the platform ("Cannot open file
// "C:\x.zip"") turned into its host path, the message made printable.
std::string HostMessage(const std::string& message);

// A name or pattern typed for archive entries ('/' or '\' between folders) in the spelling
// the entries are held in: each component's characters that a Windows path cannot carry are
// spelled as host names are (platform::SpellHostName), all but the wildcards * ? < >; a
// leading drive ("C:") stays. So "Home/meeting 10:30.txt" names that entry.
std::string EntryPattern(const std::string& typed);

// The outcome of a backup, restore or test, printed as JSON with --json.
struct TRunReport {
  std::string Command;
  std::string Set;      // the set name, when the command works on a set
  std::string Archive;  // host path
  std::string Version;  // the set's version the run made or read ("" without versions)
  int64_t Count = -1;   // files backed up, restored, tested; -1 when the run never started
  struct TItem {
    std::string Name;
    std::string Reason;
  };
  std::vector<TItem> LeftOut;  // files the run was asked for and did not store or write
  std::vector<TItem> Excluded; // files and folders a rule left out (backup and zip only)
  std::vector<TItem> Failed;   // entries that failed their check
  std::vector<std::string> Errors;
  std::vector<std::string> DroppedVersions;  // versions a backup dropped (for room or by the set's policy)
};
TRunReport& Report();
// An entry that failed its check: "NAME failed." on stdout (not with --json), and its
// reason in the run record.
void EntryFailed(const std::string& name, const std::string& reason);
// The same, and the reason is said too: "NAME failed: REASON."
void EntryFailedBecause(const std::string& name, const std::string& reason);
// A file the run was asked for and left out: "kolvane-cli COMMAND: skipped NAME: REASON" on
// stderr, and in the run record.
void LeftOut(const char* command, const std::string& name, const std::string& reason);

// A file or folder a rule left out (an exclude pattern, the hidden flag, Kolvane's own
// files, a pipe or socket): "  excluded: NAME (REASON)" under -v, and in the run record.
void Excluded(const std::string& name, const std::string& reason);

// An entry whose file could not be made (its name, a folder, a permission): "kolvane-cli
// COMMAND: TARGET could not be written: REASON" on stderr, and in the run record.
void EntryNotWritten(const char* command, const std::string& targetWinPath, const std::string& reason);

// The record on stdout as one JSON object with the exit status.
void PrintReportJson(int exitStatus);

// JSON text: a string literal with its escapes.
std::string JsonString(const std::string& text);

}  // namespace kolvane::cli
