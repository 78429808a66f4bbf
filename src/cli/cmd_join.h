// kolvane-cli join: one ordinary archive from the pieces of a block set.
#pragma once

#include <string>
#include <vector>

#include "cli/cli_commands.h"

namespace kolvane::cli {

// kolvane-cli join BLOCKSET OUT.zip
int CmdJoin(const std::vector<std::string>& args, const TCommand& self);

}  // namespace kolvane::cli
