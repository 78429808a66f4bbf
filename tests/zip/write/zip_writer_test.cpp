// TZipWriter: new archives at every level, the stored-path rule, passwords, comments,
// update/replace/freshen, gathering (patterns, exclusions, filters), and what a failure
// leaves behind. Every archive written here is checked with Info-ZIP and Python.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/files.h"
#include "platform/paths.h"
#include "format/zip_format.h"
#include "zip/write/writer_support.h"
#include "zip/write/zip_writer.h"

namespace kolvane {
namespace {

using testing::RandomBytes;
using testing::TextBytes;
using testing::ZipFixture;

class ZipWriterTest : public testing::WriterTest {
 protected:
  void MakeTree() {
    MakeFile("C/src/a.txt", TextBytes(20000));
    MakeFile("C/src/b.bin", RandomBytes(50000, 1));
    MakeFile("C/src/empty.txt", "");
    MakeFile("C/src/sub/c.txt", TextBytes(3000), kTime1002);
    MakeFile("C/src/sub/deep/d.dat", RandomBytes(1000, 2));
  }
  std::map<std::string, std::string> TreeNames() const {
    return {{"a.txt", "C/src/a.txt"},
            {"b.bin", "C/src/b.bin"},
            {"empty.txt", "C/src/empty.txt"},
            {"sub/c.txt", "C/src/sub/c.txt"},
            {"sub/deep/d.dat", "C/src/sub/deep/d.dat"}};
  }
  // A writer storing names relative to C:\src\ and taking the whole tree.
  void SetUpTree(TZipWriter& w, const std::string& zip = "C:\\t.zip") {
    w.SetZipName(zip);
    w.SetRootDir("C:\\src\\");
    w.SetRelativePaths(true);
    w.FilesList() = {"C:\\src\\*.*"};
  }
};

TEST_F(ZipWriterTest, EveryLevelWritesAnArchiveThePeersAndOurReaderAccept) {
  MakeTree();
  for (int level = 0; level <= 9; ++level) {
    SCOPED_TRACE("level " + std::to_string(level));
    std::filesystem::remove(HostPath("C/t.zip"));
    TZipWriter w;
    SetUpTree(w);
    w.PackLevel = level;
    EXPECT_EQ(w.Zip(), 5);
    ExpectPeersAccept("C/t.zip");
    ExpectUnzipGives("C/t.zip", TreeNames());

    ZipFixture z;
    ASSERT_TRUE(z.Open(HostPath("C/t.zip"))) << z.Error;
    for (auto& e : z.Entries()) {
      uint16_t levelFlags = e.Flags & zipfmt::kFlagDeflateSuperFast;
      if (level == 0 || e.Method == zipfmt::kMethodStored) {
        EXPECT_EQ(e.CompressedSize, e.UncompressedSize) << e.Name;
      } else {
        EXPECT_EQ(e.Method, zipfmt::kMethodDeflated);
        EXPECT_EQ(levelFlags, level <= 2 ? zipfmt::kFlagDeflateFast
                              : level >= 8 ? zipfmt::kFlagDeflateMax
                                           : 0)
            << e.Name;
      }
      if (level == 0) {
        EXPECT_EQ(e.Method, zipfmt::kMethodStored);
      }
    }
    // The component holds the new directory at once, and reads it back from the file too.
    EXPECT_EQ(w.Count(), 5);
    TZipReader r;
    r.SetZipName("C:\\t.zip");
    r.ReadZip();
    ASSERT_EQ(r.Count(), 5);
    std::vector<uint8_t> buf;
    EXPECT_EQ(r.UnZipToBuffer(buf, "sub\\c.txt"), 1);
    EXPECT_EQ(std::string(buf.begin(), buf.end()), ReadHostFile("C/src/sub/c.txt"));
  }
}

TEST_F(ZipWriterTest, HeaderValuesOfWrittenEntries) {
  MakeFile("C/src/a.txt", TextBytes(5000));
  MakeFile("C/src/empty.txt", "");
  TZipWriter w;
  w.SetZipName("C:\\t.zip");
  w.FilesList() = {"C:\\src\\a.txt", "C:\\src\\empty.txt"};
  w.PackLevel = 0;
  ASSERT_EQ(w.Zip(), 2);
  for (int i = 0; i < w.Count(); ++i) {
    const TZipHeaderInfo& e = w.Entry(i);
    EXPECT_EQ(e.VersionMadeBy, 0x0314);  // Unix, 2.0
    EXPECT_EQ(e.VersionNeededToExtract, 20);
    EXPECT_EQ(e.CompressionMethod, 0);
    EXPECT_EQ(e.InternalFileAttributes, 0);
    EXPECT_EQ(e.CompressedSize, e.UncompressedSize);
    // The extended timestamp and the change record, and nothing else (no Zip64 below 4 GiB).
    EXPECT_EQ(e.ExtraFieldLength, 9 + 50);
    EXPECT_TRUE(FindChangeRecord(e.CentralExtra).has_value());
    EXPECT_EQ(e.ModTimeUtc(), platform::DosDateTimeToUnix(kTime1000));
    EXPECT_EQ(e.UnixMode() & zipfmt::kUnixTypeMask, zipfmt::kUnixTypeFile);
    EXPECT_EQ(e.ExternalFileAttributes & zipfmt::kExternalDosMask, static_cast<uint32_t>(platform::faArchive));
    EXPECT_EQ(e.LastModFileDateTime, kTime1000);
    EXPECT_EQ(e.Directory(), "");  // StorePaths off: bare names
  }
  EXPECT_EQ(w.Entry(0).CRC32, testing::ZlibCrc(ReadHostFile("C/src/a.txt")));

  // Deflating: an empty file becomes stored, text is classified as text.
  std::filesystem::remove(HostPath("C/t.zip"));
  TZipWriter d;
  d.SetZipName("C:\\t.zip");
  d.FilesList() = {"C:\\src\\a.txt", "C:\\src\\empty.txt"};
  ASSERT_EQ(d.Zip(), 2);
  EXPECT_EQ(d.Entry(0).CompressionMethod, 8);
  EXPECT_EQ(d.Entry(0).InternalFileAttributes, 1);
  EXPECT_LT(d.Entry(0).CompressedSize, 5000);
  EXPECT_EQ(d.Entry(1).CompressionMethod, 0);
  EXPECT_EQ(d.Entry(1).CompressedSize, 0);
  EXPECT_EQ(d.Entry(1).InternalFileAttributes, 1);
  ExpectPeersAccept("C/t.zip");
}

TEST_F(ZipWriterTest, StoredPathRule) {
  MakeFile("C/Data/Report.doc", "report");
  MakeFile("C/Other/x.txt", "x");
  MapDrive('D', "C/Mnt/D", platform::DriveType::Fixed);
  MakeFile("C/Mnt/D/x.txt", "on D");
  MakeFile("A/x.txt", "on A");
  struct TRow {
    bool storePaths, storeVolumes, relativePaths;
    std::string rootDir, file, stored;
  } rows[] = {
      {false, false, false, "", "C:\\Data\\Report.doc", "Report.doc"},
      {true, false, false, "", "C:\\Data\\Report.doc", "Data/Report.doc"},
      // With volumes the name is the path below C:'s root, with no drive letter.
      {true, true, false, "", "C:\\Data\\Report.doc", "Data/Report.doc"},
      // Another drive: its folder below C:'s root, or its letter when it lies outside it.
      {true, true, false, "", "D:\\x.txt", "Mnt/D/x.txt"},
      {true, true, false, "", "A:\\x.txt", "A:/x.txt"},
      {true, false, true, "C:\\Data\\", "C:\\Data\\Report.doc", "Report.doc"},
      {true, false, true, "c:\\data\\", "C:\\Data\\Report.doc", "Report.doc"},
      {true, false, true, "C:\\", "C:\\Data\\Report.doc", "Data/Report.doc"},
      // Outside RootDir the whole folder stays, but without a drive unless volumes are asked for.
      {true, false, true, "C:\\Data\\", "C:\\Other\\x.txt", "Other/x.txt"},
      {true, true, true, "C:\\Data\\", "C:\\Other\\x.txt", "Other/x.txt"},
      // A name without a folder part gets RootDir in front.
      {true, false, true, "C:\\Data\\", "Report.doc", "Report.doc"},
      {true, false, false, "C:\\Data\\", "Report.doc", "Data/Report.doc"},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.file + " -> " + row.stored);
    std::filesystem::remove(HostPath("C/t.zip"));
    TZipWriter w;
    w.SetZipName("C:\\t.zip");
    w.SetStorePaths(row.storePaths);
    w.SetStoreVolumes(row.storeVolumes);
    w.SetRelativePaths(row.relativePaths);
    w.SetRootDir(row.rootDir);
    w.FilesList() = {row.file};
    ASSERT_EQ(w.Zip(), 1);
    EXPECT_EQ(Names("C/t.zip"), std::vector<std::string>{row.stored});
  }
}

TEST_F(ZipWriterTest, SetterRules) {
  TZipWriter w;
  w.SetStoreVolumes(true);
  EXPECT_TRUE(w.StorePaths());
  w.SetStorePaths(false);
  EXPECT_FALSE(w.StoreVolumes());
  w.SetRelativePaths(true);
  EXPECT_TRUE(w.StorePaths());
  EXPECT_TRUE(w.Recurse);
  w.SetStorePaths(false);
  EXPECT_FALSE(w.RelativePaths());

  TMultiZipInfo info;
  info.BlockSize = 2000;
  info.MultiMode = mmBlocks;
  w.SetMultiZipInfo(info);
  info.BlockSize = 1;
  EXPECT_EQ(w.MultiZipInfo().BlockSize, 2000);
  EXPECT_EQ(w.MultiMode(), mmBlocks);  // the reader's view is the writer's setting
  TZipHeaderInfo notInfo;
  EXPECT_THROW(w.MultiZipInfo().Assign(notInfo), EConvertError);
}

TEST_F(ZipWriterTest, PasswordEntriesDecryptWithThePeersAndDifferEachTime) {
  MakeTree();
  TZipWriter plain;
  SetUpTree(plain, "C:\\plain.zip");
  ASSERT_EQ(plain.Zip(), 5);
  ZipFixture p;
  ASSERT_TRUE(p.Open(HostPath("C/plain.zip")));
  std::string first;
  for (int run = 0; run < 2; ++run) {
    std::filesystem::remove(HostPath("C/t.zip"));
    TZipWriter w;
    SetUpTree(w);
    w.Password = "s3cret pass";
    ASSERT_EQ(w.Zip(), 5);
    ExpectPeersAccept("C/t.zip", "s3cret pass");
    ExpectUnzipGives("C/t.zip", TreeNames(), "s3cret pass");
    EXPECT_NE(testing::RunCommand("unzip -tq -P wrong " + Q("C/t.zip")), 0);
    ZipFixture z;
    ASSERT_TRUE(z.Open(HostPath("C/t.zip")));
    const testing::TFixtureEntry* a = z.Find("b.bin");
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(a->Flags & zipfmt::kFlagEncrypted);
    EXPECT_EQ(a->Crc32, testing::ZlibCrc(ReadHostFile("C/src/b.bin")));
    // The same deflate data, behind 12 bytes of cipher header.
    EXPECT_EQ(a->CompressedSize, p.Find("b.bin")->CompressedSize + 12u);
    if (run == 0) {
      first = std::string(z.Data(*a).substr(0, 12));
    } else {
      EXPECT_NE(std::string(z.Data(*a).substr(0, 12)), first);  // fresh random header bytes
    }
  }
}

TEST_F(ZipWriterTest, AFileThatChangesWhileEncryptedIsLeftOutAsUnreadable) {
  // An encrypted entry's file is read twice: once for the check byte, once for the data. A
  // file rewritten in between must not leave an entry the right password cannot open.
  const std::string pw = "s3cret pass";
  struct TRow {
    const char* what;
    int level;
    bool update;
    bool blocks;  // the data goes through the entry's temporary file
  } rows[] = {{"new, stored", 0, false, false},
              {"new, deflated", 6, false, false},
              {"new, deflated, blocks", 6, false, true},
              {"update, deflated", 6, true, false}};
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.what);
    std::filesystem::remove(HostPath("C/t.zip"));
    MakeFile("C/d/a.bin", "old a");
    MakeFile("C/d/b.txt", TextBytes(3000));
    std::string before;
    if (row.update) {
      TZipWriter first;
      first.SetZipName("C:\\t.zip");
      first.Password = pw;
      first.FilesList() = {"C:\\d\\a.bin", "C:\\d\\b.txt"};
      ASSERT_EQ(first.Zip(), 2);
      before = ReadHostFile("C/t.zip");
    }
    // Larger than any read buffer, so its tail is still unread when the first progress
    // event of the data pass fires.
    MakeFile("C/d/a.bin", RandomBytes(300000, 7), kTime1002);
    TZipWriter w;
    w.SetZipName("C:\\t.zip");
    w.Password = pw;
    w.PackLevel = row.level;
    w.ZipAction = zaReplace;
    w.CompressThreads = 1;  // the two reads happen here, not in a worker
    if (row.blocks) w.MultiZipInfo().MultiMode = mmBlocks;
    // Changed at every read: the second reading, which a changed file gets, changes too.
    bool changed = false;
    unsigned seed = 8;
    w.OnFilePercentDone = [&](TObject*, int32_t) {
      changed = true;
      std::fstream f(HostPath("C/d/a.bin"), std::ios::in | std::ios::out | std::ios::binary);
      f.seekp(-1000, std::ios::end);
      const std::string tail = RandomBytes(1000, ++seed);
      f.write(tail.data(), static_cast<std::streamsize>(tail.size()));
    };
    std::vector<std::pair<int, std::string>> skipped;
    w.OnSkippingFile = [&](TObject*, TSkipReason r, const std::string& f, int32_t) { skipped.emplace_back(r, f); };
    w.FilesList() = row.update ? std::vector<std::string>{"C:\\d\\a.bin"}
                               : std::vector<std::string>{"C:\\d\\a.bin", "C:\\d\\b.txt"};
    EXPECT_EQ(w.Zip(), row.update ? 0 : 1);
    EXPECT_TRUE(changed);
    EXPECT_EQ(skipped, (std::vector<std::pair<int, std::string>>{{kSkipCannotOpen, "C:\\d\\a.bin"}}));
    ExpectPeersAccept("C/t.zip", pw);
    if (row.update) {
      EXPECT_EQ(Names("C/t.zip"), (std::vector<std::string>{"a.bin", "b.txt"}));
      EXPECT_EQ(ReadHostFile("C/t.zip"), before);  // the old entry, byte for byte
    } else {
      EXPECT_EQ(Names("C/t.zip"), (std::vector<std::string>{"b.txt"}));
      ExpectUnzipGives("C/t.zip", {{"b.txt", "C/d/b.txt"}}, pw);
      // Nothing of the left-out entry stays between the archive's records.
      ZipFixture z;
      ASSERT_TRUE(z.Open(HostPath("C/t.zip"))) << z.Error;
      EXPECT_EQ(z.Entries().size(), 1u);
      EXPECT_LT(std::filesystem::file_size(HostPath("C/t.zip")), 4000u);
      if (row.blocks) {
        EXPECT_FALSE(HostExists("C/t.001"));
      }
    }
  }
  EXPECT_EQ(TempFilesIn("C"), 0u);
}

TEST_F(ZipWriterTest, UpdateReplaceAndFreshen) {
  MakeFile("C/Data/a.txt", "old a");
  MakeFile("C/Data/b.txt", "old b");
  auto zipWith = [&](TZipAction action, std::vector<std::string> files, bool readFirst) {
    TZipWriter w;
    w.SetZipName("C:\\t.zip");
    w.SetStorePaths(true);
    w.SetStoreVolumes(true);
    w.ZipAction = action;
    if (readFirst) w.ReadZip();
    w.FilesList() = files;
    return w.Zip();
  };
  ASSERT_EQ(zipWith(zaUpdate, {"C:\\Data\\a.txt", "C:\\Data\\b.txt"}, false), 2);
  EXPECT_EQ(Names("C/t.zip"), (std::vector<std::string>{"Data/a.txt", "Data/b.txt"}));

  // Same date: update keeps the entry (nothing written), replace writes it again.
  EXPECT_EQ(zipWith(zaUpdate, {"C:\\Data\\a.txt"}, false), 0);
  EXPECT_EQ(zipWith(zaReplace, {"C:\\Data\\a.txt"}, false), 1);

  // A newer a.txt and a new c.txt: update replaces a in its place and adds c.
  MakeFile("C/Data/a.txt", "new a, longer", kTime1002);
  MakeFile("C/Data/c.txt", "c");
  EXPECT_EQ(zipWith(zaUpdate, {"C:\\Data\\a.txt", "C:\\Data\\c.txt"}, false), 2);
  EXPECT_EQ(Names("C/t.zip"), (std::vector<std::string>{"Data/a.txt", "Data/b.txt", "Data/c.txt"}));
  ExpectPeersAccept("C/t.zip");
  ExpectUnzipGives("C/t.zip", {{"Data/a.txt", "C/Data/a.txt"}, {"Data/b.txt", "C/Data/b.txt"},
                               {"Data/c.txt", "C/Data/c.txt"}});

  // Freshen adds nothing new, and only counts entries of a directory already read.
  MakeFile("C/Data/b.txt", "new b", kTime1002);
  MakeFile("C/Data/d.txt", "d");
  EXPECT_EQ(zipWith(zaFreshen, {"C:\\Data\\b.txt", "C:\\Data\\d.txt"}, false), 0);
  EXPECT_EQ(zipWith(zaFreshen, {"C:\\Data\\b.txt", "C:\\Data\\d.txt"}, true), 1);
  EXPECT_EQ(Names("C/t.zip"), (std::vector<std::string>{"Data/a.txt", "Data/b.txt", "Data/c.txt"}));
  ExpectUnzipGives("C/t.zip", {{"Data/a.txt", "C/Data/a.txt"}, {"Data/b.txt", "C/Data/b.txt"},
                               {"Data/c.txt", "C/Data/c.txt"}});
  EXPECT_EQ(TempFilesIn("C"), 0u);
}

TEST_F(ZipWriterTest, ANewerFileThatCannotBeReadKeepsItsOldEntry) {
  // The archived copy goes only when the application vetoes the file; a file that is
  // locked when it should replace its entry leaves the entry as it was.
  struct TRow {
    const char* what;
    TZipAction action;
    bool lock;
    bool veto;
    std::vector<std::string> want;
  } rows[] = {
      {"update, locked", zaUpdate, true, false, {"a.txt", "b.txt"}},
      {"replace, locked", zaReplace, true, false, {"a.txt", "b.txt"}},
      {"update, vetoed", zaUpdate, false, true, {"b.txt"}},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.what);
    std::filesystem::remove(HostPath("C/t.zip"));
    MakeFile("C/d/a.txt", "old a");
    MakeFile("C/d/b.txt", "old b");
    {
      TZipWriter first;
      first.SetZipName("C:\\t.zip");
      first.FilesList() = {"C:\\d\\a.txt", "C:\\d\\b.txt"};
      ASSERT_EQ(first.Zip(), 2);
    }
    const std::string before = ReadHostFile("C/t.zip");
    MakeFile("C/d/a.txt", "new a", kTime1002);
    platform::File lock;
    if (row.lock) {
      ASSERT_TRUE(lock.Open("C:\\d\\a.txt", platform::fmOpenRead | platform::fmShareExclusive));
    }
    TZipWriter w;
    w.SetZipName("C:\\t.zip");
    w.ZipAction = row.action;
    std::vector<int> reasons;
    w.OnSkippingFile = [&](TObject*, TSkipReason r, const std::string&, int32_t) { reasons.push_back(r); };
    w.OnStartZip = [&](TObject*, const std::string&, TZipHeaderInfo&, bool& skip) { skip = row.veto; };
    w.FilesList() = {"C:\\d\\a.txt"};
    EXPECT_EQ(w.Zip(), 0);
    lock.Close();
    EXPECT_EQ(reasons, row.lock ? std::vector<int>{kSkipCannotOpen} : std::vector<int>{});
    EXPECT_EQ(Names("C/t.zip"), row.want);
    EXPECT_EQ(w.Count(), static_cast<int>(row.want.size()));
    ExpectPeersAccept("C/t.zip");
    if (row.lock) {
      EXPECT_EQ(ReadHostFile("C/t.zip"), before);  // the old entry, byte for byte
      MakeFile("C/d/a.txt", "old a");
      ExpectUnzipGives("C/t.zip", {{"a.txt", "C/d/a.txt"}, {"b.txt", "C/d/b.txt"}});
    }
  }
  EXPECT_EQ(TempFilesIn("C"), 0u);
}

TEST_F(ZipWriterTest, UpdateKeepsForeignEntriesAndDropsFailedOnes) {
  // An archive of Info-ZIP's, with extra fields and a comment, updated by one new file.
  MakeTree();
  ASSERT_EQ(testing::RunCommand("cd " + Q("C/src") + " && zip -q -r " + Q("C/t.zip") + " . && echo 'the comment' | zip -q -z " +
                                Q("C/t.zip")),
            0);
  MakeFile("C/new.txt", "new");
  TZipWriter w;
  w.SetZipName("C:\\t.zip");
  w.FilesList() = {"C:\\new.txt"};
  EXPECT_EQ(w.Zip(), 1);
  ExpectPeersAccept("C/t.zip");
  auto want = TreeNames();
  want["new.txt"] = "C/new.txt";
  ExpectUnzipGives("C/t.zip", want);
  EXPECT_NE(testing::CaptureCommand("unzip -z " + Q("C/t.zip")).find("the comment"), std::string::npos);

  // An entry that failed its test is left out of the next rebuild.
  std::string zip = ReadHostFile("C/t.zip");
  size_t at = zip.find(ReadHostFile("C/src/b.bin").substr(100, 50));
  ASSERT_NE(at, std::string::npos);
  zip[at] ^= 0x55;
  WriteHostFile("C/t.zip", zip);
  TZipWriter u;
  u.SetZipName("C:\\t.zip");
  u.ReadZip();
  int bad = -1;
  for (int i = 0; i < u.Count(); ++i)
    if (!u.FileIsOK(i)) bad = i;
  ASSERT_GE(bad, 0);
  EXPECT_EQ(u.FileName(bad), "b.bin");
  EXPECT_EQ(u.Zip(), 0);
  ExpectPeersAccept("C/t.zip");
  want.erase("b.bin");
  ExpectUnzipGives("C/t.zip", want);
}

TEST_F(ZipWriterTest, UpdateCarriesEntriesWithDataDescriptors) {
  // Written to a pipe, Info-ZIP puts sizes and CRC after the data (flag bit 3); encrypted,
  // the check byte then comes from the time, so the flag must stay with the entry.
  MakeFile("C/src/a.txt", TextBytes(20000));
  MakeFile("C/src/new.txt", "new");
  for (std::string pw : {"", "pw"}) {
    SCOPED_TRACE(pw.empty() ? "plain" : "encrypted");
    std::string opt = pw.empty() ? "" : " -P " + pw;
    ASSERT_EQ(testing::RunCommand("cd " + Q("C/src") + " && zip -q" + opt + " - a.txt | cat > " + Q("C/s.zip")), 0);
    ZipFixture before;
    ASSERT_TRUE(before.Open(HostPath("C/s.zip")));
    ASSERT_TRUE(before.Entries()[0].Flags & zipfmt::kFlagDataDescriptor);
    TZipWriter w;
    w.SetZipName("C:\\s.zip");
    w.Password = pw;
    w.FilesList() = {"C:\\src\\new.txt"};
    EXPECT_EQ(w.Zip(), 1);
    ExpectPeersAccept("C/s.zip", pw);
    ExpectUnzipGives("C/s.zip", {{"a.txt", "C/src/a.txt"}, {"new.txt", "C/src/new.txt"}}, pw);
  }
}

TEST_F(ZipWriterTest, CommentsAreWrittenBackWhenTheNameChanges) {
  MakeTree();
  {
    TZipWriter w;
    SetUpTree(w);
    ASSERT_EQ(w.Zip(), 5);
    w.SetZipComment("archive comment");
    w.SetFileComment(0, "entry comment");
    w.SetZipName("C:\\other.zip");  // writes t.zip again first
  }
  std::string py =
      "import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1])\n"
      "print(z.comment.decode()); print(z.infolist()[0].comment.decode())\n";
  WriteHostFile("c.py", py);
  EXPECT_EQ(testing::CaptureCommand("python3 " + Q("c.py") + " " + Q("C/t.zip")), "archive comment\nentry comment\n");
  ExpectPeersAccept("C/t.zip");

  // Comments survive an update by a component that had not read the archive before.
  MakeFile("C/src/z.txt", "z");
  TZipWriter u;
  u.SetZipName("C:\\t.zip");
  u.FilesList() = {"C:\\src\\z.txt"};
  ASSERT_EQ(u.Zip(), 1);
  EXPECT_EQ(testing::CaptureCommand("python3 " + Q("c.py") + " " + Q("C/t.zip")), "archive comment\nentry comment\n");
}

TEST_F(ZipWriterTest, NoCompressListStoresByBareNameOnly) {
  MakeFile("C/src/Backup.ZIP", TextBytes(10000));
  MakeFile("C/src/a.txt", TextBytes(10000));
  MakeFile("C/src/b.txt", TextBytes(10000));
  TZipWriter w;
  w.SetZipName("C:\\t.zip");
  w.FilesList() = {"C:\\src\\Backup.ZIP", "C:\\src\\a.txt", "C:\\src\\b.txt"};
  w.NoCompressList() = {"*.zip", "src\\a.txt"};  // a pattern with '\' never matches here
  ASSERT_EQ(w.Zip(), 3);
  EXPECT_EQ(w.Entry(0).CompressionMethod, 0);
  EXPECT_EQ(w.Entry(0).InternalFileAttributes, 0);
  EXPECT_EQ(w.Entry(1).CompressionMethod, 8);
  EXPECT_EQ(w.Entry(2).CompressionMethod, 8);
  ExpectPeersAccept("C/t.zip");
}

TEST_F(ZipWriterTest, DuplicatesVetoesAndMissingFiles) {
  MakeFile("C/a/x.txt", "one");
  MakeFile("C/b/x.txt", "two");
  MakeFile("C/a/skip.txt", "vetoed");
  TZipWriter w;
  w.SetZipName("C:\\t.zip");
  std::vector<std::pair<int, std::string>> skipped;
  std::vector<std::string> missing, started, ended;
  w.OnSkippingFile = [&](TObject*, TSkipReason r, const std::string& f, int32_t i) {
    skipped.emplace_back(r, f);
    EXPECT_EQ(i, -1);
  };
  w.OnNoSuchFile = [&](TObject*, const std::string& f) { missing.push_back(f); };
  w.OnStartZip = [&](TObject*, const std::string& f, TZipHeaderInfo& h, bool& skip) {
    started.push_back(f);
    EXPECT_EQ(h.LastModFileDateTime, kTime1000);
    skip = h.FileName() == "skip.txt";
  };
  w.OnEndZip = [&](TObject*, const std::string& f, int32_t u, int32_t c, int32_t size) {
    ended.push_back(f);
    EXPECT_EQ(u, 3);
    EXPECT_EQ(c, 3 + 0);  // three bytes are stored as they are
    EXPECT_GT(size, 30);
  };
  w.PackLevel = 0;
  // Without StorePaths both x.txt are stored as "x.txt": the second is a duplicate.
  w.FilesList() = {"C:\\a\\x.txt", "C:\\b\\x.txt", "C:\\a\\nothere.txt", "C:\\a\\skip.txt"};
  EXPECT_EQ(w.Zip(), 1);
  ASSERT_EQ(skipped.size(), 1u);
  EXPECT_EQ(skipped[0].first, kSkipDuplicateName);
  EXPECT_EQ(skipped[0].second, "C:\\b\\x.txt");
  EXPECT_EQ(missing, std::vector<std::string>{"C:\\a\\nothere.txt"});
  EXPECT_EQ(started, (std::vector<std::string>{"C:\\a\\x.txt", "C:\\a\\skip.txt"}));
  EXPECT_EQ(ended, std::vector<std::string>{"C:\\a\\x.txt"});
  EXPECT_EQ(Names("C/t.zip"), std::vector<std::string>{"x.txt"});
}

TEST_F(ZipWriterTest, PatternsRecursionExclusionsAndTheArchiveItself) {
  MakeFile("C/Data/a.txt", "a");
  MakeFile("C/Data/b.doc", "b");
  MakeFile("C/Data/sub/c.txt", "c");
  MakeFile("C/Data/sub/skip.txt", "s");
  struct TRow {
    std::string pattern;
    bool recurse;
    std::vector<std::string> want;
  } rows[] = {
      {"C:\\Data\\*.txt", false, {"a.txt"}},
      {"C:\\Data\\*.txt", true, {"a.txt", "sub/c.txt"}},
      {">C:\\Data\\*.txt", false, {"a.txt", "sub/c.txt"}},
      {"|C:\\Data\\*.txt", true, {"a.txt"}},
      {"C:\\Nope\\*.txt", true, {}},
      {"C:\\Data\\*.*", false, {"a.txt", "b.doc"}},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.pattern);
    std::filesystem::remove(HostPath("C/t.zip"));
    TZipWriter w;
    w.SetZipName("C:\\t.zip");
    w.SetRootDir("C:\\Data\\");
    w.SetRelativePaths(true);
    w.Recurse = row.recurse;
    w.ExcludeList() = {"skip.*"};
    w.FilesList() = {row.pattern};
    w.Zip();
    EXPECT_EQ(Names("C/t.zip"), row.want);
  }
  // A pattern matching the archive itself never adds it.
  TZipWriter self;
  self.SetZipName("C:\\Data\\t.zip");
  self.FilesList() = {"C:\\Data\\*.*"};
  EXPECT_EQ(self.Zip(), 2);
  self.FilesList() = {"C:\\Data\\*.*"};
  self.ZipAction = zaReplace;
  EXPECT_EQ(self.Zip(), 2);
  EXPECT_EQ(Names("C/Data/t.zip"), (std::vector<std::string>{"a.txt", "b.doc"}));
}

TEST_F(ZipWriterTest, ArchiveBitFilterAndReset) {
  MakeFile("C/d/changed.txt", "c");
  MakeFile("C/d/clean.txt", "k");
  MakeFile("C/d/ro.txt", "r");
  ASSERT_TRUE(platform::FileSetAttr("C:\\d\\clean.txt", 0));
  ASSERT_TRUE(platform::FileSetAttr("C:\\d\\ro.txt", platform::faArchive | platform::faReadOnly));
  TZipWriter w;
  w.SetZipName("C:\\t.zip");
  w.SkipIfArchiveBitNotSet = true;
  w.FilesList() = {"C:\\d\\*.*"};
  EXPECT_EQ(w.Zip(), 1);
  EXPECT_EQ(Names("C/t.zip"), std::vector<std::string>{"changed.txt"});

  // Listed files: only those whose archive bit is on are taken, and the bit is cleared.
  std::filesystem::remove(HostPath("C/t.zip"));
  TZipWriter l;
  l.SetZipName("C:\\t.zip");
  l.SkipIfArchiveBitNotSet = true;
  l.ResetArchiveBitOnZip = true;
  l.FilesList() = {"C:\\d\\changed.txt", "C:\\d\\clean.txt"};
  EXPECT_EQ(l.Zip(), 1);
  EXPECT_EQ(Names("C/t.zip"), std::vector<std::string>{"changed.txt"});
  EXPECT_EQ(platform::FileGetAttr("C:\\d\\changed.txt") & platform::faArchive, 0);
}

TEST_F(ZipWriterTest, DisposeDeletesAddedFilesUnlessSkipped) {
  MakeFile("C/d/a.txt", "a");
  MakeFile("C/d/b.txt", "b");
  TZipWriter w;
  w.SetZipName("C:\\t.zip");
  w.Dispose = true;
  std::vector<std::string> asked;
  w.OnDisposeFile = [&](TObject*, const std::string& f, bool& skip) {
    asked.push_back(f);
    skip = f == "C:\\d\\b.txt";
  };
  w.FilesList() = {"C:\\d\\a.txt", "C:\\d\\b.txt"};
  EXPECT_EQ(w.Zip(), 2);
  EXPECT_EQ(asked, (std::vector<std::string>{"C:\\d\\a.txt", "C:\\d\\b.txt"}));
  EXPECT_FALSE(HostExists("C/d/a.txt"));
  EXPECT_TRUE(HostExists("C/d/b.txt"));
}

TEST_F(ZipWriterTest, TotalPercentReachesHundredUnlessAnEntryIsKept) {
  MakeFile("C/d/a.txt", TextBytes(30000));
  MakeFile("C/d/b.txt", TextBytes(30000));
  int last = -1, calls = 0;
  auto run = [&](std::vector<std::string> files) {
    TZipWriter w;
    w.SetZipName("C:\\t.zip");
    w.OnTotalPercentDone = [&](TObject*, int32_t p) {
      EXPECT_GE(p, last);
      last = p;
      ++calls;
    };
    w.FilesList() = files;
    last = -1;
    calls = 0;
    return w.Zip();
  };
  EXPECT_EQ(run({"C:\\d\\a.txt", "C:\\d\\b.txt"}), 2);
  EXPECT_EQ(last, 100);
  EXPECT_GT(calls, 1);
  // a.txt is not newer than its entry: it is kept, yet its bytes were counted.
  MakeFile("C/d/b.txt", TextBytes(30000), kTime1002);
  EXPECT_EQ(run({"C:\\d\\a.txt", "C:\\d\\b.txt"}), 1);
  EXPECT_EQ(last, 50);
}

TEST_F(ZipWriterTest, EmptyFilesListMakesAnEmptyArchive) {
  TZipWriter w;
  w.SetZipName("C:\\t.zip");
  EXPECT_EQ(w.Zip(), 0);
  EXPECT_EQ(ReadHostFile("C/t.zip").size(), 22u);
  EXPECT_EQ(testing::RunCommand("python3 -c \"import zipfile,sys; sys.exit(len(zipfile.ZipFile(sys.argv[1]).namelist()))\" " +
                                Q("C/t.zip")),
            0);
}

// --- what failures leave behind ---

class ZipFailureTest : public ZipWriterTest {
 protected:
  void SetUp() override {
    ZipWriterTest::SetUp();
    MakeFile("C/src/a.txt", TextBytes(20000));
    MakeFile("C/src/big.bin", RandomBytes(400000, 7));
    TZipWriter w;
    w.SetZipName("C:\\t.zip");
    w.FilesList() = {"C:\\src\\a.txt"};
    ASSERT_EQ(w.Zip(), 1);
    before_ = ReadHostFile("C/t.zip");
  }
  void ExpectUntouched(const std::string& zipRel = "C/t.zip") {
    EXPECT_TRUE(ReadHostFile(zipRel) == before_) << zipRel << " changed";
    EXPECT_EQ(TempFilesIn("C"), 0u);
    EXPECT_EQ(TempFilesIn("D"), 0u);
  }
  // Python's reading of an archive: one line per entry (name, offset, 1 when its central
  // extra field has a Zip64 field), then "zip64 end 1" when the Zip64 end record is there;
  // its integrity test must pass.
  std::string PythonView(const std::string& zipRel) {
    WriteHostFile("view.py",
                  "import sys, zipfile, struct\n"
                  "z = zipfile.ZipFile(sys.argv[1])\n"
                  "for i in z.infolist():\n"
                  "    z64 = False; x = i.extra\n"
                  "    while len(x) >= 4:\n"
                  "        hid, n = struct.unpack('<HH', x[:4]); z64 = z64 or hid == 1; x = x[4 + n:]\n"
                  "    print(i.filename, i.header_offset, int(z64))\n"
                  "data = open(sys.argv[1], 'rb').read()\n"
                  "print('zip64 end', int(b'PK\\x06\\x06' in data[-200:]))\n"
                  "sys.exit(0 if z.testzip() is None else 1)\n");
    int status = -1;
    std::string out = testing::CaptureCommand("python3 " + Q("view.py") + " " + Q(zipRel) + " 2>&1", &status);
    EXPECT_EQ(status, 0) << out;
    return out;
  }
  std::string before_;
};

// The message of a failed Zip, "" when it did not fail.
std::string ZipFailure(TZipWriter& w) {
  try {
    w.Zip();
  } catch (const Exception& e) {
    return e.Message;
  }
  return "";
}

TEST_F(ZipFailureTest, AFullDriveDuringAnUpdateKeepsTheOldArchiveAndSaysDiskFull) {
  // Room for the old archive and a little more, on a fixed drive: the new one is built
  // beside the old one and the full disk fails the update, whatever TempPath says.
  MapDrive('D', "D", platform::DriveType::Fixed, static_cast<int64_t>(before_.size()) + 100000);
  MapDrive('E', "E", platform::DriveType::Fixed, 100000000);
  WriteHostFile("D/t.zip", before_);
  TZipWriter w;
  w.SetZipName("D:\\t.zip");
  w.TempPath = "E:\\";
  w.FilesList() = {"C:\\src\\big.bin"};
  const std::string msg = ZipFailure(w);
  EXPECT_EQ(msg.rfind("Disk full", 0), 0u) << msg;
  EXPECT_NE(msg.find("The old archive \"D:\\t.zip\" was kept"), std::string::npos) << msg;
  ExpectUntouched("D/t.zip");
  EXPECT_EQ(TempFilesIn("E"), 0u);
}

TEST_F(ZipFailureTest, AnUpdateIsBuiltBesideTheArchiveAndRenamedOverIt) {
  MakeFile("C/src/b.txt", TextBytes(3000));
  TZipWriter w;
  w.SetZipName("C:\\t.zip");
  w.TempPath = "C:\\src\\";  // not used: the new archive is made in the archive's own folder
  std::vector<std::string> seen;
  w.OnStartZip = [&](TObject*, const std::string&, TZipHeaderInfo&, bool&) {
    for (auto& e : std::filesystem::directory_iterator(HostPath("C")))
      if (e.path().filename().string().rfind(platform::kTempFilePrefix, 0) == 0)
        seen.push_back(e.path().filename().string());
    EXPECT_EQ(ReadHostFile("C/t.zip"), before_);  // the old archive stays whole meanwhile
  };
  w.FilesList() = {"C:\\src\\b.txt"};
  EXPECT_EQ(w.Zip(), 1);
  EXPECT_EQ(seen.size(), 1u);
  EXPECT_EQ(TempFilesIn("C"), 0u);
  EXPECT_EQ(Names("C/t.zip"), (std::vector<std::string>{"a.txt", "b.txt"}));
}

TEST_F(ZipFailureTest, FullDriveWhileCreatingLeavesNoArchive) {
  MapDrive('D', "D", platform::DriveType::Fixed, 100000);
  TZipWriter w;
  w.SetZipName("D:\\new.zip");
  w.FilesList() = {"C:\\src\\big.bin"};
  const std::string msg = ZipFailure(w);
  EXPECT_EQ(msg.rfind("Disk full", 0), 0u) << msg;
  EXPECT_FALSE(HostExists("D/new.zip"));
  EXPECT_EQ(TempFilesIn("D"), 0u);
}

TEST_F(ZipFailureTest, ReplacingAnArchiveOnADriveWithoutRoomForTwoCopies) {
  // A removable medium with room for the new archive, not for it beside the old one: the
  // new one is built in the temporary folder and the old one goes only once it fits.
  std::string full;
  {
    TZipWriter w;
    w.SetZipName("C:\\full.zip");
    w.FilesList() = {"C:\\src\\a.txt", "C:\\src\\big.bin"};
    ASSERT_EQ(w.Zip(), 2);
    full = ReadHostFile("C/full.zip");
  }
  MapDrive('D', "D", platform::DriveType::Removable, static_cast<int64_t>(full.size()) + 4000);
  WriteHostFile("D/t.zip", before_);
  TZipWriter w;
  w.SetZipName("D:\\t.zip");
  w.FilesList() = {"C:\\src\\big.bin"};
  EXPECT_EQ(w.Zip(), 1);
  EXPECT_EQ(ReadHostFile("D/t.zip"), full);
  EXPECT_EQ(TempFilesIn("C") + TempFilesIn("D"), 0u);

  // No room even for the new archive alone: the update is refused with the space it needs,
  // and the old archive stays.
  MapDrive('E', "E", platform::DriveType::Removable, static_cast<int64_t>(before_.size()) + 50000);
  WriteHostFile("E/t.zip", before_);
  TZipWriter e;
  e.SetZipName("E:\\t.zip");
  e.FilesList() = {"C:\\src\\big.bin"};
  const std::string msg = ZipFailure(e);
  EXPECT_EQ(msg.rfind("Disk full: the new archive needs ", 0), 0u) << msg;
  EXPECT_NE(msg.find(" bytes on E:"), std::string::npos) << msg;
  EXPECT_NE(msg.find("was kept"), std::string::npos) << msg;
  EXPECT_TRUE(ReadHostFile("E/t.zip") == before_);
  EXPECT_EQ(TempFilesIn("C") + TempFilesIn("E"), 0u);
}

TEST_F(ZipFailureTest, CancelDuringALargeEntry) {
  TZipWriter w;
  w.SetZipName("C:\\t.zip");
  w.FilesList() = {"C:\\src\\big.bin"};
  w.OnFilePercentDone = [&](TObject*, int32_t percent) {
    if (percent >= 30) w.CancelOperation();
  };
  try {
    w.Zip();
    ADD_FAILURE() << "no exception";
  } catch (const EUserCanceled& e) {
    EXPECT_EQ(e.Message, "User Aborted Operation");
  }
  ExpectUntouched();
}

TEST_F(ZipFailureTest, StartZipInfoStopNow) {
  TZipWriter w;
  w.SetZipName("C:\\t.zip");
  w.FilesList() = {"C:\\src\\big.bin", "C:\\src\\nothere"};
  int32_t files = -1;
  int64_t bytes = -1;
  w.OnStartZipInfo = [&](TObject*, int32_t n, int64_t total, TEndCentral&, bool& stop) {
    files = n;
    bytes = total;
    stop = true;
  };
  try {
    w.Zip();
    ADD_FAILURE() << "no exception";
  } catch (const EUserCanceled& e) {
    EXPECT_EQ(e.Message, "User canceled Zip operation.");
  }
  EXPECT_EQ(files, 1);
  EXPECT_EQ(bytes, 400000);
  ExpectUntouched();
}

TEST_F(ZipFailureTest, UpdatesThatCannotBeCutIntoDisksOrBlocksAreRefused) {
  TZipWriter w;
  w.SetZipName("C:\\t.zip");
  w.MultiZipInfo().MultiMode = mmBlocks;
  w.FilesList() = {"C:\\src\\big.bin"};
  EXPECT_THROW(w.Zip(), EZipRefused);
  ExpectUntouched();
  // Spanning needs a removable disk; on a fixed drive the archive is one file, updated as
  // any other.
  MapDrive('A', "A", platform::DriveType::Removable);
  TZipWriter none;
  none.SetZipName("A:\\n.zip");
  none.MultiZipInfo().MultiMode = mmSpan;
  none.OnGetNextDisk = nullptr;
  EXPECT_THROW(none.Zip(), EZipRefused);
  EXPECT_FALSE(HostExists("A/n.zip"));
  TZipWriter fixed;
  fixed.SetZipName("C:\\t.zip");
  fixed.MultiZipInfo().MultiMode = mmSpan;
  fixed.OnGetNextDisk = [](TObject*, int32_t, std::string&) { ADD_FAILURE() << "a next disk was asked for"; };
  fixed.FilesList() = {"C:\\src\\big.bin"};
  EXPECT_EQ(fixed.Zip(), 1);
}

// --- past the classic records' 32-bit limits: Zip64 exactly where a value needs it ---

template <typename F>
std::string RefusalOf(F&& f) {
  try {
    f();
  } catch (const EZipRefused& e) {
    return e.Message;
  }
  return "";
}

// A writer whose output begins far in: the gap before is never written (sparse).
class TFarWriter : public TZipWriter {
 public:
  explicit TFarWriter(int64_t start) { OutputStartForTests = start; }
};

constexpr int64_t kEscape = 0xFFFFFFFFLL;

TEST_F(ZipFailureTest, ANewArchivePast4GiBHasZip64ExactlyWhereAnOffsetNeedsIt) {
  // The same archive from the start of the file, to know its size.
  std::string plain;
  {
    TZipWriter w;
    w.SetZipName("C:\\plain.zip");
    w.FilesList() = {"C:\\src\\a.txt"};
    ASSERT_EQ(w.Zip(), 1);
    plain = ReadHostFile("C/plain.zip");
  }
  const int64_t size = static_cast<int64_t>(plain.size());
  // Ending at 0xFFFFFFFF and one byte short, every offset still fits 32 bits; with the local
  // header at 0xFFFFFFFF, the escape value itself, the offset and the directory's place go
  // to Zip64.
  for (int64_t start : {kEscape - size, kEscape - size - 1, kEscape}) {
    SCOPED_TRACE(start);
    const bool zip64 = start >= kEscape;
    TFarWriter w(start);
    w.SetZipName("C:\\far.zip");
    w.FilesList() = {"C:\\src\\a.txt"};
    ASSERT_EQ(w.Zip(), 1);
    EXPECT_EQ(PythonView("C/far.zip"), "a.txt " + std::to_string(start) + (zip64 ? " 1\nzip64 end 1\n" : " 0\nzip64 end 0\n"));
    int status = -1;
    std::string out = testing::CaptureCommand("unzip -tq " + Q("C/far.zip") + " 2>&1", &status);
    EXPECT_EQ(status, 0) << out;
    std::filesystem::remove(HostPath("C/far.zip"));
  }
  EXPECT_EQ(TempFilesIn("C"), 0u);
}

TEST_F(ZipFailureTest, TheEntryPastTheClassicCountTurnsTheArchiveIntoZip64) {
  // 65534 empty entries, the most a classic end record can count (65535 is its escape).
  WriteHostFile("many.py",
                "import sys, zipfile\n"
                "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                "    for i in range(65534): z.writestr('e%05d' % i, b'')\n");
  ASSERT_EQ(testing::RunCommand("python3 " + Q("many.py") + " " + Q("C/many.zip")), 0);
  // Nothing new: all of them are carried over, still without Zip64.
  {
    TZipWriter same;
    same.SetZipName("C:\\many.zip");
    EXPECT_EQ(same.Zip(), 0);
    EXPECT_EQ(same.Count(), 65534);
    EXPECT_EQ(ReadHostFile("C/many.zip").find("PK\x06\x06"), std::string::npos);
  }
  // One more: the count goes to the Zip64 end record.
  TZipWriter w;
  w.SetZipName("C:\\many.zip");
  w.FilesList() = {"C:\\src\\a.txt"};
  ASSERT_EQ(w.Zip(), 1);
  EXPECT_EQ(w.Count(), 65535);
  EXPECT_EQ(w.EndCentralRecord().TotalEntries, 65535u);
  const std::string zip = ReadHostFile("C/many.zip");
  EXPECT_NE(zip.find("PK\x06\x06", zip.size() - 200), std::string::npos);
  EXPECT_EQ(TempFilesIn("C"), 0u);
  ExpectPeersAccept("C/many.zip");
}

}  // namespace
}  // namespace kolvane
