// Where the user's session D-Bus is, for the desktop's services (notifications, the keyring).
#pragma once

#include <string>

namespace kolvane {

// DBUS_SESSION_BUS_ADDRESS, else the user's own bus socket in XDG_RUNTIME_DIR or
// /run/user/UID (a cron or `env -i` run has no variables but may still have a desktop); ""
// when there is none.
std::string SessionBusAddress();

}  // namespace kolvane
