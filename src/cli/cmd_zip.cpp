// kolvane-cli zip. Names are stored relative to the current folder when a file lies below
// it (as Info-ZIP's zip stores them), otherwise with their whole folder and no drive. A
// folder is added with its whole tree only with -r; patterns search sub-folders only
// with -r. The engine keeps the old archive as it was when anything fails.
#include "cli/cmd_zip.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <filesystem>
#include <limits>
#include <optional>

#include "cli/cli_support.h"
#include "cli/output.h"
#include "cli/progress.h"
#include "cli/password.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/terminal.h"
#include "zip/zip_directory.h"
#include "zip/zip_utils.h"
#include "zip/write/zip_writer.h"

namespace kolvane::cli {

namespace {

struct TZipOptions {
  std::string Archive;
  std::vector<std::string> Operands;
  int Level = 6;
  bool Recurse = false;
  bool Replace = false;
  bool Freshen = false;
  TPasswordOptions Password;
  std::optional<int64_t> BlockSize;
  std::optional<int64_t> FirstBlockSize;
  bool Span = false;
  bool NamesFromStdin = false;  // the operand "-"
  bool FollowLinks = false;
  int Jobs = 0;  // compressing threads; 0 one per core
  bool SplitBig = false;
  std::vector<std::string> Excludes;  // -x PATTERN...
};

// An Info-ZIP -x pattern in the exclude rules' terms: there '*' also crosses '/', so a
// leading "*/" stands for any number of folders.
std::string ExcludePattern(std::string pattern) {
  if (pattern.rfind("*/", 0) == 0) pattern = "**/" + pattern.substr(2);
  return pattern;
}

// Runs longer than this many bytes show a progress line on a terminal.
constexpr int64_t kProgressThreshold = 1 << 20;

// A block size in bytes, with an optional k or m (1024-based) suffix; 0 when it is not one.
int64_t ParseSize(const std::string& text) {
  if (text.empty()) return 0;
  size_t used = 0;
  int64_t value = 0;
  try {
    value = std::stoll(text, &used);
  } catch (...) {
    return 0;
  }
  std::string suffix = text.substr(used);
  if (suffix == "k" || suffix == "K") value *= 1024;
  else if (suffix == "m" || suffix == "M") value *= 1024 * 1024;
  else if (!suffix.empty()) return 0;
  if (value <= 0 || value > std::numeric_limits<int32_t>::max()) return 0;
  return value;
}

std::string Parse(const std::vector<std::string>& args, TZipOptions& opt) {
  bool options = true;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&](std::string& out) {
      if (i + 1 >= args.size()) return false;
      out = args[++i];
      return true;
    };
    if (options && a == "--") {
      options = false;
    } else if (options && a.size() == 2 && a[0] == '-' && a[1] >= '0' && a[1] <= '9') {
      opt.Level = a[1] - '0';
    } else if (options && a == "-r") {
      opt.Recurse = true;
    } else if (options && a == "--replace") {
      opt.Replace = true;
    } else if (options && a == "-f") {
      opt.Freshen = true;
    } else if (std::string error; options && TakePasswordOption(args, i, true, opt.Password, error)) {
      if (!error.empty()) return error;
    } else if (options && (a == "--blocks" || a == "--first-block")) {
      std::string text;
      if (!value(text)) return "option " + a + " needs a value";
      int64_t size = ParseSize(text);
      if (size == 0) return "option " + a + ": not a size in bytes: " + text;
      (a == "--blocks" ? opt.BlockSize : opt.FirstBlockSize) = size;
    } else if (options && a == "--span") {
      opt.Span = true;
    } else if (options && a == "--follow-links") {
      opt.FollowLinks = true;
    } else if (options && a == "--split-big") {
      opt.SplitBig = true;
    } else if (options && a == "-x") {
      // As Info-ZIP: every argument up to the next option is a pattern.
      size_t before = opt.Excludes.size();
      while (i + 1 < args.size() && !(args[i + 1].size() > 1 && args[i + 1][0] == '-'))
        opt.Excludes.push_back(ExcludePattern(args[++i]));
      if (opt.Excludes.size() == before) return "option -x needs a pattern";
    } else if (options && (a == "-j" || (a.size() > 2 && a.compare(0, 2, "-j") == 0))) {
      std::string text = a.substr(2);
      if (text.empty() && !value(text)) return "option -j needs a number of threads";
      opt.Jobs = ParseJobs(text);
      if (opt.Jobs <= 0) return "option -j: not a number of threads: " + text;
    } else if (options && a.size() > 1 && a[0] == '-') {
      return "unknown option " + a;
    } else if (opt.Archive.empty()) {
      opt.Archive = a;
    } else if (options && a == "-") {
      opt.NamesFromStdin = true;
    } else {
      opt.Operands.push_back(a);
    }
  }
  if (opt.Archive.empty()) return "no archive given";
  if (opt.Operands.empty() && !opt.NamesFromStdin) return "no files given";
  if (opt.Replace && opt.Freshen) return "--replace and -f exclude each other";
  if (opt.FirstBlockSize && !opt.BlockSize) return "--first-block needs --blocks";
  if (opt.BlockSize && opt.Span) return "--blocks and --span exclude each other";
  return "";
}

int Fail(const TCommand& self, const std::string& message) { return CommandFailed(self, message); }

// "zip ARCHIVE -": one name a line, as zip -@ reads them; blank lines name nothing.
std::vector<std::string> ReadNamesFromStdin() {
  std::vector<std::string> names;
  std::string line;
  while (std::getline(std::cin, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) names.push_back(line);
  }
  return names;
}

// A folder to walk: a link to one is a folder only when links are followed (otherwise the
// link itself is stored).
bool IsHostFolder(const std::string& hostPath, bool followLinks) {
  std::error_code ec;
  if (!followLinks && std::filesystem::is_symlink(hostPath, ec)) return false;
  return std::filesystem::is_directory(hostPath, ec);
}

}  // namespace

int CmdZip(const std::vector<std::string>& args, const TCommand& self) {
  TZipOptions opt;
  std::string err = Parse(args, opt);
  if (!err.empty()) return UsageError(self, err);
  if (opt.NamesFromStdin) {
    for (std::string& name : ReadNamesFromStdin()) opt.Operands.push_back(std::move(name));
    if (opt.Operands.empty()) return Fail(self, "no file names on standard input");
  }

  // Like Info-ZIP, an archive name without an extension gets ".zip".
  std::string archiveHost = opt.Archive;
  if (std::filesystem::path(archiveHost).extension().empty()) archiveHost += ".zip";
  const std::string archive = HostToWindows(archiveHost).value_or("");
  if (archive.empty()) return Fail(self, archiveHost + " is not on a mapped drive");
  const std::string cwd = HostToWindows(std::filesystem::current_path().string()).value_or("");
  if (cwd.empty()) return Fail(self, "the current folder is not on a mapped drive");

  // Every operand is checked before anything is written.
  std::vector<std::string> files;
  for (const std::string& operand : opt.Operands) {
    if (HasWildcard(operand)) {
      std::filesystem::path p(operand);
      std::string dir = p.has_parent_path() ? HostToWindows(p.parent_path().string()).value_or("") : cwd;
      if (dir.empty()) return Fail(self, Printable(operand) + " is not on a mapped drive");
      files.push_back(platform::IncludeTrailingBackslash(dir) + p.filename().string());
      continue;
    }
    std::string win = HostToWindows(operand).value_or("");
    if (win.empty()) return Fail(self, Printable(operand) + " is not on a mapped drive");
    if (IsHostFolder(operand, opt.FollowLinks)) {
      if (!opt.Recurse) return Fail(self, Printable(operand) + " is a folder: use -r to add it with everything in it");
      files.push_back(platform::IncludeTrailingBackslash(win) + "*.*");
      continue;
    }
    // Never the archive itself (its case twin is another file, except on FAT).
    if (win == archive || (CompareText(win, archive) == 0 && platform::NamesIgnoreCase(win))) continue;
    files.push_back(win);
  }

  std::string passwordError;
  const std::optional<std::string> password = ResolvePassword(opt.Password, true, self.Name, passwordError);
  if (!passwordError.empty()) return Fail(self, passwordError);
  if (opt.Password.CipherGiven && !password)
    return Fail(self, "--cipher needs a password (-e, --password-file, -P or " + std::string(kPasswordVariable) + ")");

  TZipWriter zip;
  int leftOut = 0;
  try {
    zip.SetZipName(archive);
    zip.SetRootDir(cwd);
    zip.SetRelativePaths(true);
    zip.Recurse = opt.Recurse;  // RelativePaths turns it on; -r alone decides here
    zip.PackLevel = opt.Level;
    zip.FollowLinks = opt.FollowLinks;
    zip.CompressThreads = opt.Jobs;
    zip.SplitBigFiles = opt.SplitBig;
    zip.ZipAction = opt.Replace ? zaReplace : opt.Freshen ? zaFreshen : zaUpdate;
    // Patterns with a '/' are taken from the current folder, as the names are stored.
    const char* home = std::getenv("HOME");
    zip.Excludes.AddAll(opt.Excludes, home && *home == '/' ? HostToWindows(home).value_or("") : std::string());
    zip.ExcludeBase = platform::IncludeTrailingBackslash(cwd);
    if (password) {
      zip.Password = *password;
      zip.Cipher = opt.Password.Cipher;
    }
    if (opt.BlockSize) {
      zip.MultiZipInfo().MultiMode = mmBlocks;
      zip.MultiZipInfo().BlockSize = static_cast<int32_t>(*opt.BlockSize);
      zip.MultiZipInfo().FirstBlockSize = static_cast<int32_t>(opt.FirstBlockSize.value_or(*opt.BlockSize));
    } else if (opt.Span) {
      zip.MultiZipInfo().MultiMode = mmSpan;
      zip.OnGetNextDisk = [](TObject*, int32_t NextDisk, std::string& FName) {
        // Without a terminal nobody can put the disk in: cancelled.
        if (!platform::IsTerminal(platform::StdStream::In) || !AskNextDisk(NextDisk)) FName.clear();
      };
    }
    if (opt.Freshen) {
      if (!platform::FileExists(archive)) return Fail(self, archiveHost + " does not exist: nothing to freshen");
      // Freshening replaces the entries of the directory in hand; the multi-disk mode the
      // directory read finds must not stand in for what was asked.
      TMultiMode mode = zip.MultiMode();
      zip.ReadZip();
      zip.SetMultiMode(mode);
    }
    TTerminalProgress progress(TTerminalProgress::TStyle::Percent, kProgressThreshold);
    zip.OnStartZipInfo = [&](TObject*, int32_t, int64_t TotalBytes, TEndCentral&, bool&) {
      progress.Start(TotalBytes);
    };
    zip.OnTotalPercentDone = [&](TObject*, int32_t Percent) { progress.Show(Percent); };
    // An update stores the changed files while it passes over the old entries, before the
    // start event names the total: it shows its progress from the start.
    if (platform::FileExists(archive)) progress.Start(kProgressThreshold);
    zip.OnEndZip = [&](TObject*, const std::string& FName, int32_t UncompressedSize, int32_t CompressedSize, int32_t) {
      if (!Output().Verbose) return;
      progress.Clear();
      const int64_t size = static_cast<uint32_t>(UncompressedSize);
      const int64_t packed = static_cast<uint32_t>(CompressedSize);
      // As Info-ZIP reports it: how much smaller the entry is than the file.
      if (packed == size)
        Detail("  adding: %s (stored 0%%)", HostShown(FName).c_str());
      else
        Detail("  adding: %s (deflated %d%%)", HostShown(FName).c_str(),
               packed > size ? 0 : static_cast<int>(100 - packed * 100 / size));
    };
    // Every file asked for and not stored is named, one line each, by its host path.
    zip.OnFileLeftOut = [&](TObject*, const std::string& FName, TLeftOutReason Reason, const std::string& Why) {
      progress.Clear();
      // What a rule leaves out (-x, pipes and sockets, Kolvane's temporary files) is no omission.
      if (IsLeftOutByRule(Reason)) {
        Excluded(HostShown(FName), LeftOutText(Reason, Why));
        return;
      }
      ++leftOut;
      if (Reason == loNotFound) {
        Report().LeftOut.push_back({HostShown(FName), "name not matched"});
        std::fprintf(stderr, "kolvane-cli %s: name not matched: %s\n", self.Name, HostShown(FName).c_str());
      } else {
        LeftOut(self.Name, HostShown(FName), LeftOutText(Reason, Why));
      }
    };
    zip.RefuseNothingToDo = true;
    zip.FilesList() = files;
    int32_t count = zip.Zip();
    progress.Clear();
    Info("%d file(s) zipped.", count);
  } catch (const std::exception& e) {
    return Fail(self, e.what());
  }
  if (leftOut > 0) {
    std::fprintf(stderr, "kolvane-cli %s: %d file(s) left out\n", self.Name, leftOut);
    return kExitEntryFailed;
  }
  return kExitOK;
}

}  // namespace kolvane::cli
