#include "platform/terminal.h"

#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>

namespace kolvane::platform {

bool IsTerminal(StdStream stream) { return ::isatty(static_cast<int>(stream)) == 1; }

bool ReadLine(std::string& line) {
  line.clear();
  if (!std::getline(std::cin, line)) return false;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

namespace {

// Turns echo off for its lifetime; the old settings come back even on an early return.
class EchoOff {
 public:
  EchoOff() {
    if (::tcgetattr(STDIN_FILENO, &old_) == 0) {
      termios quiet = old_;
      quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
      quiet.c_lflag |= ECHONL;
      active_ = ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
    }
  }
  ~EchoOff() {
    if (active_) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &old_);
  }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;

 private:
  termios old_{};
  bool active_ = false;
};

}  // namespace

bool ReadPasswordNoEcho(const std::string& prompt, std::string& password) {
  // Echo goes off before the prompt shows: the switch flushes pending input, which would
  // otherwise drop a password typed (or sent) as soon as the prompt appeared.
  EchoOff quiet;
  std::fputs(prompt.c_str(), stderr);
  std::fflush(stderr);
  return ReadLine(password);
}

}  // namespace kolvane::platform
