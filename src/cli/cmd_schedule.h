// kolvane-cli schedule: systemd user timers (and crontab lines) that back a set up.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/cli_commands.h"

namespace kolvane::cli {

// kolvane-cli schedule [SET daily|weekly|HH:MM] | --cron SET WHEN | --remove SET
int CmdSchedule(const std::vector<std::string>& args, const TCommand& self);

// A unit instance name as systemd-escape makes it ("Weekly Backup" -> "Weekly\x20Backup").
std::string SystemdEscape(const std::string& text);
std::string SystemdUnescape(const std::string& text);
// A value quoted for a unit file's command line or assignment.
std::string SystemdQuote(const std::string& value);
// A word quoted for sh.
std::string ShellQuoteArg(const std::string& value);
// The OnCalendar value for daily, weekly or HH:MM; nothing for anything else.
std::optional<std::string> CalendarOf(const std::string& when);

}  // namespace kolvane::cli
