// A sandbox that runs kolvane-cli as a process in its folder C (standard input from
// /dev/null, so no question is asked and no progress line is drawn).
#pragma once

#include <string>

#include "support/sandbox.h"
#include "zip/read/reader_support.h"

namespace kolvane::testing {

class CliSandbox : public Sandbox {
 protected:
  // kolvane-cli ARGS (quoted as a shell reads them) in C, with `environment` ("TZ=UTC")
  // before it; the status and both outputs.
  TCliRun Cli(const std::string& args, const std::string& environment = "") {
    const std::string cmd = "cd " + Q("C") + " && " + (environment.empty() ? "" : environment + " ") +
                            ShellQuote(std::string(KOLVANE_BIN_DIR) + "/kolvane-cli") + " " + args +
                            " </dev/null 2>" + Q("stderr.txt");
    TCliRun r;
    r.Out = CaptureCommand(cmd, &r.Status);
    r.Err = ReadHostFile("stderr.txt");
    return r;
  }
  // The shell-quoted host path of a path below the sandbox root.
  std::string Q(const std::string& relative) const { return ShellQuote(HostPath(relative)); }
};

}  // namespace kolvane::testing
