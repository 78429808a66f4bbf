// kolvane-cli set new|add|remove|show|delete: backup sets made and changed without the
// editor, in the editor's own set file format.
#pragma once

#include <string>
#include <vector>

#include "cli/cli_commands.h"

namespace kolvane::cli {

int CmdSet(const std::vector<std::string>& args, const TCommand& self);

}  // namespace kolvane::cli
