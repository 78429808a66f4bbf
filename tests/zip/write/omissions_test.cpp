// Every file Zip was asked for and did not store is told through OnFileLeftOut with its
// reason: missing or vanished, not a file, unreadable part-way (a real EIO), changed while
// read, a duplicate name, a veto, an exclusion, a missing pattern folder, a
// linked folder. Nothing of a left-out file stays in the archive, and an update keeps the
// old entry of a newer file that could not be stored.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "platform/files.h"
#include "platform/paths.h"
#include "zip/write/writer_support.h"
#include "zip/write/zip_writer.h"

namespace kolvane {
namespace {

using testing::RandomBytes;
using testing::TextBytes;

// The writer with its read hook open to the tests.
class THookedWriter : public TZipWriter {
 public:
  using TZipWriter::AfterReadForTests;
  using TZipWriter::MaxEntriesForTests;
};

class OmissionsTest : public testing::WriterTest {
 protected:
  // Each left-out file with its reason and detail, in the order they were told.
  struct TLeft {
    std::string Name;
    TLeftOutReason Reason;
    std::string Detail;
    bool operator==(const TLeft&) const = default;
  };
  std::vector<TLeft> left;
  void Listen(TZipWriter& w) {
    w.OnFileLeftOut = [this](TObject*, const std::string& f, TLeftOutReason r, const std::string& d) {
      left.push_back({f, r, d});
    };
  }
  // A drive onto this process's /proc folder: reading its "mem" from the start fails with
  // EIO, a real read error of a file that opens fine and claims 0 bytes.
  void MapProcDrive() {
    platform::DriveInfo d;
    d.Letter = 'P';
    d.HostPath = "/proc/self";
    d.Type = platform::DriveType::Fixed;
    platform::SetDrive(d);
  }
};

TEST_F(OmissionsTest, EveryLeftOutFileIsToldWithItsReason) {
  MakeFile("C/d/good.txt", TextBytes(5000));
  MakeFile("C/d/dup/good.txt", "same stored name");
  MakeFile("C/d/veto.txt", "vetoed");
  MakeFile("C/d/skip.tmp", "excluded");
  MakeFile("C/d/vanish.txt", "removed while the run is on");
  MakeFile("C/tree/x.txt", "in the tree");
  MakeFile("C/elsewhere/y.txt", "behind a link");
  ASSERT_EQ(::mkfifo(HostPath("C/d/pipe").c_str(), 0644), 0);
  std::filesystem::create_directory_symlink(HostPath("C/elsewhere"), HostPath("C/tree/linked"));
  MapProcDrive();

  TZipWriter w;
  Listen(w);
  w.SetZipName("C:\\t.zip");
  w.FollowLinks = true;  // a linked folder is then neither walked nor stored as a link
  w.ExcludeList() = {"*.tmp"};
  w.OnStartZip = [](TObject*, const std::string& f, TZipHeaderInfo&, bool& skip) {
    skip = platform::ExtractFileName(f) == "veto.txt";
  };
  // The file after good.txt goes away once good.txt is written.
  w.OnEndZip = [this](TObject*, const std::string& f, int32_t, int32_t, int32_t) {
    if (f == "C:\\d\\good.txt") std::filesystem::remove(HostPath("C/d/vanish.txt"));
  };
  w.FilesList() = {"C:\\d\\good.txt", "C:\\d\\vanish.txt", "C:\\d\\dup\\good.txt", "C:\\d\\veto.txt",
                   "C:\\d\\skip.tmp",  "C:\\d\\nothere.txt", "C:\\d\\pipe",          "P:\\mem",
                   "C:\\gone\\*.txt",    ">C:\\tree\\*.*"};
  EXPECT_EQ(w.Zip(), 2);
  const std::vector<TLeft> want = {
      {"C:\\d\\skip.tmp", loExcluded, ""},
      {"C:\\d\\nothere.txt", loNotFound, ""},
      {"C:\\gone\\*.txt", loNoFolder, ""},
      {"C:\\tree\\linked", loLinkedFolder, ""},
      {"C:\\d\\vanish.txt", loNotFound, ""},
      {"C:\\d\\dup\\good.txt", loDuplicate, ""},
      {"C:\\d\\veto.txt", loVetoed, ""},
      {"C:\\d\\pipe", loNotAFile, ""},
      {"P:\\mem", loReadError, "read error (input/output error)"},
  };
  EXPECT_EQ(left.size(), want.size());
  for (size_t i = 0; i < want.size() && i < left.size(); ++i) {
    EXPECT_EQ(left[i].Name, want[i].Name) << i;
    EXPECT_EQ(left[i].Reason, want[i].Reason) << want[i].Name;
    EXPECT_EQ(left[i].Detail, want[i].Detail) << want[i].Name;
  }
  // Only the two good files are stored: no empty entry stands for the file that failed.
  EXPECT_EQ(Names("C/t.zip"), (std::vector<std::string>{"good.txt", "x.txt"}));
  ExpectPeersAccept("C/t.zip");
}

TEST_F(OmissionsTest, AFileNamedTwiceIsNoOmission) {
  // Listed, and matched by a pattern as well: it is in the archive once, and nothing is told,
  // in a new archive and in an update that keeps its entry.
  MakeFile("C/d/a.txt", "alpha");
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run == 0 ? "new" : "update");
    left.clear();
    TZipWriter w;
    Listen(w);
    w.SetZipName("C:\\t.zip");
    w.SetStorePaths(true);
    w.FilesList() = {"C:\\d\\a.txt", "C:\\d\\*.txt"};
    EXPECT_EQ(w.Zip(), run == 0 ? 1 : 0);
    EXPECT_TRUE(left.empty()) << left[0].Name;
    EXPECT_EQ(Names("C/t.zip"), std::vector<std::string>{"d/a.txt"});
  }
}

TEST_F(OmissionsTest, ReasonsReadAsAUserWouldSayThem) {
  EXPECT_EQ(LeftOutText(loReadError, "read error (input/output error)"),
            "reading it failed: read error (input/output error)");
  EXPECT_EQ(LeftOutText(loCannotOpen, "permission denied"), "cannot be read: permission denied");
  EXPECT_EQ(LeftOutText(loChanged, ""), "it changed while it was read (twice); nothing of it was stored");
  EXPECT_EQ(LeftOutText(loVetoed, "hidden file"), "hidden file");
}

TEST_F(OmissionsTest, AFileThatChangesWhileReadIsReadAgainOrLeftOut) {
  // Larger than any read buffer, so the file is changed while most of it is still unread.
  struct TRow {
    const char* what;
    int changes;  // how many reads of the file see a change
    bool update;
    bool blocks;
    bool password;
  } rows[] = {
      {"changed once: the second reading is stored", 1, false, false, false},
      {"changed once, encrypted", 1, false, false, true},
      {"changed at every reading: left out", 9, false, false, false},
      {"changed at every reading, blocks", 9, false, true, false},
      {"changed at every reading, encrypted", 9, false, false, true},
      {"changed at every reading in an update: the old entry stays", 9, true, false, false},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.what);
    left.clear();
    std::filesystem::remove(HostPath("C/t.zip"));
    MakeFile("C/d/a.bin", "old a");
    MakeFile("C/d/b.txt", TextBytes(3000));
    const std::string pw = row.password ? "pw" : "";
    std::string before;
    if (row.update) {
      TZipWriter first;
      first.SetZipName("C:\\t.zip");
      first.FilesList() = {"C:\\d\\a.bin", "C:\\d\\b.txt"};
      ASSERT_EQ(first.Zip(), 2);
      before = ReadHostFile("C/t.zip");
    }
    MakeFile("C/d/a.bin", RandomBytes(300000, 7), kTime1002);
    THookedWriter w;
    Listen(w);
    w.SetZipName("C:\\t.zip");
    w.CompressThreads = 1;  // read here, where the hook can change the file under the reader
    w.Password = pw;
    if (row.blocks) w.MultiZipInfo().MultiMode = mmBlocks;
    int changes = 0;
    int64_t lastRead = 0;
    w.AfterReadForTests = [&](const std::string& f, int64_t read) {
      // The first piece of each reading of a.bin rewrites its tail.
      const bool fresh = lastRead == 0 || read < lastRead;
      lastRead = read;
      if (f != "C:\\d\\a.bin" || !fresh || changes >= row.changes) return;
      ++changes;
      std::fstream out(HostPath("C/d/a.bin"), std::ios::in | std::ios::out | std::ios::binary);
      out.seekp(-1000, std::ios::end);
      const std::string tail = RandomBytes(1000, 100 + static_cast<unsigned>(changes));
      out.write(tail.data(), static_cast<std::streamsize>(tail.size()));
    };
    w.FilesList() = row.update ? std::vector<std::string>{"C:\\d\\a.bin"}
                               : std::vector<std::string>{"C:\\d\\a.bin", "C:\\d\\b.txt"};
    const int32_t count = w.Zip();
    ExpectPeersAccept("C/t.zip", pw);
    if (row.changes == 1) {
      EXPECT_EQ(changes, 1);
      EXPECT_EQ(count, 2);
      EXPECT_TRUE(left.empty());
      // The entry holds the file as it stands after the change (its time is the change's,
      // so only the bytes are compared).
      const std::string p = pw.empty() ? "" : " -P " + pw;
      EXPECT_EQ(testing::CaptureCommand("unzip -p" + p + " " + Q("C/t.zip") + " a.bin"), ReadHostFile("C/d/a.bin"));
      continue;
    }
    EXPECT_EQ(changes, 2);  // read twice, then given up
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0], (TLeft{"C:\\d\\a.bin", loChanged, ""}));
    if (row.update) {
      EXPECT_EQ(count, 0);
      EXPECT_EQ(ReadHostFile("C/t.zip"), before);  // the old entry, byte for byte
    } else {
      EXPECT_EQ(count, 1);
      EXPECT_EQ(Names("C/t.zip"), std::vector<std::string>{"b.txt"});
      EXPECT_LT(std::filesystem::file_size(HostPath("C/t.zip")), 4000u);
    }
  }
  EXPECT_EQ(TempFilesIn("C"), 0u);
}

TEST_F(OmissionsTest, AReadErrorInAnUpdateKeepsTheOldEntry) {
  // The archive already holds "mem" (from a plain file); the newer one on P: fails to read.
  MakeFile("C/p/mem", "the copy in the archive");
  TZipWriter first;
  first.SetZipName("C:\\t.zip");
  first.FilesList() = {"C:\\p\\mem"};
  ASSERT_EQ(first.Zip(), 1);
  const std::string before = ReadHostFile("C/t.zip");
  MapProcDrive();
  TZipWriter w;
  Listen(w);
  w.SetZipName("C:\\t.zip");
  w.ZipAction = zaReplace;
  w.FilesList() = {"P:\\mem"};
  EXPECT_EQ(w.Zip(), 0);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].Reason, loReadError);
  EXPECT_EQ(ReadHostFile("C/t.zip"), before);
}

TEST_F(OmissionsTest, NothingToDoWritesNoArchiveWhenAsked) {
  MakeFile("C/d/pipe-neighbour.txt", "x");
  ASSERT_EQ(::mkfifo(HostPath("C/d/pipe").c_str(), 0644), 0);
  struct TRow {
    const char* what;
    std::vector<std::string> files;
  } rows[] = {
      {"every name missing", {"C:\\d\\none.txt", "C:\\d\\*.none"}},
      {"the only file cannot be read", {"C:\\d\\pipe"}},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.what);
    TZipWriter w;
    w.SetZipName("C:\\t.zip");
    w.RefuseNothingToDo = true;
    w.FilesList() = row.files;
    EXPECT_THROW(w.Zip(), EZipRefused);
    EXPECT_FALSE(HostExists("C/t.zip"));
  }
  // Without the setting an empty list still makes the 22-byte archive.
  TZipWriter plain;
  plain.SetZipName("C:\\t.zip");
  plain.FilesList() = {"C:\\d\\none.txt"};
  EXPECT_EQ(plain.Zip(), 0);
  EXPECT_EQ(std::filesystem::file_size(HostPath("C/t.zip")), 22u);
  // An existing archive with nothing to add is left as it was.
  TZipWriter again;
  again.SetZipName("C:\\t.zip");
  again.RefuseNothingToDo = true;
  again.FilesList() = {"C:\\d\\none.txt"};
  EXPECT_THROW(again.Zip(), EZipRefused);
  EXPECT_EQ(std::filesystem::file_size(HostPath("C/t.zip")), 22u);
}

// More files than the archive can hold entries is known before any file is read: the run
// is refused with the directory's message, nothing is compressed, and an old archive stays
// as it was. A file that only replaces an entry the archive holds adds none.
TEST_F(OmissionsTest, AnEntryLimitThatCannotBeMetIsRefusedBeforeAnyFileIsRead) {
  for (int i = 0; i < 5; ++i) MakeFile("C/d/f" + std::to_string(i) + ".txt", TextBytes(3000 + i));
  const std::string refusal =
      "The archive would hold more than 4 entries, more than Kolvane can keep in one archive's directory.";
  struct TRow {
    const char* Label;
    std::vector<std::string> First;   // files of an archive made before (none: no archive)
    std::vector<std::string> Second;  // the files of the run with a limit of 4
    bool Refused;
  } rows[] = {
      {"five files, new archive", {}, {"f0", "f1", "f2", "f3", "f4"}, true},
      {"four files, new archive", {}, {"f0", "f1", "f2", "f3"}, false},
      {"three kept and two new", {"f0", "f1", "f2"}, {"f3", "f4"}, true},
      {"three kept, one new, two replaced", {"f0", "f1", "f2"}, {"f1", "f2", "f3"}, false},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Label);
    std::filesystem::remove(HostPath("C/t.zip"));
    auto names = [](const std::vector<std::string>& files) {
      std::vector<std::string> out;
      for (const std::string& f : files) out.push_back("C:\\d\\" + f + ".txt");
      return out;
    };
    if (!row.First.empty()) {
      TZipWriter first;
      first.SetZipName("C:\\t.zip");
      first.FilesList() = names(row.First);
      ASSERT_EQ(first.Zip(), static_cast<int32_t>(row.First.size()));
    }
    const std::string before = std::filesystem::exists(HostPath("C/t.zip")) ? ReadHostFile("C/t.zip") : "";
    THookedWriter w;
    w.SetZipName("C:\\t.zip");
    w.ZipAction = zaReplace;
    w.MaxEntriesForTests = 4;
    w.FilesList() = names(row.Second);
    int reads = 0;
    w.AfterReadForTests = [&](const std::string&, int64_t) { ++reads; };
    if (row.Refused) {
      try {
        w.Zip();
        ADD_FAILURE() << "not refused";
      } catch (const EZipRefused& e) {
        EXPECT_EQ(std::string(e.what()), refusal);
      }
      EXPECT_EQ(reads, 0);
      EXPECT_EQ(std::filesystem::exists(HostPath("C/t.zip")) ? ReadHostFile("C/t.zip") : "", before);
    } else {
      EXPECT_EQ(w.Zip(), static_cast<int32_t>(row.Second.size()));
      EXPECT_GT(reads, 0);
    }
  }
}

}  // namespace
}  // namespace kolvane
