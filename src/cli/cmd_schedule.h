// kolvane-cli schedule: systemd user timers (and crontab lines) that back a set up.
#pragma once

#include <string>
#include <vector>

#include "app/core/schedule.h"
#include "cli/cli_commands.h"

namespace kolvane::cli {

// kolvane-cli schedule [SET daily|weekly|HH:MM] | --cron SET WHEN | --remove SET
int CmdSchedule(const std::vector<std::string>& args, const TCommand& self);

// The unit rules, as the command line's tests name them.
using kolvane::CalendarOf;
using kolvane::ShellQuoteArg;
using kolvane::SystemdEscape;
using kolvane::SystemdQuote;
using kolvane::SystemdUnescape;

}  // namespace kolvane::cli
