// kolvane-cli forget SET [--dry-run]: the set's retention policy applied now.
#pragma once

#include <string>
#include <vector>

#include "cli/cli_commands.h"

namespace kolvane::cli {

int CmdForget(const std::vector<std::string>& args, const TCommand& self);

// The thinning's test stop: with KOLVANE_TEST_STOP_THINNING=N in the environment the program
// stops itself (SIGSTOP) once, when a thinning reaches its step N, and the test sends its
// signal to the stopped process.
void StopInThinningForTests(int step);

}  // namespace kolvane::cli
