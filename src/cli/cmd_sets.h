// The backup-set commands of kolvane-cli: the sets of ProgramFolder and their history, and
// backup, restore, test and synchronize of one set, with the main window's steps and texts.
// Questions are asked only when standard input is a terminal; without one a question that
// would be needed stops the command with its reason on stderr and exit status 2.
#pragma once

#include <string>
#include <vector>

#include "cli/cli_commands.h"

namespace kolvane::cli {

// kolvane-cli sets
int CmdSets(const std::vector<std::string>& args, const TCommand& self);
// kolvane-cli history
int CmdHistory(const std::vector<std::string>& args, const TCommand& self);
// kolvane-cli backup SET [--overwrite]
int CmdBackup(const std::vector<std::string>& args, const TCommand& self);
// kolvane-cli restore SET [--to FOLDER] [--overwrite | --never] [ENTRY...]
int CmdRestore(const std::vector<std::string>& args, const TCommand& self);
// kolvane-cli test --set SET
int CmdTestSet(const std::vector<std::string>& args, const TCommand& self);
// kolvane-cli synch SET [--overwrite]
int CmdSynch(const std::vector<std::string>& args, const TCommand& self);
// kolvane-cli test: "--set SET" tests a set's archive, anything else an archive file.
int CmdTestArchiveOrSet(const std::vector<std::string>& args, const TCommand& self);

}  // namespace kolvane::cli
