// kolvane-cli trust-host: adds a server's host key to ~/.ssh/known_hosts.
#pragma once

#include <string>
#include <vector>

#include "cli/cli_commands.h"

namespace kolvane::cli {

int CmdTrustHost(const std::vector<std::string>& args, const TCommand& self);

}  // namespace kolvane::cli
