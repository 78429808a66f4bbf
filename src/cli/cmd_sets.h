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
// kolvane-cli encrypt SET [--off]
int CmdEncrypt(const std::vector<std::string>& args, const TCommand& self);
// kolvane-cli history
int CmdHistory(const std::vector<std::string>& args, const TCommand& self);
// kolvane-cli backup SET [--overwrite]
int CmdBackup(const std::vector<std::string>& args, const TCommand& self);
// kolvane-cli restore SET [--to FOLDER [--flat]] [--overwrite | --never] [ENTRY...]
int CmdRestore(const std::vector<std::string>& args, const TCommand& self);
// kolvane-cli test --set SET
int CmdTestSet(const std::vector<std::string>& args, const TCommand& self);
// kolvane-cli synch SET [--overwrite]
int CmdSynch(const std::vector<std::string>& args, const TCommand& self);
// kolvane-cli versions SET [--json]: the set's versions, oldest first.
int CmdVersions(const std::vector<std::string>& args, const TCommand& self);
// A set found by the name given on the command line.
struct TFoundSet {
  std::string Path;  // the set file, a Windows path
  std::string Name;  // its set name, as the window lists it
};
// Finds a set of the sets folder as every set command does (letter case ignored when only
// one set fits, "NAME.bus" accepted); false with the reason on stderr. `readOnly` makes no
// folder. The current folder becomes the sets folder, as for the other set commands.
bool FindSetFile(const char* command, const std::string& given, TFoundSet& set, bool readOnly = false);
// True when the text can name a set file inside the sets folder.
bool IsSetName(const std::string& name);
// A set entry as a user reads it: a host path; a folder entry as the folder with "/" after
// it and " (and sub-folders)" (`set remove` takes that form back).
std::string ShownSetEntry(const std::string& entry);
// The sets folder (ProgramFolder) as a Windows path ending in "".
std::string SetsFolder();

// kolvane-cli test: "--set SET" tests a set's archive, anything else an archive file.
int CmdTestArchiveOrSet(const std::vector<std::string>& args, const TCommand& self);

}  // namespace kolvane::cli
