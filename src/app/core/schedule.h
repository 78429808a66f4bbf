// Backups that run by themselves: the systemd user timer and service that back a set up
// (and the crontab line), written and read the same way by kolvane-cli schedule and the
// window. The units name the command-line program by its real path, so they work for any
// install prefix and for a build tree alike, and carry KOLVANE_HOME and KOLVANE_CONFIG when
// those are set, so the timer backs up the same sets the user sees.
//
// A set name is outside input to a unit file and to a shell: the instance name is escaped as
// systemd-escape does, and every value written into a unit is quoted by systemd's rules
// (specifiers "%" and variables "$" doubled, "\" and "\"" escaped).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kolvane {

inline constexpr const char* kUnitPrefix = "kolvane-backup@";

// A unit instance name as systemd-escape makes it ("Weekly Backup" -> "Weekly\x20Backup").
std::string SystemdEscape(const std::string& text);
std::string SystemdUnescape(const std::string& text);
// A value quoted for a unit file's command line or assignment.
std::string SystemdQuote(const std::string& value);
// A word quoted for sh.
std::string ShellQuoteArg(const std::string& value);
// The OnCalendar value for daily, weekly or HH:MM; nothing for anything else.
std::optional<std::string> CalendarOf(const std::string& when);
// The cron fields (minute, hour, day of month, month, day of week) for daily, weekly or HH:MM.
std::string CronFields(const std::string& when);
// Back from an OnCalendar value this program writes to daily, weekly or HH:MM; nothing for
// another (a timer edited by hand).
std::optional<std::string> WhenOfCalendar(const std::string& calendar);
// How often a schedule runs, in seconds: a day for daily and HH:MM, a week for weekly; 0 when
// it cannot be told.
int64_t SchedulePeriod(const std::string& when);

// The folder of the user's own units ($XDG_CONFIG_HOME/systemd/user or
// ~/.config/systemd/user); "" without a home.
std::string UnitFolder();
// The variables that decide which sets a backup sees, as absolute paths.
std::vector<std::pair<std::string, std::string>> PassedEnvironment();
// The units' texts; `program` is kolvane-cli's real path.
std::string ServiceText(const std::string& program);
std::string TimerText(const std::string& calendar);
std::string TimerUnitName(const std::string& set);  // kolvane-backup@NAME.timer

struct TScheduleFiles {
  std::string ServicePath, ServiceText, TimerPath, TimerText;
};
// Writes the service and the set's timer for `when` (daily, weekly or HH:MM); false with the
// reason when `when` is not one of them or a file cannot be written.
bool WriteSchedule(const std::string& set, const std::string& when, const std::string& program, TScheduleFiles& files,
                   std::string& error);
// Removes the set's timer and its enabling link; false with the reason when it had none or
// it cannot be removed.
bool RemoveSchedule(const std::string& set, std::string& error);

struct TScheduledSet {
  std::string Set;
  std::string Calendar;  // its OnCalendar value
  int64_t Since = 0;     // when its timer was written (seconds since the epoch)
};
// The scheduled sets, by name.
std::vector<TScheduledSet> ListSchedules();
// The set's schedule, nothing when it has no timer.
std::optional<TScheduledSet> ScheduleOf(const std::string& set);

}  // namespace kolvane
