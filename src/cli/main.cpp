// kolvane-cli: Kolvane without a window.
//
// Each command is a row of the command table below: its name, its usage line and the
// function that runs it. A command returns the process's exit status: 0 all went well,
// 1 some entry failed, 2 the command could not be carried out (usage, unreadable archive).
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli/cli_commands.h"
#include "cli/cmd_sets.h"
#include "cli/cmd_zip.h"
#include "platform/files.h"

namespace {

using kolvane::cli::TCommand;

const std::vector<TCommand>& Commands() {
  static const std::vector<TCommand> table = {
      {"list", "list ARCHIVE", "show the entries of an archive", kolvane::cli::CmdList},
      {"test", "test ARCHIVE [-P PASSWORD] | test --set SET", "check every entry's data and CRC",
       kolvane::cli::CmdTestArchiveOrSet},
      {"unzip", "unzip ARCHIVE [-d FOLDER] [-j] [-o | -n] [-P PASSWORD] [PATTERN...]",
       "extract entries into a folder", kolvane::cli::CmdUnzip},
      {"zip", "zip ARCHIVE [-0 ... -9] [-r] [--replace | -f] [-P PASSWORD] [--blocks SIZE [--first-block SIZE]] [--span] FILE|FOLDER|PATTERN...", "create or update an archive", kolvane::cli::CmdZip},
      {"sets", "sets", "list the backup sets: destination, files and bytes", kolvane::cli::CmdSets},
      {"history", "history", "show the backup history, newest first", kolvane::cli::CmdHistory},
      {"backup", "backup SET [--overwrite]", "back up a set into its archive", kolvane::cli::CmdBackup},
      {"restore", "restore SET [--to FOLDER] [--overwrite | --never] [ENTRY...]",
       "restore a set's files to their places or into one folder", kolvane::cli::CmdRestore},
      {"synch", "synch SET [--overwrite]", "write a set's files to its secondary locations", kolvane::cli::CmdSynch},
  };
  return table;
}

void Usage(FILE* out) {
  std::fputs("usage: kolvane-cli COMMAND [ARGS...]\ncommands:\n", out);
  std::fputs("  help\n      this text\n", out);
  for (const TCommand& c : Commands()) std::fprintf(out, "  %s\n      %s\n", c.Usage, c.Summary);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || std::strcmp(argv[1], "help") == 0 || std::strcmp(argv[1], "--help") == 0) {
    Usage(stdout);
    return argc < 2 ? 2 : 0;
  }
  // Temporary files go with the program when it is ended by a signal (Ctrl-C, kill, a
  // closed terminal); those of a run that was killed outright are removed now.
  kolvane::platform::InstallTempCleanup();
  kolvane::platform::RemoveStaleTempFiles(kolvane::platform::TempFolder());
  std::vector<std::string> args(argv + 2, argv + argc);
  for (const TCommand& c : Commands())
    if (std::strcmp(argv[1], c.Name) == 0) return c.Run(args, c);
  std::fprintf(stderr, "kolvane-cli: unknown command '%s'\n", argv[1]);
  Usage(stderr);
  return 2;
}
