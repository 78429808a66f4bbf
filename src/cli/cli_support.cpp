/*
 * Gives the commands their shared error exits, path conversion and terminal questions. The error
 * helpers print to stderr and return the exit status, so a caller can return their result
 * directly; CommandFailed also adds the text to the run record. A typed path enters at
 * PathArgument, which expands a drive path itself or hands a host path to HostToWindows, which
 * builds on AbsoluteHostPath; an empty string or nullopt marks failure at each stage. The
 * questions go through Ask, and its missing answer at the end of input counts as a refusal.
 */
#include "cli/cli_support.h"

#include <cstdio>
#include <filesystem>

#include "app/core/text_file.h"
#include "cli/output.h"
#include "platform/ascii.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/terminal.h"

namespace kolvane::cli {

int UsageError(const std::string& who, const std::string& message, const std::string& usageLines) {
  if (!message.empty()) std::fprintf(stderr, "kolvane-cli %s: %s\n", who.c_str(), message.c_str());
  std::fputs(usageLines.c_str(), stderr);
  return kExitError;
}

int UsageError(const TCommand& self, const std::string& message) {
  return UsageError(self.Name, message, std::string("usage: kolvane-cli ") + self.Usage + "\n");
}

int CommandFailed(const TCommand& self, const std::string& message) {
  const std::string text = HostMessage(message);
  std::fprintf(stderr, "kolvane-cli %s: %s\n", self.Name, text.c_str());
  Report().Errors.push_back(text);
  return kExitError;
}

void PrintFailed(const TZipReader& zip, const std::string& shownName, const char* fallback) {
  if (zip.FailureReason().empty())
    EntryFailed(shownName, fallback);
  else
    EntryFailedBecause(shownName, zip.FailureReason());
}

std::string AbsoluteHostPath(const std::string& hostPath) {
  std::error_code ec;
  const std::filesystem::path abs = std::filesystem::absolute(hostPath, ec);
  if (ec) return std::string();
  // The path is normalised as text only, so links are not resolved and nothing has to exist. A
  // trailing slash survives this step and is stripped below: "/a/b/../c/" becomes "/a/c/" and then
  // "/a/c".
  std::string normal = abs.lexically_normal().string();
  while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
  return normal;
}

std::optional<std::string> HostToWindows(const std::string& hostPath) {
  const std::string normal = AbsoluteHostPath(hostPath);
  if (normal.empty()) return std::nullopt;
  const auto win = platform::ToWindowsPath(normal);
  if (!win) return std::nullopt;
  std::string full = platform::ExpandFileName(*win);
  if (full.empty()) return std::nullopt;
  return full;
}

std::optional<std::string> PathArgument(const std::string& text) {
  // Only the colon in second place decides, so a host file called "a:b" has to be written "./a:b".
  if (text.size() >= 2 && text[1] == ':') {
    std::string full = platform::ExpandFileName(text);
    if (full.empty()) return std::nullopt;
    return full;
  }
  return HostToWindows(text);
}

std::optional<std::string> Ask(const std::string& prompt) {
  std::fputs(prompt.c_str(), stderr);
  std::fflush(stderr);
  std::string answer;
  if (!platform::ReadLine(answer)) {
    std::fputc('\n', stderr);
    return std::nullopt;
  }
  return ToLowerAscii(TrimBlanks(answer));
}

bool IsYes(const std::optional<std::string>& answer) { return answer && (*answer == "y" || *answer == "yes"); }

bool AskNextDisk(int32_t nextDisk) {
  const auto answer = Ask(NextDiskQuestion(nextDisk) + " Press Enter when it is in the drive, or q to cancel: ");
  return answer && *answer != "q" && *answer != "c" && *answer != "cancel";
}

TOverwriteAnswer AskOverwrite(const std::string& shownName) {
  std::fprintf(stderr, "%s\n", kOverwriteCaption);
  // An unknown answer, an empty line included, matches no test and the question is asked again.
  for (;;) {
    const auto answer = Ask(OverwriteQuestion(shownName) + " [y]es, [n]o, [a]ll, [c]ancel: ");
    if (!answer || *answer == "c" || *answer == "cancel" || *answer == "none") return oaCancel;
    if (*answer == "y" || *answer == "yes") return oaYes;
    if (*answer == "a" || *answer == "all") return oaAll;
    if (*answer == "n" || *answer == "no") return oaNo;
  }
}

std::string SplitDiskName(TZipReader& zip, const std::string& current, const std::string& archive, int32_t disk) {
  std::string blockName = current;
  zip.DefaultGetNextDisk(&zip, disk, blockName);
  if (platform::FileExists(blockName)) return blockName;
  // zip -s names every disk but the last NAME.z01, NAME.z02, ...; the last is NAME.zip.
  char ext[16];
  // At least two digits: disk 3 gives ".z03", disk 120 gives ".z120".
  std::snprintf(ext, sizeof ext, ".z%02d", disk);
  std::string split = platform::ChangeFileExt(current, ext);
  if (platform::FileExists(split)) return split;
  // ThisDisk counts from 0 and `disk` from 1: in a set of three the last piece has ThisDisk 2 and
  // is asked for as disk 3.
  if (disk == zip.EndCentralRecord().ThisDisk + 1) return archive;
  return blockName;
}

}  // namespace kolvane::cli
