/*
 * Writes, lists and removes the systemd user units that run backups by timer. WriteSchedule turns
 * the time into a calendar value, escapes the set name into the timer's file name and writes one
 * service template shared by the sets, plus a timer for each set. The unit folder is the only
 * store: ListSchedules rebuilds the set names and times from the files found there.
 * SystemdUnescape must therefore undo SystemdEscape, and WhenOfCalendar must undo CalendarOf. The
 * code only handles files and does not call systemd.
 */
#include "app/core/schedule.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace kolvane {

namespace fs = std::filesystem;

// "/" becomes "-", so a real "-" has to be written as an escape to stay distinct: "a/b-c" gives
// "a-b\x2dc". A dot is escaped only in first place. Bytes outside ASCII are escaped one by one.
std::string SystemdEscape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // Unsigned, so that a byte such as 0xC3 prints as "\xc3"; a negative char would be widened to
    // eight hex digits and not fit the buffer.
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
      // Together with the loop's own step this passes the four characters of the escape.
      i += 3;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Doubling "%" makes it literal: "50%" is written as "50%%". Text whose specifiers systemd should
// expand, such as "%I", must therefore not go through here.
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
  // Nothing can be escaped inside single quotes, so a quote closes the word, adds an escaped quote
  // and opens it again: it's becomes 'it'\''s'.
  for (char c : value) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// "08:30" gives "*-*-* 08:30:00". "8:30" is refused for its length and "24:00" for its hour. This
// is also the validity test that WhenOfCalendar and SchedulePeriod rely on.
std::optional<std::string> CalendarOf(const std::string& when) {
  if (when == "daily" || when == "weekly") return when;
  if (when.size() == 5 && when[2] == ':') {
    const std::string h = when.substr(0, 2), m = when.substr(3, 2);
    // Digits are checked first because std::stoi throws on text that is no number and would accept
    // a sign or leading blank.
    for (char c : h + m)
      if (c < '0' || c > '9') return std::nullopt;
    if (std::stoi(h) > 23 || std::stoi(m) > 59) return std::nullopt;
    return "*-*-* " + when + ":00";
  }
  return std::nullopt;
}

// Expects a time that CalendarOf accepts; it does no check of its own, and substr or stoi may
// throw on other text. Passing through int drops leading zeros: "08:05" gives "5 8 * * *".
std::string CronFields(const std::string& when) {
  if (when == "daily") return "0 0 * * *";
  if (when == "weekly") return "0 0 * * 1";  // as systemd's "weekly": Monday, midnight
  return std::to_string(std::stoi(when.substr(3, 2))) + " " + std::to_string(std::stoi(when.substr(0, 2))) + " * * *";
}

std::optional<std::string> WhenOfCalendar(const std::string& calendar) {
  if (calendar == "daily" || calendar == "weekly") return calendar;
  // The 14 characters are 6 of "*-*-* ", 5 of HH:MM and 3 of ":00". The time is checked once more
  // below, so a unit edited to "*-*-* 25:00:00" gives nothing.
  if (calendar.size() == 14 && calendar.rfind("*-*-* ", 0) == 0 && calendar.compare(11, 3, ":00") == 0) {
    const std::string when = calendar.substr(6, 5);
    if (CalendarOf(when)) return when;
  }
  return std::nullopt;
}

int64_t SchedulePeriod(const std::string& when) {
  if (when == "weekly") return 7 * 86400;
  if (CalendarOf(when)) return 86400;
  return 0;
}

// Only absolute paths are taken; a relative or empty XDG_CONFIG_HOME falls through to HOME.
std::string UnitFolder() {
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x == '/') return std::string(x) + "/systemd/user";
  if (const char* h = std::getenv("HOME"); h && *h == '/') return std::string(h) + "/.config/systemd/user";
  return "";
}

std::vector<std::pair<std::string, std::string>> PassedEnvironment() {
  std::vector<std::pair<std::string, std::string>> vars;
  for (const char* name : {"KOLVANE_HOME", "KOLVANE_CONFIG"}) {
    const char* v = std::getenv(name);
    if (!v || !*v) continue;
    std::error_code ec;
    // A relative path is resolved against the current folder now, as the service will not start in
    // that folder.
    vars.emplace_back(name, fs::absolute(v, ec).lexically_normal().string());
  }
  return vars;
}

std::string ServiceText(const std::string& program) {
  std::string text =
      "# Written by kolvane-cli schedule: one backup of the set named by the instance.\n"
      "[Unit]\n"
      "Description=Kolvane backup of the set \"%I\"\n"
      "\n"
      "[Service]\n"
      "Type=oneshot\n";
  for (const auto& [name, value] : PassedEnvironment()) text += "Environment=" + SystemdQuote(name + "=" + value) + "\n";
  // "%I" is written as it is, so systemd puts the unescaped instance name there; that lets one
  // service file serve every set. The quotes keep a name with blanks a single argument.
  text += "ExecStart=" + SystemdQuote(program) + " backup --scheduled \"%I\"\n";
  // The notice of a failed run keeps a small process for its "Open Kolvane" action after the
  // backup ends; only the backup itself is stopped with the unit.
  text += "KillMode=process\n";
  return text;
}

// Persistent=true makes systemd catch up on a run missed while the machine was off. WantedBy
// decides where the enabling link goes, the timers.target.wants folder that RemoveSchedule cleans.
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

std::string TimerUnitName(const std::string& set) { return kUnitPrefix + SystemdEscape(set) + ".timer"; }

namespace {

bool WriteUnitFile(const std::string& path, const std::string& text) {
  // Written beside the target and then renamed over it, so a failed write leaves the previous unit
  // file whole.
  const std::string temp = path + ".new";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << text;
    // Closed before the test, since buffered text may reach the disk only now and a full disk
    // would show up here.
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

}  // namespace

bool WriteSchedule(const std::string& set, const std::string& when, const std::string& program, TScheduleFiles& files,
                   std::string& error) {
  const auto calendar = CalendarOf(when);
  if (!calendar) {
    error = "not a time: " + when + " (daily, weekly or HH:MM)";
    return false;
  }
  const std::string folder = UnitFolder();
  if (folder.empty()) {
    error = "no home folder: set HOME or XDG_CONFIG_HOME";
    return false;
  }
  std::error_code ec;
  // An error is not examined here; if the folder is missing, the first write below fails and
  // reports it.
  fs::create_directories(folder, ec);
  files.ServicePath = folder + "/" + kUnitPrefix + ".service";
  files.TimerPath = folder + "/" + TimerUnitName(set);
  files.ServiceText = ServiceText(program);
  files.TimerText = TimerText(*calendar);
  // The service goes first, so a failure here leaves no new timer without a service to start. Each
  // call rewrites it for all sets, with the program path and environment of this call.
  if (!WriteUnitFile(files.ServicePath, files.ServiceText)) {
    error = "cannot write " + files.ServicePath;
    return false;
  }
  if (!WriteUnitFile(files.TimerPath, files.TimerText)) {
    error = "cannot write " + files.TimerPath;
    return false;
  }
  return true;
}

bool RemoveSchedule(const std::string& set, std::string& error) {
  const std::string folder = UnitFolder();
  if (folder.empty()) {
    error = "no home folder: set HOME or XDG_CONFIG_HOME";
    return false;
  }
  const std::string unit = TimerUnitName(set);
  std::error_code ec;
  // Looked up before anything is removed, so that a leftover link is cleared even when the timer
  // is already gone. The service file stays, as other sets' timers use it.
  const bool had = fs::exists(folder + "/" + unit, ec);
  // The enabling link too, so systemd is not left with a timer it cannot find.
  fs::remove(folder + "/timers.target.wants/" + unit, ec);
  if (!had) {
    error = "no backup of \"" + set + "\" is scheduled (" + folder + "/" + unit + " does not exist)";
    return false;
  }
  if (!fs::remove(folder + "/" + unit, ec) || ec) {
    error = "cannot remove " + folder + "/" + unit + ": " + ec.message();
    return false;
  }
  return true;
}

std::vector<TScheduledSet> ListSchedules() {
  const std::string folder = UnitFolder();
  std::error_code ec;
  std::vector<TScheduledSet> timers;
  if (folder.empty() || !fs::is_directory(folder, ec)) return timers;
  const std::string prefix = kUnitPrefix;
  for (const auto& e : fs::directory_iterator(folder, ec)) {
    const std::string name = e.path().filename().string();
    // The extension test also passes over the ".new" files of WriteUnitFile. A name with nothing
    // between "@" and ".timer" belongs to no set.
    if (name.rfind(prefix, 0) != 0 || e.path().extension() != ".timer" || name == prefix + ".timer") continue;
    TScheduledSet s;
    // The 6 is the length of ".timer": "kolvane-backup@Weekly\x20Backup.timer" gives "Weekly
    // Backup".
    s.Set = SystemdUnescape(name.substr(prefix.size(), name.size() - prefix.size() - 6));
    s.Calendar = CalendarIn(e.path().string());
    struct stat st{};
    if (::stat(e.path().c_str(), &st) == 0) s.Since = st.st_mtime;
    timers.push_back(std::move(s));
  }
  // A directory is read in no particular order.
  std::sort(timers.begin(), timers.end(), [](const TScheduledSet& a, const TScheduledSet& b) { return a.Set < b.Set; });
  return timers;
}

std::optional<TScheduledSet> ScheduleOf(const std::string& set) {
  // Names are compared after unescaping, so a unit escaped differently by hand is still found.
  for (TScheduledSet& s : ListSchedules())
    if (s.Set == set) return std::move(s);
  return std::nullopt;
}

}  // namespace kolvane
