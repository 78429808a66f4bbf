// What every command of kolvane-cli does alike: the usage line after a mistake, paths typed
// on the command line turned into paths of the drive-mapped Windows space, and the questions
// asked on the terminal (a yes or no, the next disk, the overwrite question).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/core/operations.h"
#include "cli/cli_commands.h"

namespace kolvane::cli {

// "kolvane-cli COMMAND: MESSAGE" (when there is one) and "usage: kolvane-cli USAGE" on
// stderr; the exit status of a refused command line.
int UsageError(const TCommand& self, const std::string& message);
// The same for a command with several forms: "kolvane-cli WHO: MESSAGE" and `usageLines`
// (each "usage: ..." or an indented form) on stderr.
int UsageError(const std::string& who, const std::string& message, const std::string& usageLines);
// "kolvane-cli COMMAND: MESSAGE" on stderr, with the message's Windows paths shown as host
// paths, and the message in the run record; the exit status of a command that could not be
// carried out.
int CommandFailed(const TCommand& self, const std::string& message);
// An entry that failed its check: "NAME failed: REASON." with the engine's reason when it
// knows one (a wrong password is not damage), else "NAME failed." and `fallback` for the run
// record.
void PrintFailed(const TZipReader& zip, const std::string& shownName, const char* fallback);

// A host path from the command line (relative to the current folder, or absolute) as a path
// of the Windows space: made absolute and normal, without a trailing "/"; nothing when no
// mapped drive holds it.
std::optional<std::string> HostToWindows(const std::string& hostPath);
// A host path from the command line made absolute and normal, without a trailing "/" (the
// root aside).
std::string AbsoluteHostPath(const std::string& hostPath);
// A path argument that may also be written as a Windows path ("D:\Old" stands as it is);
// anything else is a host path.
std::optional<std::string> PathArgument(const std::string& text);

// The file of disk `disk` (from 1) of a block set or a zip -s split, named from `current`
// (the piece in hand): NAME.NNN when that block is there, else Info-ZIP's NAME.zNN, else,
// for the last disk, `archive` itself (which zip -s names NAME.zip).
std::string SplitDiskName(TZipReader& zip, const std::string& current, const std::string& archive, int32_t disk);

// Asks on the terminal (the prompt on stderr); the answer trimmed and in lower case, or
// nothing at the end of input.
std::optional<std::string> Ask(const std::string& prompt);
bool IsYes(const std::optional<std::string>& answer);

// Asks for disk `nextDisk` of a spanned archive: true once the user says it is in the drive
// (Enter), false when refused (q, c or cancel) or at the end of input.
bool AskNextDisk(int32_t nextDisk);

// The overwrite question for an existing file (`shownName` as the user knows it), asked
// until the answer is one of yes, no, all, cancel (or "none", as Info-ZIP calls it); the end
// of input answers Cancel.
TOverwriteAnswer AskOverwrite(const std::string& shownName);

}  // namespace kolvane::cli
