// Drive types, free space under a simulated capacity, and labels of folder drives.
#include "platform/volumes.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/exception.h"
#include "platform/files.h"
#include "support/sandbox.h"

namespace kolvane::platform {
namespace {

constexpr int64_t kFloppy = 1457664;

class VolumesTest : public testing::Sandbox {};

TEST_F(VolumesTest, DriveTypes) {
  MapDrive('E', "E", DriveType::CDRom);
  MapDrive('N', "N", DriveType::Remote);
  struct Row {
    const char* root;
    DriveType type;
  };
  const Row rows[] = {
      {"A:\\", DriveType::Removable}, {"a:", DriveType::Removable}, {"C:\\", DriveType::Fixed},
      {"C:\\any\\file.txt", DriveType::Fixed}, {"E:\\", DriveType::CDRom}, {"N:\\", DriveType::Remote},
      {"Q:\\", DriveType::NoRootDir}, {"\\\\srv\\share\\", DriveType::NoRootDir},
  };
  for (const Row& r : rows) EXPECT_EQ(GetDriveType(r.root), r.type) << r.root;
}

TEST_F(VolumesTest, FreeSpaceUnderCapacity) {
  MapDrive('A', "Floppy", DriveType::Removable, kFloppy);
  EXPECT_EQ(DiskSize(1), kFloppy);
  EXPECT_EQ(DiskFree(1), kFloppy);
  WriteHostFile("Floppy/old.zip", std::string(1000, 'x'));   // files made outside are counted
  WriteHostFile("Floppy/Sub/deep.bin", std::string(24, 'y'));
  EXPECT_EQ(DiskFree(1), kFloppy - 1024);
  ASSERT_TRUE(SetVolumeLabel("A:\\", "PKBACK# 001"));  // a label takes no space
  EXPECT_EQ(DiskFree(1), kFloppy - 1024);
  ASSERT_TRUE(DeleteFile("A:\\old.zip"));
  EXPECT_EQ(DiskFree(1), kFloppy - 24);

  // Without a capacity: the host file system's figures; an unmapped drive: unknown.
  EXPECT_GT(DiskFree(3), 0);
  EXPECT_GE(DiskSize(3), DiskFree(3));
  // The current drive is C:. Its size is compared, not its free space, which other
  // processes change between two readings.
  EXPECT_EQ(DiskSize(0), DiskSize(3));
  EXPECT_GT(DiskFree(0), 0);
  EXPECT_EQ(DiskFree(17), -1);
  EXPECT_EQ(DiskSize(17), -1);
  EXPECT_EQ(DiskFree(27), -1);
}

TEST_F(VolumesTest, AWriteThatRunsOutWritesWhatFits) {
  MapDrive('A', "Small", DriveType::Removable, 1000);
  WriteHostFile("Small/first.bin", std::string(300, 'a'));
  File f;
  ASSERT_TRUE(f.Open("A:\\disk.zip", fmCreate));
  std::string block(500, 'b');
  EXPECT_EQ(f.Write(block.data(), 500), 500);
  EXPECT_EQ(LastError(), ERROR_SUCCESS);
  EXPECT_EQ(DiskFree(1), 200);
  EXPECT_EQ(f.Write(block.data(), 500), 200);
  EXPECT_EQ(LastError(), ERROR_DISK_FULL);
  EXPECT_EQ(f.Write(block.data(), 1), 0);
  EXPECT_EQ(LastError(), ERROR_DISK_FULL);
  // Overwriting in place needs no new space; growing does.
  ASSERT_EQ(f.Seek(0, SeekOrigin::Begin), 0);
  EXPECT_EQ(f.Write(block.data(), 500), 500);
  EXPECT_FALSE(f.SetSize(701));
  EXPECT_EQ(LastError(), ERROR_DISK_FULL);
  // A second file on the same disk shares what is left.
  ASSERT_TRUE(f.SetSize(600));
  File g;
  ASSERT_TRUE(g.Open("A:\\other.bin", fmCreate));
  EXPECT_EQ(g.Write(block.data(), 500), 100);
  EXPECT_EQ(LastError(), ERROR_DISK_FULL);
  f.Close();
  g.Close();
  EXPECT_EQ(ReadHostFile("Small/disk.zip").size(), 600u);
  EXPECT_EQ(ReadHostFile("Small/other.bin").size(), 100u);
  EXPECT_EQ(DiskFree(1), 0);
  // Truncating an old file on open gives its space back.
  ASSERT_TRUE(f.Open("A:\\disk.zip", fmCreate));
  EXPECT_EQ(DiskFree(1), 600);
}

TEST_F(VolumesTest, AnotherDiskInTheDriveHasItsOwnSpace) {
  MapDrive('A', "Disk1", DriveType::Removable, 100);
  File f;
  ASSERT_TRUE(f.Open("A:\\a.zip", fmCreate));
  EXPECT_EQ(f.Write(std::string(150, 'x').data(), 150), 100);
  f.Close();
  MapDrive('A', "Disk2", DriveType::Removable, 100);
  EXPECT_EQ(DiskFree(1), 100);
}

TEST_F(VolumesTest, LabelsOfFolderDrives) {
  EXPECT_EQ(GetVolumeLabel("C:\\"), "");
  ASSERT_TRUE(SetVolumeLabel("C:\\", "Backup Drive of 2024"));  // up to 32 on a fixed drive
  EXPECT_EQ(GetVolumeLabel("c:"), "Backup Drive of 2024");
  EXPECT_EQ(ReadHostFile("C/.kolvane-label"), "Backup Drive of 2024\n");
  EXPECT_FALSE(SetVolumeLabel("C:\\", std::string(33, 'L')));
  EXPECT_EQ(LastError(), ERROR_LABEL_TOO_LONG);

  ASSERT_TRUE(SetVolumeLabel("A:\\", "PKBACK# 001"));  // 11 on a removable one
  EXPECT_EQ(GetVolumeLabel("A:\\"), "PKBACK# 001");
  EXPECT_FALSE(SetVolumeLabel("A:\\", "PKBACK# 0001"));
  EXPECT_EQ(GetVolumeLabel("A:\\"), "PKBACK# 001");
  EXPECT_FALSE(SetVolumeLabel("A:\\", "two\nlines"));
  EXPECT_EQ(LastError(), ERROR_INVALID_NAME);

  // The label file is never listed.
  TSearchRec rec;
  EXPECT_EQ(FindFirst("A:\\*.*", faAnyFile, rec), ERROR_FILE_NOT_FOUND);

  ASSERT_TRUE(SetVolumeLabel("A:\\", ""));
  EXPECT_FALSE(HostExists("A/.kolvane-label"));
  EXPECT_EQ(GetVolumeLabel("A:\\"), "");
  EXPECT_FALSE(SetVolumeLabel("Q:\\", "X"));
  EXPECT_EQ(GetVolumeLabel("Q:\\"), "");
}

}  // namespace
}  // namespace kolvane::platform
