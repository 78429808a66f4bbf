// kolvane-cli zip: creating and updating archives from the command line.
#pragma once

#include <string>
#include <vector>

#include "cli/cli_commands.h"

namespace kolvane::cli {

// kolvane-cli zip ARCHIVE [-0 ... -9] [-r] [--replace | -f] [-P PASSWORD]
//                 [--blocks SIZE [--first-block SIZE]] [--span] FILE|FOLDER|PATTERN...
int CmdZip(const std::vector<std::string>& args, const TCommand& self);

}  // namespace kolvane::cli
