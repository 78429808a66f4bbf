#include "app/core/session_bus.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace kolvane {

std::string SessionBusAddress() {
  if (const char* a = std::getenv("DBUS_SESSION_BUS_ADDRESS"); a && *a) return a;
  std::string runtime;
  if (const char* r = std::getenv("XDG_RUNTIME_DIR"); r && *r == '/') runtime = r;
  else runtime = "/run/user/" + std::to_string(::getuid());
  struct stat st{};
  const std::string socket = runtime + "/bus";
  // Only the user's own socket: someone else's bus is not told about our backups.
  if (::stat(socket.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode) || st.st_uid != ::getuid()) return "";
  return "unix:path=" + socket;
}

}  // namespace kolvane
