// The one way the tests start kolvane-cli as a process: in a folder of their choice, with
// standard input from a text or /dev/null (never a terminal, so no question is asked and no
// progress line is drawn), extra environment in front, and standard error apart or merged.
#pragma once

#include <optional>
#include <string>

#include "support/sandbox.h"
#include "zip/read/reader_support.h"

namespace kolvane::testing {

// How one run is started; every field may stay empty.
struct TCliCall {
  std::string Folder{};                // host folder it runs in; empty: the test's own
  std::string Environment{};           // words before the program: "TZ=UTC", "env -i ...", a wrapper
  std::optional<std::string> Input{};  // its standard input, through a file; none: /dev/null
  std::string Program{};               // host path of the program; empty: the built kolvane-cli
  bool MergeErr = false;               // standard error into Out, as a terminal shows both
};

// The built kolvane-cli.
inline std::string CliProgram() { return std::string(KOLVANE_BIN_DIR) + "/kolvane-cli"; }

// kolvane-cli ARGS (quoted as a shell reads them) as `call` says; the standard input and
// error pass through files in host folder `scratch`.
inline TCliRun RunCli(const std::string& args, const std::string& scratch, const TCliCall& call = {}) {
  const std::string errFile = scratch + "/stderr.txt";
  std::string in = "/dev/null";
  if (call.Input) {
    in = scratch + "/stdin.txt";
    FILE* f = std::fopen(in.c_str(), "wb");
    if (f) {
      std::fwrite(call.Input->data(), 1, call.Input->size(), f);
      std::fclose(f);
    }
  }
  std::string cmd = call.Folder.empty() ? "" : "cd " + ShellQuote(call.Folder) + " && ";
  if (!call.Environment.empty()) cmd += call.Environment + " ";
  cmd += ShellQuote(call.Program.empty() ? CliProgram() : call.Program) + " " + args + " <" + ShellQuote(in);
  cmd += call.MergeErr ? " 2>&1" : " 2>" + ShellQuote(errFile);
  TCliRun r;
  r.Out = CaptureCommand(cmd, &r.Status);
  if (!call.MergeErr) r.Err = ReadWholeHostFile(errFile);
  return r;
}

class CliSandbox : public Sandbox {
 protected:
  // kolvane-cli ARGS in C, with `environment` ("TZ=UTC") before it; the status and both outputs.
  TCliRun Cli(const std::string& args, const std::string& environment = "") {
    return Cli(args, TCliCall{.Environment = environment});
  }
  // kolvane-cli ARGS as `call` says, in C unless it names a folder.
  TCliRun Cli(const std::string& args, TCliCall call) {
    if (call.Folder.empty()) call.Folder = HostPath("C");
    return RunCli(args, Root, call);
  }
  // The shell-quoted host path of a path below the sandbox root.
  std::string Q(const std::string& relative) const { return ShellQuote(HostPath(relative)); }
};

}  // namespace kolvane::testing
