// kolvane-cli as a process under strace: every file it puts under its final name (an archive,
// a block file, a set file, the history) was synced before the rename or link that names it,
// and the folder was synced after, so a power cut never leaves a name on unwritten data.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <sstream>

// First: its zlib calls must not meet the engine's own deflate names declared later.
#include "zip/read/reader_support.h"

#include "support/cli_fixture.h"

namespace kolvane {
namespace {

namespace fs = std::filesystem;
using testing::CaptureCommand;
using testing::Incompressible;
using testing::RunCommand;
using testing::ShellQuote;

// One name placement the trace shows, with what the rule found around it.
struct TPlacement {
  std::string Target;
  bool SyncedBefore = false;
  bool FolderSyncedAfter = false;
};

bool IsTemporaryName(const std::string& path) {
  const std::string name = fs::path(path).filename().string();
  return name.rfind("kolvane-", 0) == 0 && name.size() > 4 && name.substr(name.size() - 4) == ".tmp";
}

// Reads `strace -f -y` lines of fsync, rename and linkat calls.
std::vector<TPlacement> Placements(const std::string& trace) {
  static const std::regex fsyncRe(R"(^(\d+) +f(?:data)?sync\((\d+)<(.*?)>(\(deleted\))?\) += 0)");
  static const std::regex renameRe(R"re(^(\d+) +rename(?:at2?)?\(.*"([^"]+)", .*"([^"]+)".*\) += 0)re");
  static const std::regex linkRe(R"re(^(\d+) +linkat\(.*"/proc/self/fd/(\d+)", [^,]+, "([^"]+)".*\) += 0)re");
  std::vector<TPlacement> out;
  // Per process: the paths synced so far (a deleted file as "fd N"), and the folders synced.
  std::map<std::string, std::vector<std::string>> synced;
  std::istringstream in(trace);
  std::string line;
  std::smatch m;
  while (std::getline(in, line)) {
    if (std::regex_search(line, m, fsyncRe)) {
      std::string path = m[3];
      const bool deleted = m[4].matched;
      synced[m[1]].push_back(deleted ? "fd " + m[2].str() : path);
      for (TPlacement& p : out)
        if (!p.FolderSyncedAfter && fs::path(p.Target).parent_path().string() == path) p.FolderSyncedAfter = true;
      continue;
    }
    std::string pid, source, target;
    if (std::regex_search(line, m, renameRe)) {
      pid = m[1], source = m[2], target = m[3];
    } else if (std::regex_search(line, m, linkRe)) {
      pid = m[1], source = "fd " + m[2].str(), target = m[3];
    } else {
      continue;
    }
    if (IsTemporaryName(target)) continue;
    const auto& seen = synced[pid];
    out.push_back({target, std::find(seen.begin(), seen.end(), source) != seen.end(), false});
  }
  return out;
}

class CliDurableTest : public testing::Sandbox {
 protected:
  void SetUp() override {
    Sandbox::SetUp();
    if (RunCommand("strace -V") != 0) GTEST_SKIP() << "strace is not installed";
    fs::create_directories(HostPath("C/Backups"));
    WriteHostFile("C/Data/a.txt", "first\n");
    WriteHostFile("C/Data/r.bin", Incompressible(150000));
  }
  // The placements of one kolvane-cli run.
  std::vector<TPlacement> Traced(const std::string& args) {
    const std::string trace = HostPath("trace.txt");
    // LeakSanitizer cannot run under ptrace: a sanitized build checks leaks in the other tests.
    const int status = testing::RunCli(args, Root,
                                       {.Folder = HostPath("C"),
                                        .Environment = "ASAN_OPTIONS=detect_leaks=0 strace -f -y -qq -e "
                                                       "trace=fsync,fdatasync,rename,renameat,renameat2,linkat -o " +
                                                       ShellQuote(trace)})
                           .Status;
    EXPECT_EQ(status, 0) << args;
    return Placements(ReadHostFile("trace.txt"));
  }
};

TEST_F(CliDurableTest, EveryNamedFileWasSyncedFirstAndItsFolderAfter) {
  struct Case {
    const char* Args;
    std::vector<std::string> MustPlace;  // final names (below the sandbox's C/) the run must write
  };
  const Case cases[] = {
      {"zip Backups/t.zip Data/a.txt", {"Backups/t.zip"}},
      {"zip Backups/t.zip Data/r.bin", {}},  // an update: however it is written, the rule holds
      {"zip Backups/b.zip --blocks 60k Data/r.bin Data/a.txt", {"Backups/b.001", "Backups/b.002"}},
      {"set new Durable --to Backups Data/a.txt", {"Kolvane/Durable.bus"}},
      {"backup Durable", {"Kolvane/backup.mru"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Args);
    const std::vector<TPlacement> placed = Traced(c.Args);
    for (const std::string& want : c.MustPlace) {
      const std::string host = HostPath("C/" + want);
      EXPECT_TRUE(std::any_of(placed.begin(), placed.end(), [&](const TPlacement& p) { return p.Target == host; }))
          << want << " was not put in place by a rename or link";
    }
    for (const TPlacement& p : placed) {
      EXPECT_TRUE(p.SyncedBefore) << p.Target << " was named before its data was synced";
      EXPECT_TRUE(p.FolderSyncedAfter) << p.Target << "'s folder was not synced after";
    }
  }
}

}  // namespace
}  // namespace kolvane
