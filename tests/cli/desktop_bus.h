// A desktop session for a test: its own session D-Bus (dbus-daemon on a socket in the
// sandbox) and, when asked, the desktop keyring (gnome-keyring-daemon) on that bus, both
// stopped when the test ends.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

namespace kolvane::testing {

class TSessionBus {
 public:
  explicit TSessionBus(const std::string& socket) {
    int out[2];
    if (pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], 1);
      close(out[0]);
      close(out[1]);
      const int null = open("/dev/null", O_WRONLY);  // its notes on resource limits
      if (null >= 0) dup2(null, 2);
      const std::string address = "--address=unix:path=" + socket;
      execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--print-address=1", address.c_str(),
             static_cast<char*>(nullptr));
      _exit(127);
    }
    close(out[1]);
    char buf[512];
    const ssize_t n = read(out[0], buf, sizeof buf);
    close(out[0]);
    if (n > 0) Address.assign(buf, static_cast<size_t>(n));
    while (!Address.empty() && (Address.back() == '\n' || Address.back() == ' ')) Address.pop_back();
  }
  ~TSessionBus() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  TSessionBus(const TSessionBus&) = delete;
  TSessionBus& operator=(const TSessionBus&) = delete;

  // True once `name` has an owner on the bus (waits up to `seconds`).
  bool WaitForName(const std::string& name, int seconds) const {
    sd_bus* bus = nullptr;
    if (sd_bus_new(&bus) < 0) return false;
    bool owned = false;
    if (sd_bus_set_address(bus, Address.c_str()) >= 0 && sd_bus_set_bus_client(bus, 1) >= 0 && sd_bus_start(bus) >= 0) {
      for (int i = 0; i < seconds * 20 && !owned; ++i) {
        sd_bus_message* reply = nullptr;
        int has = 0;
        if (sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                               "NameHasOwner", nullptr, &reply, "s", name.c_str()) >= 0 &&
            sd_bus_message_read(reply, "b", &has) >= 0)
          owned = has != 0;
        sd_bus_message_unref(reply);
        if (!owned) std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    }
    sd_bus_flush_close_unref(bus);
    return owned;
  }

  std::string Address;

 private:
  pid_t pid_ = -1;
};

// gnome-keyring-daemon with only its Secret Service, on `bus`, its login keyring unlocked with
// `unlockPassword` given on its standard input; its files go below $HOME.
class TKeyringDaemon {
 public:
  TKeyringDaemon(const TSessionBus& bus, const std::string& unlockPassword) {
    int in[2];
    if (pipe(in) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      close(in[0]);
      close(in[1]);
      setenv("DBUS_SESSION_BUS_ADDRESS", bus.Address.c_str(), 1);
      const int null = open("/dev/null", O_WRONLY);
      if (null >= 0) {
        dup2(null, 1);
        dup2(null, 2);
      }
      execlp("gnome-keyring-daemon", "gnome-keyring-daemon", "--unlock", "--components=secrets", "--foreground",
             static_cast<char*>(nullptr));
      _exit(127);
    }
    close(in[0]);
    if (write(in[1], unlockPassword.data(), unlockPassword.size()) < 0) {
    }
    close(in[1]);
    Running = bus.WaitForName("org.freedesktop.secrets", 10);
  }
  ~TKeyringDaemon() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  TKeyringDaemon(const TKeyringDaemon&) = delete;
  TKeyringDaemon& operator=(const TKeyringDaemon&) = delete;
  bool Running = false;

 private:
  pid_t pid_ = -1;
};

}  // namespace kolvane::testing
