// Spanning over simulated removable disks (drive A: re-pointed at the next disk's folder by
// the test's OnGetNextDisk) and numbered block files: where the writer cuts, labels, disk
// numbers in the records, refusals, and reading the sets back with our reader and Info-ZIP.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/volumes.h"
#include "format/zip_format.h"
#include "zip/write/writer_support.h"
#include "zip/write/zip_writer.h"

namespace kolvane {
namespace {

using testing::RandomBytes;

class SpanningTest : public testing::WriterTest {
 protected:
  static constexpr int64_t kDisk = 100000;

  std::string DiskDir(int n) const { return "disk" + std::to_string(n); }
  void InsertDisk(int n, int64_t capacity = kDisk, char letter = 'A') {
    MapDrive(letter, DiskDir(n), platform::DriveType::Removable, capacity);
  }
  std::string Label(int n, char letter = 'A') {
    InsertDisk(n, kDisk, letter);
    return platform::GetVolumeLabel(std::string(1, letter) + ":\\");
  }
  // A writer spanning A:\Backup.zip whose next-disk handler inserts the next disk.
  void SetUpSpan(TZipWriter& w, std::vector<int>& asked, int64_t capacity = kDisk) {
    w.SetZipName("A:\\Backup.zip");
    w.MultiZipInfo().MultiMode = mmSpan;
    w.OnGetNextDisk = [this, &asked, capacity](TObject*, int32_t n, std::string& fname) {
      asked.push_back(n);
      EXPECT_EQ(fname, "A:\\Backup.zip");
      InsertDisk(n, capacity);
    };
  }
  // Copies the disks or blocks under Info-ZIP's split names and joins them with `zip -s 0`.
  void JoinWithInfoZip(const std::vector<std::string>& pieces) {
    std::filesystem::create_directories(HostPath("C/join"));
    for (size_t i = 0; i < pieces.size(); ++i) {
      char ext[32];
      std::snprintf(ext, sizeof ext, "z%02zu", i + 1);
      std::string to = i + 1 == pieces.size() ? "C/join/set.zip" : "C/join/set." + std::string(ext);
      std::filesystem::copy_file(HostPath(pieces[i]), HostPath(to), std::filesystem::copy_options::overwrite_existing);
    }
    int st = -1;
    std::string out = testing::CaptureCommand("cd " + Q("C/join") + " && zip -q -s 0 set.zip --out joined.zip 2>&1", &st);
    ASSERT_EQ(st, 0) << out;
  }
  // The end record at the end of a host file.
  TEndCentral EndRecordOf(const std::string& relative) {
    TMemoryStream s(ReadHostFile(relative));
    TEndCentral end;
    EXPECT_TRUE(end.FindEndCentral(s));
    return end;
  }
  static std::string BlockPath(int b) {
    std::string p = "C/b/Backup.00";
    p.append(std::to_string(b));
    return p;
  }
  std::map<std::string, std::string> MakeFiles(int n, size_t size) {
    std::map<std::string, std::string> names;
    for (int i = 0; i < n; ++i) {
      std::string name(1, 'f');
      name.append(std::to_string(i)).append(".bin");
      std::string path = "C/src/";
      path.append(name);
      MakeFile(path, RandomBytes(size, 10 + i));
      names[name] = path;
    }
    return names;
  }
};

TEST_F(SpanningTest, ThreeDisksLabelledAndReadBack) {
  auto names = MakeFiles(5, 50000);
  InsertDisk(1);
  TZipWriter w;
  std::vector<int> asked;
  SetUpSpan(w, asked);
  w.FilesList() = {"C:\\src\\*.bin"};
  EXPECT_EQ(w.Zip(), 5);
  EXPECT_EQ(asked, (std::vector<int>{2, 3}));
  EXPECT_EQ(w.NumberOfDisks, 3);
  for (int d = 1; d <= 3; ++d) {
    ASSERT_TRUE(HostExists(DiskDir(d) + "/Backup.zip"));
    EXPECT_LE(ReadHostFile(DiskDir(d) + "/Backup.zip").size(), static_cast<size_t>(kDisk));
  }
  EXPECT_FALSE(HostExists(DiskDir(4)));
  EXPECT_EQ(ReadHostFile(DiskDir(1) + "/Backup.zip").size(), static_cast<size_t>(kDisk));  // filled to the last byte
  TEndCentral end = EndRecordOf(DiskDir(3) + "/Backup.zip");
  EXPECT_EQ(end.ThisDisk, 2);
  EXPECT_EQ(end.TotalEntries, 5);
  EXPECT_EQ(Label(1), "PKBACK# 001");
  EXPECT_EQ(Label(2), "PKBACK# 002");
  EXPECT_EQ(Label(3), "PKBACK# 003");
  EXPECT_EQ(TempFilesIn("C"), 0u);

  // Our reader asks for the disks (their labels checked) and extracts every file.
  InsertDisk(3);
  TZipReader r;
  std::vector<int> wanted;
  r.OnGetNextDisk = [&](TObject*, int32_t n, std::string&) {
    wanted.push_back(n);
    InsertDisk(n);
  };
  r.SetZipName("A:\\Backup.zip");
  r.ReadZip();
  ASSERT_EQ(r.Count(), 5);
  EXPECT_EQ(r.MultiMode(), mmSpan);
  // No local header is split: each lies whole on the disk its entry names.
  for (int i = 0; i < r.Count(); ++i) {
    const TZipHeaderInfo& e = r.Entry(i);
    std::string disk = ReadHostFile(DiskDir(e.DiskNumberStart + 1) + "/Backup.zip");
    ASSERT_LE(e.RelativeOffsetOfLocalHeader + 30 + e.FileNameLength, disk.size()) << e.FileName();
    EXPECT_EQ(zipfmt::GetLE32(reinterpret_cast<const uint8_t*>(disk.data()) + e.RelativeOffsetOfLocalHeader),
              zipfmt::kLocalHeaderSignature);
  }
  InsertDisk(3);
  r.SetZipName("A:\\Backup.zip");
  r.SetDestDir("C:\\out");
  r.DoAll = true;
  r.OverwriteMode = Always;
  EXPECT_EQ(r.UnZip(), 5);
  for (auto& [name, source] : names) EXPECT_EQ(ReadHostFile("C/out/" + name), ReadHostFile(source)) << name;

  // Info-ZIP joins the disks into an archive that tests and extracts the same.
  JoinWithInfoZip({DiskDir(1) + "/Backup.zip", DiskDir(2) + "/Backup.zip", DiskDir(3) + "/Backup.zip"});
  ExpectPeersAccept("C/join/joined.zip");
  ExpectUnzipGives("C/join/joined.zip", names);
}

TEST_F(SpanningTest, ALocalHeaderThatWouldFillTheDiskGoesToTheNextOne) {
  MakeFile("C/src/f1.dat", RandomBytes(1000, 1));
  std::string second(17, 'n');
  second += ".dat";  // 21 characters: a 60-byte local header with its 9-byte time field
  MakeFile("C/src/" + second, RandomBytes(500, 2));
  const int64_t first = 30 + 6 + 9 + 1000;
  InsertDisk(1, first + 60);
  TZipWriter w;
  std::vector<int> asked;
  SetUpSpan(w, asked);
  w.PackLevel = 0;
  w.FilesList() = {"C:\\src\\f1.dat", "C:\\src\\" + second};
  ASSERT_EQ(w.Zip(), 2);
  EXPECT_EQ(ReadHostFile(DiskDir(1) + "/Backup.zip").size(), static_cast<size_t>(first));
  ASSERT_EQ(w.Count(), 2);
  EXPECT_EQ(w.Entry(1).DiskNumberStart, 1);
  EXPECT_EQ(w.Entry(1).RelativeOffsetOfLocalHeader, 0u);
  EXPECT_EQ(asked, std::vector<int>{2});
}

TEST_F(SpanningTest, ACentralRecordMayEndExactlyAtTheEndOfADisk) {
  // 9 characters: a 114-byte central record (46, the name, the time field and the change record)
  MakeFile("C/src/abcde.dat", RandomBytes(1000, 3));
  const int64_t entry = 30 + 9 + 9 + 1000;
  const uint32_t central = 46 + 9 + 9 + 50;
  InsertDisk(1, entry + central);
  TZipWriter w;
  std::vector<int> asked;
  SetUpSpan(w, asked);
  w.PackLevel = 0;
  w.FilesList() = {"C:\\src\\abcde.dat"};
  ASSERT_EQ(w.Zip(), 1);
  EXPECT_EQ(ReadHostFile(DiskDir(1) + "/Backup.zip").size(), static_cast<size_t>(entry + central));
  EXPECT_EQ(ReadHostFile(DiskDir(2) + "/Backup.zip").size(), 22u);
  TEndCentral end = EndRecordOf(DiskDir(2) + "/Backup.zip");
  EXPECT_EQ(end.ThisDisk, 1);
  EXPECT_EQ(end.StartOfCentralDisk, 0);
  EXPECT_EQ(end.CentralOffset, static_cast<uint32_t>(entry));
  EXPECT_EQ(end.CentralSize, central);
  EXPECT_EQ(end.TotalEntries, 1);
  EXPECT_EQ(end.EntriesThisDisk, 0);
  // Info-ZIP's zip cannot join a set whose last disk holds nothing but the end record
  // ("fseek: Invalid argument"); our reader goes back to disk 1 for the directory.
  TZipReader r;
  r.OnGetNextDisk = [this](TObject*, int32_t n, std::string&) { InsertDisk(n); };
  r.SetZipName("A:\\Backup.zip");
  r.SetDestDir("C:\\out");
  r.DoAll = true;
  EXPECT_EQ(r.UnZip(), 1);
  EXPECT_EQ(ReadHostFile("C/out/abcdefghij.dat"), ReadHostFile("C/src/abcdefghij.dat"));
}

TEST_F(SpanningTest, LabelsOnlyOnFloppyDrivesAndWhenAskedFor) {
  MakeFile("C/src/a.txt", "a");
  struct TRow {
    char letter;
    bool write;
    std::string label;
  } rows[] = {{'A', true, "PKBACK# 001"}, {'B', true, "PKBACK# 001"}, {'E', true, ""}, {'A', false, ""}};
  int n = 0;
  for (const TRow& row : rows) {
    SCOPED_TRACE(std::string(1, row.letter) + (row.write ? " labels" : " no labels"));
    InsertDisk(10 + n, kDisk, row.letter);
    TZipWriter w;
    w.SetZipName(std::string(1, row.letter) + ":\\x.zip");
    w.MultiZipInfo().MultiMode = mmSpan;
    w.MultiZipInfo().WriteDiskLabels = row.write;
    w.FilesList() = {"C:\\src\\a.txt"};
    ASSERT_EQ(w.Zip(), 1);
    EXPECT_EQ(platform::GetVolumeLabel(std::string(1, row.letter) + ":\\"), row.label);
    ++n;
  }
}

TEST_F(SpanningTest, RefusedDisksAndDisksWithoutRoom) {
  MakeFiles(3, 50000);
  {
    // The next disk refused: the piece finished on the disk still in the drive is no archive
    // on its own and must not pass for one under the archive's name; nothing else is left.
    InsertDisk(1);
    TZipWriter w;
    w.SetZipName("A:\\Backup.zip");
    w.MultiZipInfo().MultiMode = mmSpan;
    w.OnGetNextDisk = [](TObject*, int32_t, std::string& fname) { fname.clear(); };
    w.FilesList() = {"C:\\src\\*.bin"};
    try {
      w.Zip();
      ADD_FAILURE() << "no exception";
    } catch (const EUserCanceled& e) {
      EXPECT_EQ(e.Message, "User canceled Zip operation.");
    }
    EXPECT_FALSE(HostExists(DiskDir(1) + "/Backup.zip"));
    EXPECT_EQ(TempFilesIn("C"), 0u);
  }
  {
    // Without a window the engine's own question is answered as cancelled.
    std::filesystem::remove_all(HostPath(DiskDir(1)));
    InsertDisk(1);
    testing::TScriptedUI ui;
    TZipWriter w;
    w.SetUI(&ui);
    w.SetZipName("A:\\Backup.zip");
    w.MultiZipInfo().MultiMode = mmSpan;
    w.FilesList() = {"C:\\src\\*.bin"};
    EXPECT_THROW(w.Zip(), EUserCanceled);
    ASSERT_EQ(ui.Boxes.size(), 1u);
    EXPECT_EQ(ui.Boxes[0].Text, "Please insert disk 2 of the multi-disk set.");
  }
  {
    // A new disk without free space is a clear error, not a silently short archive.
    std::filesystem::remove_all(HostPath(DiskDir(1)));
    InsertDisk(1);
    TZipWriter w;
    std::vector<int> asked;
    SetUpSpan(w, asked, 0);
    w.FilesList() = {"C:\\src\\*.bin"};
    try {
      w.Zip();
      ADD_FAILURE() << "no exception";
    } catch (const EZipRefused& e) {
      EXPECT_EQ(e.Message, "Disk 2 has no free space.");
    }
    EXPECT_FALSE(HostExists(DiskDir(2) + "/Backup.zip"));
    EXPECT_EQ(TempFilesIn("C"), 0u);
  }
  {
    // Nor does a first disk without room start an archive.
    std::filesystem::remove_all(HostPath(DiskDir(1)));
    InsertDisk(1, 0);
    TZipWriter w;
    std::vector<int> asked;
    SetUpSpan(w, asked);
    w.FilesList() = {"C:\\src\\*.bin"};
    EXPECT_THROW(w.Zip(), EZipRefused);
    EXPECT_FALSE(HostExists(DiskDir(1) + "/Backup.zip"));
    EXPECT_TRUE(asked.empty());
  }
  {
    // An archive that spans disks is never updated.
    std::filesystem::remove_all(HostPath(DiskDir(1)));
    InsertDisk(1);
    TZipWriter w;
    std::vector<int> asked;
    SetUpSpan(w, asked);
    w.FilesList() = {"C:\\src\\*.bin"};
    ASSERT_EQ(w.Zip(), 3);
    std::string last = ReadHostFile(DiskDir(2) + "/Backup.zip");
    TZipWriter u;
    u.OnGetNextDisk = [this](TObject*, int32_t n, std::string&) { InsertDisk(n); };
    u.SetZipName("A:\\Backup.zip");
    u.FilesList() = {"C:\\src\\f0.bin"};
    EXPECT_THROW(u.Zip(), EZipRefused);
    EXPECT_EQ(ReadHostFile(DiskDir(2) + "/Backup.zip"), last);
    EXPECT_EQ(TempFilesIn("C"), 0u);
  }
}

// Every piece of a new archive is its owner's alone, whatever the umask lets through; an
// update keeps what the user set.
TEST_F(SpanningTest, ArchivesAndBlocksAreReadableByTheirOwnerOnly) {
  const mode_t umaskWas = ::umask(022);
  auto mode = [&](const std::string& rel) { return std::filesystem::status(HostPath(rel)).permissions(); };
  using std::filesystem::perms;
  const perms ownerOnly = perms::owner_read | perms::owner_write;
  MakeFiles(3, 2500);
  std::filesystem::create_directories(HostPath("C/b"));
  TZipWriter blocks;
  blocks.SetZipName("C:\\b\\Backup.zip");
  blocks.MultiZipInfo().MultiMode = mmBlocks;
  blocks.MultiZipInfo().FirstBlockSize = 1000;
  blocks.MultiZipInfo().BlockSize = 2000;
  blocks.FilesList() = {"C:\\src\\*.bin"};
  ASSERT_EQ(blocks.Zip(), 3);
  for (int b = 1; HostExists(BlockPath(b)); ++b) EXPECT_EQ(mode(BlockPath(b)), ownerOnly) << b;

  TZipWriter w;
  w.SetZipName("C:\\t.zip");
  w.FilesList() = {"C:\\src\\*.bin"};
  ASSERT_EQ(w.Zip(), 3);
  EXPECT_EQ(mode("C/t.zip"), ownerOnly);
  std::filesystem::permissions(HostPath("C/t.zip"), perms::owner_read | perms::owner_write | perms::group_read);
  MakeFile("C/src/new.bin", "new");
  w.FilesList() = {"C:\\src\\new.bin"};
  ASSERT_EQ(w.Zip(), 1);
  EXPECT_EQ(mode("C/t.zip"), perms::owner_read | perms::owner_write | perms::group_read);
  ::umask(umaskWas);
}

TEST_F(SpanningTest, BlockFilesOfTheGivenSizesJoinBack) {
  auto names = MakeFiles(3, 2500);
  TZipWriter w;
  w.SetZipName("C:\\b\\Backup.zip");
  std::filesystem::create_directories(HostPath("C/b"));
  w.MultiZipInfo().MultiMode = mmBlocks;
  w.MultiZipInfo().FirstBlockSize = 1000;
  w.MultiZipInfo().BlockSize = 2000;
  w.FilesList() = {"C:\\src\\*.bin"};
  ASSERT_EQ(w.Zip(), 3);
  std::vector<std::string> pieces;
  for (int b = 1; HostExists(BlockPath(b)); ++b) pieces.push_back(BlockPath(b));
  ASSERT_GE(pieces.size(), 4u);
  EXPECT_EQ(ReadHostFile(pieces[0]).size(), 1000u);
  for (size_t i = 1; i < pieces.size(); ++i) EXPECT_LE(ReadHostFile(pieces[i]).size(), 2000u) << pieces[i];
  EXPECT_FALSE(HostExists("C/b/Backup.zip"));
  EXPECT_EQ(w.ZipName(), Win(BlockPath(static_cast<int>(pieces.size()))));  // the last block
  EXPECT_EQ(EndRecordOf(pieces.back()).ThisDisk, pieces.size() - 1);

  JoinWithInfoZip(pieces);
  ExpectPeersAccept("C/join/joined.zip");
  ExpectUnzipGives("C/join/joined.zip", names);

  // Our reader finds the other blocks by their numbers.
  TZipReader r;
  r.SetZipName(w.ZipName());
  r.SetDestDir("C:\\out2");
  r.DoAll = true;
  EXPECT_EQ(r.UnZip(), 3);
  for (auto& [name, source] : names) EXPECT_EQ(ReadHostFile("C/out2/" + name), ReadHostFile(source)) << name;

  // One block only: it becomes ZipName itself.
  TZipWriter one;
  one.SetZipName("C:\\b\\Small.zip");
  one.MultiZipInfo().MultiMode = mmBlocks;
  one.FilesList() = {"C:\\src\\f0.bin"};
  ASSERT_EQ(one.Zip(), 1);
  EXPECT_TRUE(HostExists("C/b/Small.zip"));
  EXPECT_FALSE(HostExists("C/b/Small.001"));
  ExpectPeersAccept("C/b/Small.zip");
}

// While the archive is written, a real name only ever names a finished piece: a spanned
// disk's file is complete when the next disk is asked for, and no block has its name before
// the whole archive is there.
TEST_F(SpanningTest, PiecesGetTheirNamesOnlyWhenComplete) {
  MakeFiles(3, 50000);
  std::vector<int> asked;
  std::vector<size_t> disk1;
  TZipWriter w;
  InsertDisk(1);
  SetUpSpan(w, asked);
  const auto insert = w.OnGetNextDisk;
  w.OnGetNextDisk = [&](TObject* sender, int32_t n, std::string& fname) {
    if (n == 2) {
      disk1.push_back(ReadHostFile(DiskDir(1) + "/Backup.zip").size());
      EXPECT_EQ(TempFilesIn(DiskDir(1)), 0u);
    }
    insert(sender, n, fname);
  };
  w.FilesList() = {"C:\\src\\*.bin"};
  ASSERT_EQ(w.Zip(), 3);
  ASSERT_EQ(disk1.size(), 1u);
  EXPECT_EQ(disk1[0], ReadHostFile(DiskDir(1) + "/Backup.zip").size());  // whole at that moment

  TZipWriter b;
  std::filesystem::create_directories(HostPath("C/b"));
  b.SetZipName("C:\\b\\Backup.zip");
  b.MultiZipInfo().MultiMode = mmBlocks;
  b.MultiZipInfo().FirstBlockSize = 40000;
  b.MultiZipInfo().BlockSize = 40000;
  b.FilesList() = {"C:\\src\\*.bin"};
  size_t namedWhileWriting = 0;
  b.OnStartZip = [&](TObject*, const std::string&, TZipHeaderInfo&, bool&) {
    for (const auto& e : std::filesystem::directory_iterator(HostPath("C/b")))
      if (e.path().filename().string().rfind("Backup.", 0) == 0) ++namedWhileWriting;
  };
  ASSERT_EQ(b.Zip(), 3);
  EXPECT_EQ(namedWhileWriting, 0u);
  EXPECT_TRUE(HostExists(BlockPath(1)));
  EXPECT_EQ(TempFilesIn("C/b"), 0u);
}

TEST_F(SpanningTest, AFailedBlockArchiveLeavesNoBlocks) {
  MakeFiles(3, 2500);
  TZipWriter w;
  std::filesystem::create_directories(HostPath("C/b"));
  w.SetZipName("C:\\b\\Backup.zip");
  w.MultiZipInfo().MultiMode = mmBlocks;
  w.MultiZipInfo().FirstBlockSize = 1000;
  w.MultiZipInfo().BlockSize = 2000;
  w.FilesList() = {"C:\\src\\*.bin"};
  int files = 0;
  w.OnStartZip = [&](TObject*, const std::string&, TZipHeaderInfo&, bool&) {
    if (++files == 3) w.CancelOperation();
  };
  EXPECT_THROW(w.Zip(), EUserCanceled);
  EXPECT_TRUE(std::filesystem::is_empty(HostPath("C/b")));
  EXPECT_EQ(TempFilesIn("C"), 0u);
}

}  // namespace
}  // namespace kolvane
