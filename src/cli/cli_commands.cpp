#include "cli/cli_commands.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "cli/cli_support.h"
#include "cli/output.h"
#include "cli/password.h"
#include "cli/progress.h"
#include "cli/remote_archive.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/terminal.h"
#include "remote/sftp_location.h"
#include "remote/remote_error.h"
#include "zip/zip_errors.h"
#include "format/zip_format.h"
#include "zip/read/zip_reader.h"

namespace kolvane::cli {

int ParseJobs(const std::string& text) {
  // The limit of four characters keeps std::stoi within range, and the digit test keeps signs,
  // blanks and suffixes out, so it cannot throw. "0012" gives 12; "12a" and "10000" give 0, the
  // same as a plain "0".
  if (text.empty() || text.size() > 4 || text.find_first_not_of("0123456789") != std::string::npos) return 0;
  return std::stoi(text);
}

namespace {

using platform::StdStream;

// Runs longer than this many bytes show a progress line on a terminal.
constexpr int64_t kProgressThreshold = 1 << 20;

// Names as the archive spells them ('/' between folders, the real host names), as other zip
// tools list them, made printable.
std::string ShownName(const std::string& name) { return Printable(MemoryNameToArchive(name)); }

std::string HostName(const std::string& winPath) { return HostShown(winPath); }

// The method's name, "Method N" for a number without one; under AES, "AES/" and the method
// its field names.
std::string MethodNameOf(const TZipHeaderInfo& e) {
  const uint16_t method = e.DataMethod();
  const char* name = CompressionMethodName(method);
  const std::string text = name ? name : "Method " + std::to_string(method);
  // The prefix is left out when DataMethod still yields the AES marker itself, as there is then no
  // inner method to name after the slash.
  return e.IsAesEncrypted() && method != zipfmt::kMethodAes ? "AES/" + text : text;
}

// The method column: the name, and "*" after it for an encrypted entry.
std::string MethodColumn(const TZipHeaderInfo& e) {
  return MethodNameOf(e) + (e.IsEncrypted() || e.IsAesEncrypted() ? "*" : "");
}

// Options shared by the commands, parsed from the arguments after the command name.
struct TOptions {
  std::string Archive;
  TPasswordOptions Password;
  // Unset means the current folder, which CmdUnzip fills in.
  std::optional<std::string> Folder;
  bool JunkPaths = false;
  bool Overwrite = false;
  bool NeverOverwrite = false;
  // Empty means the whole archive: CmdUnzip derives DoAll from it.
  std::vector<std::string> Patterns;
};

// Parses `allowed` option letters ("dPjon"); an error text, or "" when all is well.
std::string ParseOptions(const std::vector<std::string>& args, const std::string& allowed, TOptions& opt) {
  bool options = true;  // "--" ends them: what follows is a name even when it starts with -
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (options && a == "--") {
      options = false;
    } else if (!options) {
      // The first name is the archive and later ones are patterns. The letter 'd' doubles as the
      // sign that the command takes patterns, so list and test refuse a second name.
      if (opt.Archive.empty())
        opt.Archive = a;
      else if (allowed.find('d') != std::string::npos)
        opt.Patterns.push_back(a);
      else
        return "unexpected argument " + a;
    } else if (std::string error;
               allowed.find('P') != std::string::npos && TakePasswordOption(args, i, false, opt.Password, error)) {
      // A true result with an error text means that the argument was a password option but a
      // faulty one, so parsing stops here instead of trying the other branches.
      if (!error.empty()) return error;
    } else if (a.size() == 2 && a[0] == '-' && allowed.find(a[1]) != std::string::npos) {
      // Letters cannot be combined: "-jo" has three characters, misses this branch and ends as an
      // unknown option.
      char o = a[1];
      if (o == 'd') {
        if (i + 1 >= args.size()) return "option " + a + " needs a value";
        // The value is taken as it stands, even when it begins with "-", and the increment keeps
        // the loop from reading it again as a name.
        opt.Folder = args[++i];
      } else if (o == 'j') {
        opt.JunkPaths = true;
      } else if (o == 'o') {
        opt.Overwrite = true;
      } else if (o == 'n') {
        opt.NeverOverwrite = true;
      }
    } else if (a.size() > 1 && a[0] == '-') {
      // A lone "-" has one character and so counts as a name, not an option.
      return "unknown option " + a;
    } else if (opt.Archive.empty()) {
      opt.Archive = a;
    } else if (allowed.find('d') != std::string::npos) {
      opt.Patterns.push_back(a);
    } else {
      return "unexpected argument " + a;
    }
  }
  // These checks wait for the end of the loop because options and names may come in any order.
  if (opt.Archive.empty()) return "no archive given";
  if (opt.Overwrite && opt.NeverOverwrite) return "-o and -n exclude each other";
  return "";
}

// Wires the reader to the terminal: next disks (with Info-ZIP's split names), passwords.
class TCliSession {
 public:
  TCliSession(TZipReader& zip, const std::string& archive) : zip_(zip), archive_(archive) {
    interactive_ = platform::IsTerminal(StdStream::In);
    zip_.OnGetNextDisk = [this](TObject*, int32_t NextDisk, std::string& FName) { NextDiskName(NextDisk, FName); };
    zip_.OnBadPassword = [this](TObject*, int32_t FileIndex, std::string& NewPassword) {
      AskPassword(FileIndex, NewPassword);
    };
  }
  bool Interactive() const { return interactive_; }
  TTerminalProgress Progress{TTerminalProgress::TStyle::Percent, kProgressThreshold};

 private:
  void NextDiskName(int32_t NextDisk, std::string& FName) {
    if (zip_.MultiMode() == mmSpan) {
      Progress.Clear();
      if (!interactive_ || !AskNextDisk(NextDisk)) FName.clear();
      return;
    }
    FName = SplitDiskName(zip_, FName, archive_, NextDisk);
  }

  void AskPassword(int32_t FileIndex, std::string& NewPassword) {
    // NewPassword stays untouched without a terminal, and also below when the read fails; it
    // changes only on a real answer.
    if (!interactive_) return;
    Progress.Clear();
    std::string answer;
    std::string prompt = ShownName(zip_.FullName(FileIndex)) + " password: ";
    if (platform::ReadPasswordNoEcho(prompt, answer)) NewPassword = answer;
  }

  TZipReader& zip_;
  std::string archive_;
  bool interactive_ = false;
};

// True when the file starts with a local header or the spanning mark, as every zip disk does.
bool LooksLikeZipStart(const std::string& hostName) {
  std::FILE* f = std::fopen(hostName.c_str(), "rb");
  if (!f) return true;  // the engine's own message says why it cannot be opened
  unsigned char sig[4] = {0, 0, 0, 0};
  const size_t got = std::fread(sig, 1, 4, f);
  std::fclose(f);
  // A file shorter than a signature cannot be the start of a zip disk.
  if (got < 4) return false;
  const uint32_t v = zipfmt::GetLE32(sig);
  return v == zipfmt::kLocalHeaderSignature || v == zipfmt::kSpanningMarker;
}

// Opens the archive named on the command line; false (message on stderr) when it fails.
bool OpenArchive(TZipReader& zip, const TCommand& self, const std::string& hostName, std::string& winName) {
  if (remote::IsSftpUrl(hostName)) {
    // Read in place on the server: only the directory and the entries the command needs.
    try {
      zip.OpenZipStream(OpenRemoteArchive(hostName), hostName);
      winName = hostName;
      return true;
    } catch (const remote::ERemote& e) {
      std::fprintf(stderr, "kolvane-cli %s: %s\n", self.Name, e.what());
      return false;
    }
  }
  auto win = HostToWindows(hostName);
  if (!win) {
    std::fprintf(stderr, "kolvane-cli %s: %s is not on a mapped drive\n", self.Name, hostName.c_str());
    return false;
  }
  winName = *win;
  zip.SetZipName(winName);
  return true;
}

// The password of the options or the environment into the reader; false (message on
// stderr) when its source failed.
bool SetPassword(TZipReader& zip, const TOptions& opt, const TCommand& self) {
  std::string error;
  std::optional<std::string> password = ResolvePassword(opt.Password, false, self.Name, error);
  if (!error.empty()) {
    std::fprintf(stderr, "kolvane-cli %s: %s\n", self.Name, error.c_str());
    return false;
  }
  // No password at all is not an error: the reader keeps its own value and can still ask through
  // OnBadPassword.
  if (password) zip.Password = *password;
  return true;
}

int ReportError(const TCommand& self, const std::exception& e) { return CommandFailed(self, e.what()); }

// The archive could not be read: a file without any end record that does not begin like a
// zip disk either is no zip archive at all, which says more than "incomplete".
int ReportReadError(const TCommand& self, const std::string& hostName, const std::exception& e) {
  // A folder cannot be opened as a file at all; the system's "access is denied" would
  // send the user looking for a permission.
  if (std::error_code ec; !remote::IsSftpUrl(hostName) && std::filesystem::is_directory(hostName, ec))
    return CommandFailed(self, Printable(AbsoluteHostPath(hostName)) + " is a folder, not a zip archive");
  if (dynamic_cast<const EIncompleteZip*>(&e) && !remote::IsSftpUrl(hostName) && !LooksLikeZipStart(hostName)) {
    return CommandFailed(self, Printable(hostName) + ": not a zip archive");
  }
  return ReportError(self, e);
}

// Reads the directory of an open archive; the exit status when it cannot be read, after the
// error has been reported.
std::optional<int> ReadDirectory(TZipReader& zip, const TCommand& self, const std::string& hostName) {
  try {
    // Exceptions end here and turn into an exit status, so callers just return the value when
    // there is one. An empty result means the entries can be used.
    zip.ReadZip();
  } catch (const std::exception& e) {
    return ReportReadError(self, hostName, e);
  }
  return std::nullopt;
}


// The targets of the link entries, by index ("" for every other entry), read before a line
// is printed: reading one may open another block of the set, and a block that is missing
// ends the listing with the error alone.
std::vector<std::string> ReadLinkTargets(TZipReader& zip) {
  std::vector<std::string> targets(static_cast<size_t>(zip.Count()));
  for (int32_t i = 0; i < zip.Count(); ++i)
    if (zip.Entry(i).IsSymLink()) targets[static_cast<size_t>(i)] = zip.LinkTarget(i);
  return targets;
}

// kolvane-cli list --json: the archive and one object per entry, names as stored ('/').
void PrintListJson(TZipReader& zip, const std::string& archive, const std::vector<std::string>& links) {
  std::string out = "{\"archive\": " + JsonString(archive) + ", \"entries\": [";
  uint64_t total = 0, packed = 0;
  for (int32_t i = 0; i < zip.Count(); ++i) {
    const TZipHeaderInfo& e = zip.Entry(i);
    const uint32_t dt = e.LastModFileDateTime;
    const auto size = static_cast<uint64_t>(e.UncompressedSize);
    const auto csize = static_cast<uint64_t>(e.CompressedSize);
    total += size;
    packed += csize;
    const std::string name = MemoryNameToArchive(e.FullName());
    char when[32], crc[16];
    std::snprintf(when, sizeof when, "%04u-%02u-%02uT%02u:%02u:%02u", 1980 + (dt >> 25), (dt >> 21) & 15,
                  (dt >> 16) & 31, (dt >> 11) & 31, (dt >> 5) & 63, (dt & 31) * 2);
    std::snprintf(crc, sizeof crc, "%08" PRIx32, e.CRC32);
    out += std::string(i ? ", " : "") + "{\"name\": " + JsonString(name) + ", \"size\": " + std::to_string(size) +
           ", \"compressed_size\": " + std::to_string(csize) + ", \"method\": " +
           JsonString(MethodNameOf(e)) + ", \"modified\": " + JsonString(when) + ", \"crc32\": " + JsonString(crc) +
           ", \"encrypted\": " + (e.IsEncrypted() || e.IsAesEncrypted() ? "true" : "false") +
           (e.IsSymLink() ? ", \"link\": " + JsonString(links[static_cast<size_t>(i)]) : std::string()) + "}";
  }
  out += "], \"files\": " + std::to_string(zip.Count()) + ", \"size\": " + std::to_string(total) +
         ", \"compressed_size\": " + std::to_string(packed) + "}\n";
  std::fputs(out.c_str(), stdout);
}

}  // namespace

int CmdList(const std::vector<std::string>& args, const TCommand& self) {
  TOptions opt;
  std::string err = ParseOptions(args, "P", opt);
  if (!err.empty()) return UsageError(self, err);
  TZipReader zip;
  std::string win;
  if (!OpenArchive(zip, self, opt.Archive, win)) return kExitError;
  TCliSession session(zip, win);
  if (const auto failed = ReadDirectory(zip, self, opt.Archive)) return *failed;
  std::vector<std::string> links;
  try {
    links = ReadLinkTargets(zip);
  } catch (const std::exception& e) {
    return ReportReadError(self, opt.Archive, e);
  }
  if (Output().Json) {
    PrintListJson(zip, HostName(win), links);
    return kExitOK;
  }
  std::printf("%12s %12s  %-10s  %-10s %-5s  %-8s  %s\n", "Length", "Size", "Method", "Date", "Time", "CRC-32",
              "Name");
  std::printf("------------ ------------  ----------  ---------- -----  --------  ----\n");
  uint64_t total = 0, packed = 0;
  for (int32_t i = 0; i < zip.Count(); ++i) {
    const TZipHeaderInfo& e = zip.Entry(i);
    uint32_t dt = e.LastModFileDateTime;
    const auto size = static_cast<uint64_t>(e.UncompressedSize);
    const auto csize = static_cast<uint64_t>(e.CompressedSize);
    total += size;
    packed += csize;
    std::string name = ShownName(e.FullName());
    if (e.IsSymLink()) name += " -> " + Printable(links[static_cast<size_t>(i)]);
    std::printf("%12" PRIu64 " %12" PRIu64 "  %-10s  %04u-%02u-%02u %02u:%02u  %08" PRIx32 "  %s\n", size, csize,
                MethodColumn(e).c_str(), 1980 + (dt >> 25), (dt >> 21) & 15, (dt >> 16) & 31, (dt >> 11) & 31,
                (dt >> 5) & 63, e.CRC32, name.c_str());
  }
  std::printf("------------ ------------                                          ----\n");
  std::printf("%12" PRIu64 " %12" PRIu64 "                                          %d file(s)\n", total, packed,
              zip.Count());
  return kExitOK;
}

int CmdTest(const std::vector<std::string>& args, const TCommand& self) {
  TOptions opt;
  std::string err = ParseOptions(args, "P", opt);
  if (!err.empty()) return UsageError(self, err);
  TZipReader zip;
  std::string win;
  if (!OpenArchive(zip, self, opt.Archive, win)) return kExitError;
  TCliSession session(zip, win);
  if (!SetPassword(zip, opt, self)) return kExitError;
  Report().Archive = HostName(win);
  int failed = 0;
  try {
    if (const auto unreadable = ReadDirectory(zip, self, opt.Archive)) return *unreadable;
    int64_t total = 0;
    // The total has to be known before the first entry, as each percentage is taken of the whole
    // archive and not of one entry.
    for (int32_t i = 0; i < zip.Count(); ++i) total += zip.UnCompressedSize(i);
    // One archive open for all the entries; a spanned set is reopened disk by disk as before.
    if (zip.EndCentralRecord().ThisDisk == 0) zip.KeepZipOpen = true;
    session.Progress.Start(total);
    int64_t done = 0;
    int64_t entrySize = 0;
    // The handler holds references to locals of this try block, so the entries must be tested
    // inside it. With total 1000, done 400 and an entry of 200 at 50 percent it shows (400 + 100)
    // * 100 / 1000 = 50. The test for zero avoids a division by zero when all entries are empty.
    zip.OnFilePercentDone = [&](TObject*, int32_t Percent) {
      if (total > 0) session.Progress.Show(static_cast<int>((done + entrySize * Percent / 100) * 100 / total));
    };
    for (int32_t i = 0; i < zip.Count(); ++i) {
      entrySize = zip.UnCompressedSize(i);
      // A bad entry does not stop the run; the rest are still tested and the count decides the
      // exit status.
      if (!zip.FileIsOK(i)) {
        session.Progress.Clear();
        PrintFailed(zip, ShownName(zip.FullName(i)), "bad data or CRC");
        ++failed;
      } else {
        Detail("    testing: %-40s OK", ShownName(zip.FullName(i)).c_str());
      }
      // Failed entries count as done too, otherwise the display would lag behind for the rest of
      // the run.
      done += entrySize;
    }
    Report().Count = zip.Count();
    session.Progress.Clear();
  } catch (const std::exception& e) {
    session.Progress.Clear();
    // The directory has been read by now, or ReadDirectory has already reported why not, so the
    // "not a zip archive" check is not needed here.
    return ReportError(self, e);
  }
  if (failed == 0)
    Info("All files check OK.");
  else if (!Output().Json)
    std::puts("Test complete,  integrity test failed.");
  return failed == 0 ? kExitOK : kExitEntryFailed;
}

int CmdUnzip(const std::vector<std::string>& args, const TCommand& self) {
  TOptions opt;
  std::string err = ParseOptions(args, "dPjon", opt);
  if (!err.empty()) return UsageError(self, err);
  TZipReader zip;
  std::string win;
  if (!OpenArchive(zip, self, opt.Archive, win)) return kExitError;
  TCliSession session(zip, win);

  auto dest = HostToWindows(opt.Folder ? *opt.Folder : std::filesystem::current_path().string());
  if (!dest) {
    std::fprintf(stderr, "kolvane-cli %s: %s is not on a mapped drive\n", self.Name,
                 Printable(opt.Folder ? *opt.Folder : std::filesystem::current_path().string()).c_str());
    return kExitError;
  }
  zip.SetDestDir(*dest);
  zip.RecreateDirs = !opt.JunkPaths;
  zip.OverwriteMode = opt.Overwrite ? Always : opt.NeverOverwrite ? Never : Prompt;
  if (!SetPassword(zip, opt, self)) return kExitError;
  zip.DoAll = opt.Patterns.empty();
  std::vector<std::string> lines;
  for (const std::string& p : opt.Patterns) lines.push_back(EntryPattern(p));
  zip.SetFilesList(lines);

  int failed = 0;
  zip.OnPromptForOverwrite = [&](TObject*, bool& OverWriteIt, int32_t, std::string& FName) {
    OverWriteIt = false;
    if (!session.Interactive()) return;
    session.Progress.Clear();
    ApplyOverwriteAnswer(zip, AskOverwrite(HostName(FName)), OverWriteIt);
  };
  zip.OnSkippingFile = [&](TObject*, TSkipReason Reason, const std::string& FName, int32_t) {
    if (Reason != SkipBadPassword) return;
    session.Progress.Clear();
    PrintFailed(zip, ShownName(FName), "wrong password");
    ++failed;
  };
  zip.OnBadCRC = [&](TObject*, int32_t, int32_t, int32_t FileIndex) {
    session.Progress.Clear();
    PrintFailed(zip, ShownName(zip.FullName(FileIndex)), "bad CRC");
    ++failed;
  };
  zip.OnEntryFailed = [&](TObject*, int32_t, const std::string& FName, const std::string& Reason) {
    session.Progress.Clear();
    EntryNotWritten(self.Name, FName, Reason);
    ++failed;
  };
  zip.OnEndUnZip = [&](TObject*, int32_t, const std::string& FName) {
    if (!Output().Verbose) return;
    session.Progress.Clear();
    Detail("  inflating: %s", HostName(FName).c_str());
  };
  zip.OnStartUnZipInfo = [&](TObject*, int32_t, int64_t TotalBytes, bool&) { session.Progress.Start(TotalBytes); };
  zip.OnTotalPercentDone = [&](TObject*, int32_t Percent) { session.Progress.Show(Percent); };

  int32_t count = 0;
  try {
    count = zip.UnZip();
    session.Progress.Clear();
  } catch (const std::exception& e) {
    session.Progress.Clear();
    return ReportReadError(self, opt.Archive, e);
  }
  Info("%d file(s) unzipped.", count);
  // A pattern that matches no entry is an error of the run, named, as Info-ZIP treats it:
  // the user asked for files that are not there.
  const std::vector<std::string> unmatched = zip.UnmatchedLines();
  for (const std::string& line : unmatched) {
    const auto typed = std::find(lines.begin(), lines.end(), line);
    const std::string& shown = typed == lines.end() ? line : opt.Patterns[static_cast<size_t>(typed - lines.begin())];
    std::fprintf(stderr, "kolvane-cli %s: no entry matches %s\n", self.Name, Printable(shown).c_str());
    Report().LeftOut.push_back({shown, "no entry matches"});
  }
  return failed == 0 && unmatched.empty() ? kExitOK : kExitEntryFailed;
}

}  // namespace kolvane::cli
