// Desktop notifications of scheduled runs: the freedesktop Notifications interface on the
// user's session D-Bus, spoken through sd-bus (kolvane-cli links no toolkit).
#pragma once

#include <string>

namespace kolvane::cli {

struct TDesktopNotice {
  std::string Summary;  // e.g. Backup of "Home" failed
  std::string Body;     // the first reason, plain text (escaped for servers that take markup)
  bool Critical = false;
  std::string Set;      // the action "Open Kolvane" opens the window on this set
};

// Sends the notice and returns at once; a detached process of its own keeps the connection
// for up to an hour, so that a click on the notice (or its "Open Kolvane" action) starts
// `kolvane --set SET` from this program's folder. False, with the reason, when no
// notification server could be reached.
bool NotifyDesktop(const TDesktopNotice& notice, std::string& error);

}  // namespace kolvane::cli
