#include "cli/desktop_notify.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "app/core/session_bus.h"

namespace kolvane::cli {

namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
// How long the notice's action stays wired to the window.
constexpr uint64_t kActionWaitUsec = 3600ull * 1000 * 1000;

// Servers that show "body-markup" read the body as markup: & < > are escaped.
std::string EscapeMarkup(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '&') out += "&amp;";
    else if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else out += c;
  }
  return out;
}

std::string WindowProgram() {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return "";
  return (exe.parent_path() / "kolvane").string();
}

struct TWait {
  uint32_t Id = 0;
  bool Open = false;
  bool Done = false;
};

int OnActionInvoked(sd_bus_message* m, void* data, sd_bus_error*) {
  auto* wait = static_cast<TWait*>(data);
  uint32_t id = 0;
  const char* action = nullptr;
  if (sd_bus_message_read(m, "us", &id, &action) < 0 || id != wait->Id) return 0;
  wait->Open = true;
  wait->Done = true;
  return 0;
}

int OnClosed(sd_bus_message* m, void* data, sd_bus_error*) {
  auto* wait = static_cast<TWait*>(data);
  uint32_t id = 0, reason = 0;
  if (sd_bus_message_read(m, "uu", &id, &reason) < 0 || id != wait->Id) return 0;
  wait->Done = true;
  return 0;
}

// In the detached process: connects, sends, tells the parent through `report` ("" for sent,
// else the reason), then waits for the notice's action.
[[noreturn]] void SendAndWait(const TDesktopNotice& notice, const std::string& address, int report) {
  auto tell = [report](const std::string& text) {
    const std::string line = text + "\n";
    if (::write(report, line.data(), line.size()) < 0) {
    }
    ::close(report);
  };
  sd_bus* bus = nullptr;
  int rc = sd_bus_new(&bus);
  if (rc >= 0) rc = sd_bus_set_address(bus, address.c_str());
  if (rc >= 0) rc = sd_bus_set_bus_client(bus, 1);
  if (rc >= 0) rc = sd_bus_start(bus);
  if (rc < 0) {
    tell("the session bus cannot be reached (" + std::string(std::strerror(-rc)) + ")");
    _exit(1);
  }
  TWait wait;
  // The signals are matched before the notice goes, so a quick click is not missed.
  sd_bus_match_signal(bus, nullptr, nullptr, kPath, kService, "ActionInvoked", OnActionInvoked, &wait);
  sd_bus_match_signal(bus, nullptr, nullptr, kPath, kService, "NotificationClosed", OnClosed, &wait);
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  const std::string body = EscapeMarkup(notice.Body);
  rc = sd_bus_call_method(bus, kService, kPath, kService, "Notify", &error, &reply, "susssasa{sv}i", "Kolvane",
                          uint32_t{0}, "kolvane", notice.Summary.c_str(), body.c_str(), 4, "default", "Open Kolvane",
                          "open", "Open Kolvane", 2, "urgency", "y", uint8_t{notice.Critical ? uint8_t{2} : uint8_t{1}},
                          "desktop-entry", "s", "kolvane", int32_t{-1});
  if (rc < 0 || sd_bus_message_read(reply, "u", &wait.Id) < 0) {
    tell("no notification server answered (" + std::string(error.message ? error.message : std::strerror(-rc)) + ")");
    sd_bus_error_free(&error);
    _exit(1);
  }
  sd_bus_message_unref(reply);
  tell("");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::microseconds(kActionWaitUsec);
  while (!wait.Done) {
    rc = sd_bus_process(bus, nullptr);
    if (rc < 0) break;
    if (rc > 0) continue;
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    if (sd_bus_wait(bus, static_cast<uint64_t>(left.count())) < 0) break;
  }
  sd_bus_flush_close_unref(bus);
  if (wait.Open) {
    const std::string window = WindowProgram();
    if (!window.empty()) execl(window.c_str(), "kolvane", "--set", notice.Set.c_str(), static_cast<char*>(nullptr));
  }
  _exit(0);
}

}  // namespace

bool NotifyDesktop(const TDesktopNotice& notice, std::string& error) {
  const std::string address = SessionBusAddress();
  if (address.empty()) {
    error = "no session bus (DBUS_SESSION_BUS_ADDRESS is unset and there is no user bus socket)";
    return false;
  }
  int pipes[2];
  if (::pipe2(pipes, O_CLOEXEC) != 0) {
    error = std::strerror(errno);
    return false;
  }
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child < 0) {
    error = std::strerror(errno);
    ::close(pipes[0]);
    ::close(pipes[1]);
    return false;
  }
  if (child == 0) {
    // The waiter lives on its own: a session of its own, its parent gone at once, no hold on
    // the run's output (cron waits for its pipe to close).
    ::close(pipes[0]);
    ::setsid();
    if (::fork() != 0) _exit(0);
    const int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
      ::dup2(null, 0);
      ::dup2(null, 1);
      ::dup2(null, 2);
      if (null > 2) ::close(null);
    }
    // Every other descriptor goes too (the stamped copies of stdout and stderr among them),
    // but the report pipe, which becomes descriptor 3.
    if (pipes[1] != 3) {
      ::dup2(pipes[1], 3);
      ::close(pipes[1]);
    }
    ::close_range(4, ~0u, 0);
    SendAndWait(notice, address, 3);
  }
  ::close(pipes[1]);
  int status = 0;
  ::waitpid(child, &status, 0);
  std::string answer;
  char buf[512];
  for (ssize_t n; (n = ::read(pipes[0], buf, sizeof buf)) > 0;) answer.append(buf, static_cast<size_t>(n));
  ::close(pipes[0]);
  if (answer.empty()) {
    error = "the notification could not be sent";
    return false;
  }
  answer.pop_back();  // its line end
  if (!answer.empty()) {
    error = answer;
    return false;
  }
  return true;
}

}  // namespace kolvane::cli
