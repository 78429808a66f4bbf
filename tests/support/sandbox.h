// The sandbox every file-touching test runs in: a fresh temporary folder holding its own
// configuration folder and the folders behind its drives, so that no test reads or writes
// the real home folder.
//
//   C:  -> <root>/C   fixed
//   A:  -> <root>/A   removable (no capacity unless the test maps one)
//   $KOLVANE_CONFIG = <root>/config, $KOLVANE_HOME = <root>/C/Kolvane, $TMPDIR = <root>/C/Temp,
//   $XDG_RUNTIME_DIR = <root>/config, $HOME = <root>/C/Users/tester (XDG_CONFIG_HOME and
//   XDG_DATA_HOME unset); the variables are put back as they were after the test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/paths.h"

namespace kolvane::testing {

class Sandbox : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The host path of a path below the sandbox root ("C/Data/a.txt").
  std::string HostPath(const std::string& relative) const;
  // Maps a drive onto a folder below the root (created when missing).
  void MapDrive(char letter, const std::string& relative, platform::DriveType type,
                int64_t capacity = -1);
  // Host-side helpers, independent of the layer under test.
  void WriteHostFile(const std::string& relative, const std::string& content);
  std::string ReadHostFile(const std::string& relative) const;
  bool HostExists(const std::string& relative) const;
  // Writes a file carrying the stored hidden flag (the only thing that hides a file).
  void WriteHiddenHostFile(const std::string& relative, const std::string& content);

  std::string Root;  // host path of the sandbox root

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> savedEnv_;
};

// What a command run by a test gave: its exit status, standard output and standard error.
struct TCliRun {
  int Status = -1;
  std::string Out, Err;
};

// Starts `kolvane-cli ARGS` in host folder `cwd` with `variable`=`value` in its environment
// (one of the program's test stops), standard input from /dev/null and both outputs to the
// host file `output`, and waits until it has stopped itself; its process id (the test sends
// it a signal and SIGCONT, then waits for it).
int StartStoppedCli(const std::vector<std::string>& args, const std::string& cwd, const std::string& output,
                    const char* variable, const std::string& value);
// Sends `sig` to such a stopped run, lets it go on, and returns how it ended (waitpid's status).
int SignalStoppedCli(int pid, int sig);

// A file of the shared test data ("peers/d2-IMPLODE.ZIP"), as a host path.
std::string TestDataPath(const std::string& relative);
// The whole contents of a host file; empty when it cannot be read.
std::string ReadWholeHostFile(const std::string& hostPath);
// The first ```sh block of README.md after the heading that begins with `heading`, as a
// script; empty when there is none.
std::string ReadmeShellBlock(const std::string& heading);

}  // namespace kolvane::testing
