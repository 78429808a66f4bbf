// Process-wide services: one running copy, the shell's "open", code pages, environment.
#pragma once

#include <string>

#include "platform/file_descriptor.h"

namespace kolvane::platform {

// A named guard that one process at a time can hold (the named file mapping of Windows):
// an exclusive lock on a file named after it in $XDG_RUNTIME_DIR (else the temporary
// folder). The lock dies with the process, so a crashed copy leaves none behind.
class TSingleInstance {
 public:
  TSingleInstance() = default;
  ~TSingleInstance();
  TSingleInstance(const TSingleInstance&) = delete;
  TSingleInstance& operator=(const TSingleInstance&) = delete;
  // true when this process now holds the guard; false when another process does
  // ("already exists") or the lock file cannot be made.
  bool Acquire(const std::string& name);
  // true when the last Acquire failed because another holder has the guard.
  bool AlreadyExists() const { return alreadyExists_; }
  void Release();  // lets the guard go (also done by the destructor)

 private:
  TFileDescriptor fd_;
  bool alreadyExists_ = false;
};

// The host path of the local socket through which a second start of a guarded program asks
// the running copy to show itself; it lies beside the guard's lock file (private to the user).
std::string SingleInstanceSocketPath(const std::string& name);

// The shell's "open" verb: a program (Windows path to an executable) is started directly
// with its parameters; a document or URL goes to xdg-open. No shell parses any of it:
// parameters are split into words as Windows splits a command line (blanks separate,
// double quotes group, \" is a quote), and a word that is a path on a mapped drive is
// passed as its host path. true when the program could be started.
bool ShellOpen(const std::string& target, const std::string& parameters = "");

// OEM and ANSI code pages: both conversions keep every byte.
std::string OemToAnsi(const std::string& text);
std::string AnsiToOem(const std::string& text);

// An environment variable, "" when unset.
std::string GetEnv(const std::string& name);

}  // namespace kolvane::platform
