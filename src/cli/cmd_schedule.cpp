// kolvane-cli schedule: backups that run by themselves, through a systemd user timer (or a
// crontab line). The units and their rules are app/core/schedule's, shared with the window;
// this is the command line around them.
#include "cli/cmd_schedule.h"

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "app/core/schedule.h"
#include "cli/cli_support.h"
#include "cli/cmd_sets.h"
#include "cli/output.h"

namespace kolvane::cli {

namespace {

namespace fs = std::filesystem;

constexpr const char* kScheduleUsage =
    "usage: kolvane-cli schedule SET daily|weekly|HH:MM\n"
    "       kolvane-cli schedule --cron SET daily|weekly|HH:MM\n"
    "       kolvane-cli schedule --remove SET\n"
    "       kolvane-cli schedule\n";

int Usage(const std::string& message) { return UsageError("schedule", message, kScheduleUsage); }

// The message may hold a typed name, so it goes through Printable. Unlike CommandFailed, this adds
// nothing to the run record.
int Fail(const std::string& message) {
  std::fprintf(stderr, "kolvane-cli schedule: %s\n", Printable(message).c_str());
  return kExitError;
}

// The link names the running program by its full path, so a timer or cron starts this same binary
// whatever its PATH is. When the link cannot be read, the bare name is left to the PATH lookup.
std::string ProgramPath() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string("kolvane-cli") : exe.string();
}

int List() {
  const std::vector<TScheduledSet> timers = ListSchedules();
  if (timers.empty()) {
    Info("No scheduled backups in %s.", Printable(UnitFolder()).c_str());
    return kExitOK;
  }
  for (const TScheduledSet& t : timers) std::printf("%s\t%s\n", Printable(t.Set).c_str(), Printable(t.Calendar).c_str());
  return kExitOK;
}

int Remove(const std::string& set) {
  std::string error;
  if (!RemoveSchedule(set, error)) return Fail(error);
  const std::string unit = TimerUnitName(set);
  Info("Removed %s/%s.", Printable(UnitFolder()).c_str(), Printable(unit).c_str());
  // Only the unit files are gone at this point; a timer the user manager has already loaded goes
  // on until it is stopped there.
  Info("Stop it in the running user manager with:\n  systemctl --user stop %s && systemctl --user daemon-reload",
       ShellQuoteArg(unit).c_str());
  return kExitOK;
}

// Prints the crontab line and installs nothing. The time is checked before the set is looked up,
// so a mistyped time gives the usage text.
int Cron(const std::string& given, const std::string& when) {
  if (!CalendarOf(when)) return Usage("not a time: " + when + " (daily, weekly or HH:MM)");
  TFoundSet found;
  if (!FindSetFile("schedule", given, found, true)) return kExitError;
  const std::string& set = found.Name;
  // cron runs the line with sh, where "%" ends the command: it is escaped, the name quoted.
  std::string env;
  // Assignments in front of the program apply to that one command; only the value is quoted, as a
  // quoted name would not be an assignment.
  for (const auto& [name, value] : PassedEnvironment()) env += name + "=" + ShellQuoteArg(value) + " ";
  // The folder is made first because sh opens the log before it starts the program, and a missing
  // folder would keep the backup from running. $HOME stays in double quotes so that sh expands it
  // at run time.
  const std::string command = "mkdir -p \"$HOME/.local/state/kolvane\" && " + env + ShellQuoteArg(ProgramPath()) +
                              " backup --scheduled " + ShellQuoteArg(set) + " >>\"$HOME/.local/state/kolvane/cron.log\" 2>&1";
  std::string line = CronFields(when) + " ";
  // This runs over the finished command, after the quoting, because cron looks for "%" before sh
  // sees any quotes. A "%" inside a quoted set name therefore becomes "\%" too.
  for (char c : command) line += c == '%' ? std::string("\\%") : std::string(1, c);
  std::printf("%s\n", line.c_str());
  return kExitOK;
}

int Write(const std::string& set, const std::string& when) {
  if (!CalendarOf(when)) return Usage("not a time: " + when + " (daily, weekly or HH:MM)");
  TFoundSet found;
  if (!FindSetFile("schedule", set, found, true)) return kExitError;
  TScheduleFiles files;
  std::string error;
  if (!WriteSchedule(found.Name, when, ProgramPath(), files, error)) return Fail(error);
  // The units are written by now; quiet mode leaves out only the listing and the hints.
  if (Output().Quiet) return kExitOK;
  std::printf("Wrote %s:\n%s\nWrote %s:\n%s\n", Printable(files.ServicePath).c_str(), files.ServiceText.c_str(),
              Printable(files.TimerPath).c_str(), files.TimerText.c_str());
  // An escaped unit name can contain backslashes (systemd writes a space as \x20), which a shell
  // would swallow, so both names are quoted for pasting.
  const std::string instance = SystemdEscape(found.Name);
  const std::string unit = ShellQuoteArg(TimerUnitName(found.Name));
  std::printf("Start it with:\n  systemctl --user daemon-reload && systemctl --user enable --now %s\n"
              "Its runs: journalctl --user -u %s\n",
              unit.c_str(), ShellQuoteArg(std::string(kUnitPrefix) + instance + ".service").c_str());
  return kExitOK;
}

}  // namespace

int CmdSchedule(const std::vector<std::string>& args, const TCommand&) {
  std::vector<std::string> words;
  bool remove = false, cron = false, options = true;
  for (const std::string& a : args) {
    if (options && a == "--") options = false;
    else if (options && a == "--remove") remove = true;
    else if (options && a == "--cron") cron = true;
    else if (options && a.size() > 1 && a[0] == '-') return Usage("unknown option " + a);
    else words.push_back(a);
  }
  if (remove && cron) return Usage("--remove and --cron exclude each other");
  if (words.empty()) return remove || cron ? Usage("no set given") : List();
  // Checked ahead of every branch that takes a set. It matters most for --remove, which does not
  // look the set up, so that the timer of a deleted set can still be removed.
  if (!IsSetName(words[0])) return Fail("\"" + words[0] + "\" is not a set name");
  if (remove) return words.size() == 1 ? Remove(words[0]) : Usage("unexpected argument " + words[1]);
  if (words.size() != 2) return Usage(words.size() < 2 ? "when? daily, weekly or HH:MM" : "unexpected argument " + words[2]);
  return cron ? Cron(words[0], words[1]) : Write(words[0], words[1]);
}

}  // namespace kolvane::cli
