// kolvane-cli schedule: backups that run by themselves, through a systemd user timer (or a
// crontab line). The units name this very program by its real path, so they work for any
// install prefix and for a build tree alike, and they carry KOLVANE_HOME and KOLVANE_CONFIG
// when those are set, so the timer backs up the same sets the user sees.
//
// A set name is outside input to a unit file and to a shell: the instance name is escaped
// as systemd-escape does, and every value written into a unit is quoted by systemd's rules
// (specifiers "%" and variables "$" doubled, "\" and "\"" escaped).
#include "cli/cmd_schedule.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "cli/cli_support.h"
#include "cli/cmd_sets.h"
#include "cli/output.h"

namespace kolvane::cli {

namespace {

namespace fs = std::filesystem;

constexpr const char* kUnitPrefix = "kolvane-backup@";
constexpr const char* kScheduleUsage =
    "usage: kolvane-cli schedule SET daily|weekly|HH:MM\n"
    "       kolvane-cli schedule --cron SET daily|weekly|HH:MM\n"
    "       kolvane-cli schedule --remove SET\n"
    "       kolvane-cli schedule\n";

int Usage(const std::string& message) { return UsageError("schedule", message, kScheduleUsage); }

int Fail(const std::string& message) {
  std::fprintf(stderr, "kolvane-cli schedule: %s\n", Printable(message).c_str());
  return kExitError;
}

// The folder of the user's own units.
std::string UnitFolder() {
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x == '/') return std::string(x) + "/systemd/user";
  if (const char* h = std::getenv("HOME"); h && *h == '/') return std::string(h) + "/.config/systemd/user";
  return "";
}

}  // namespace

std::string SystemdEscape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ':' ||
                       c == '_' || (c == '.' && i > 0);
    if (c == '/') {
      out += '-';
    } else if (plain) {
      out += static_cast<char>(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    }
  }
  return out;
}

std::string SystemdUnescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '-') {
      out += '/';
    } else if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x' &&
               std::isxdigit(static_cast<unsigned char>(text[i + 2])) &&
               std::isxdigit(static_cast<unsigned char>(text[i + 3]))) {
      // Only a whole \xHH is an escape: a unit named by hand may hold anything else, which
      // stays as it is written.
      out += static_cast<char>(std::stoi(text.substr(i + 2, 2), nullptr, 16));
      i += 3;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string SystemdQuote(const std::string& value) {
  std::string out = "\"";
  for (char c : value) {
    if (c == '%') out += "%%";
    else if (c == '$') out += "$$";
    else if (c == '\\' || c == '"') (out += '\\') += c;
    else out += c;
  }
  return out + "\"";
}

std::string ShellQuoteArg(const std::string& value) {
  std::string out = "'";
  for (char c : value) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::optional<std::string> CalendarOf(const std::string& when) {
  if (when == "daily" || when == "weekly") return when;
  if (when.size() == 5 && when[2] == ':') {
    const std::string h = when.substr(0, 2), m = when.substr(3, 2);
    for (char c : h + m)
      if (c < '0' || c > '9') return std::nullopt;
    if (std::stoi(h) > 23 || std::stoi(m) > 59) return std::nullopt;
    return "*-*-* " + when + ":00";
  }
  return std::nullopt;
}

namespace {

// The cron fields for a schedule: minute, hour, day of month, month, day of week.
std::string CronFields(const std::string& when) {
  if (when == "daily") return "0 0 * * *";
  if (when == "weekly") return "0 0 * * 1";  // as systemd's "weekly": Monday, midnight
  return std::to_string(std::stoi(when.substr(3, 2))) + " " + std::to_string(std::stoi(when.substr(0, 2))) + " * * *";
}

std::string ProgramPath() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string("kolvane-cli") : exe.string();
}

// The variables that decide which sets a backup sees, as absolute paths.
std::vector<std::pair<std::string, std::string>> PassedEnvironment() {
  std::vector<std::pair<std::string, std::string>> vars;
  for (const char* name : {"KOLVANE_HOME", "KOLVANE_CONFIG"}) {
    const char* v = std::getenv(name);
    if (!v || !*v) continue;
    std::error_code ec;
    vars.emplace_back(name, fs::absolute(v, ec).lexically_normal().string());
  }
  return vars;
}

std::string ServiceText() {
  std::string text =
      "# Written by kolvane-cli schedule: one backup of the set named by the instance.\n"
      "[Unit]\n"
      "Description=Kolvane backup of the set \"%I\"\n"
      "\n"
      "[Service]\n"
      "Type=oneshot\n";
  for (const auto& [name, value] : PassedEnvironment()) text += "Environment=" + SystemdQuote(name + "=" + value) + "\n";
  text += "ExecStart=" + SystemdQuote(ProgramPath()) + " backup --scheduled \"%I\"\n";
  // The notice of a failed run keeps a small process for its "Open Kolvane" action after the
  // backup ends; only the backup itself is stopped with the unit.
  text += "KillMode=process\n";
  return text;
}

std::string TimerText(const std::string& calendar) {
  return "# Written by kolvane-cli schedule.\n"
         "[Unit]\n"
         "Description=Scheduled Kolvane backup of the set \"%I\"\n"
         "\n"
         "[Timer]\n"
         "OnCalendar=" +
         calendar +
         "\n"
         "Persistent=true\n"
         "\n"
         "[Install]\n"
         "WantedBy=timers.target\n";
}

bool WriteFile(const std::string& path, const std::string& text) {
  const std::string temp = path + ".new";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) {
      std::error_code ec;
      fs::remove(temp, ec);
      return false;
    }
  }
  std::error_code ec;
  fs::rename(temp, path, ec);
  if (ec) fs::remove(temp, ec);
  return !ec;
}

// The calendar line of a timer file, "" when it has none.
std::string CalendarIn(const std::string& path) {
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);)
    if (line.rfind("OnCalendar=", 0) == 0) return line.substr(11);
  return "";
}

int List() {
  const std::string folder = UnitFolder();
  std::error_code ec;
  std::vector<std::pair<std::string, std::string>> timers;
  if (!folder.empty() && fs::is_directory(folder, ec)) {
    for (const auto& e : fs::directory_iterator(folder, ec)) {
      const std::string name = e.path().filename().string();
      if (name.rfind(kUnitPrefix, 0) != 0 || e.path().extension() != ".timer" || name == std::string(kUnitPrefix) + ".timer")
        continue;
      const std::string instance = name.substr(std::string(kUnitPrefix).size(), name.size() - std::string(kUnitPrefix).size() - 6);
      timers.emplace_back(SystemdUnescape(instance), CalendarIn(e.path().string()));
    }
  }
  std::sort(timers.begin(), timers.end());
  if (timers.empty()) {
    Info("No scheduled backups in %s.", Printable(folder).c_str());
    return kExitOK;
  }
  for (const auto& [set, calendar] : timers) std::printf("%s\t%s\n", Printable(set).c_str(), Printable(calendar).c_str());
  return kExitOK;
}

int Remove(const std::string& set) {
  const std::string folder = UnitFolder();
  if (folder.empty()) return Fail("no home folder: set HOME or XDG_CONFIG_HOME");
  const std::string unit = kUnitPrefix + SystemdEscape(set) + ".timer";
  std::error_code ec;
  const bool had = fs::exists(folder + "/" + unit, ec);
  // The enabling link too, so systemd is not left with a timer it cannot find.
  fs::remove(folder + "/timers.target.wants/" + unit, ec);
  if (!had) return Fail("no backup of \"" + set + "\" is scheduled (" + folder + "/" + unit + " does not exist)");
  if (!fs::remove(folder + "/" + unit, ec) || ec) return Fail("cannot remove " + folder + "/" + unit + ": " + ec.message());
  Info("Removed %s/%s.", Printable(folder).c_str(), Printable(unit).c_str());
  Info("Stop it in the running user manager with:\n  systemctl --user stop %s && systemctl --user daemon-reload",
       ShellQuoteArg(unit).c_str());
  return kExitOK;
}

int Cron(const std::string& given, const std::string& when) {
  if (!CalendarOf(when)) return Usage("not a time: " + when + " (daily, weekly or HH:MM)");
  TFoundSet found;
  if (!FindSetFile("schedule", given, found, true)) return kExitError;
  const std::string& set = found.Name;
  // cron runs the line with sh, where "%" ends the command: it is escaped, the name quoted.
  std::string env;
  for (const auto& [name, value] : PassedEnvironment()) env += name + "=" + ShellQuoteArg(value) + " ";
  const std::string command = "mkdir -p \"$HOME/.local/state/kolvane\" && " + env + ShellQuoteArg(ProgramPath()) +
                              " backup --scheduled " + ShellQuoteArg(set) + " >>\"$HOME/.local/state/kolvane/cron.log\" 2>&1";
  std::string line = CronFields(when) + " ";
  for (char c : command) line += c == '%' ? std::string("\\%") : std::string(1, c);
  std::printf("%s\n", line.c_str());
  return kExitOK;
}

int Write(const std::string& set, const std::string& when) {
  const auto calendar = CalendarOf(when);
  if (!calendar) return Usage("not a time: " + when + " (daily, weekly or HH:MM)");
  TFoundSet found;
  if (!FindSetFile("schedule", set, found, true)) return kExitError;
  const std::string folder = UnitFolder();
  if (folder.empty()) return Fail("no home folder: set HOME or XDG_CONFIG_HOME");
  std::error_code ec;
  fs::create_directories(folder, ec);
  const std::string instance = SystemdEscape(found.Name);
  const std::string service = folder + "/" + kUnitPrefix + ".service";
  const std::string timer = folder + "/" + kUnitPrefix + instance + ".timer";
  const std::string serviceText = ServiceText(), timerText = TimerText(*calendar);
  if (!WriteFile(service, serviceText)) return Fail("cannot write " + service);
  if (!WriteFile(timer, timerText)) return Fail("cannot write " + timer);
  if (Output().Quiet) return kExitOK;
  std::printf("Wrote %s:\n%s\nWrote %s:\n%s\n", Printable(service).c_str(), serviceText.c_str(), Printable(timer).c_str(),
              timerText.c_str());
  const std::string unit = ShellQuoteArg(std::string(kUnitPrefix) + instance + ".timer");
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
  if (!IsSetName(words[0])) return Fail("\"" + words[0] + "\" is not a set name");
  if (remove) return words.size() == 1 ? Remove(words[0]) : Usage("unexpected argument " + words[1]);
  if (words.size() != 2) return Usage(words.size() < 2 ? "when? daily, weekly or HH:MM" : "unexpected argument " + words[2]);
  return cron ? Cron(words[0], words[1]) : Write(words[0], words[1]);
}

}  // namespace kolvane::cli
