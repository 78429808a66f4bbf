// The commands of kolvane-cli. Each takes the arguments after its name and returns the
// exit status: 0 all good, 1 some entry failed, 2 the command could not be carried out.
#pragma once

#include <string>
#include <vector>

namespace kolvane::cli {

struct TCommand;
using TCommandFunc = int (*)(const std::vector<std::string>& args, const TCommand& self);

struct TCommand {
  const char* Name;
  const char* Usage;
  const char* Summary;
  TCommandFunc Run;
  const char* Help = nullptr;  // the command's options, for COMMAND --help
  bool Json = false;           // takes --json
  bool Report = false;         // with --json, its result is the run record of output.h
};

constexpr int kExitOK = 0;
constexpr int kExitEntryFailed = 1;
constexpr int kExitError = 2;

// The value of -j: a number of compressing threads from 1 up; 0 when the text is not one.
int ParseJobs(const std::string& text);

// kolvane-cli list ARCHIVE
int CmdList(const std::vector<std::string>& args, const TCommand& self);
// kolvane-cli test ARCHIVE [-P PASSWORD]
int CmdTest(const std::vector<std::string>& args, const TCommand& self);
// kolvane-cli unzip ARCHIVE [-d FOLDER] [-j] [-o | -n] [-P PASSWORD] [PATTERN...]
int CmdUnzip(const std::vector<std::string>& args, const TCommand& self);

}  // namespace kolvane::cli
