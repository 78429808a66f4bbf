// The engine utilities: the directory walk, percentages, file dates, short names,
// temporary files, whole-file copies, volume labels and the small helpers.
#include "zip/zip_utils.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/exception.h"
#include "platform/files.h"
#include "support/sandbox.h"
#include "zip/zip_header.h"

namespace kolvane {
namespace {

class ZipUtilsTest : public testing::Sandbox {
 protected:
  // Every file name the walk hands out, in order.
  std::vector<std::string> Walk(const std::string& folder, bool recurse, const std::string& mask) {
    // NextFile fills the record and the name together. Only the full name is collected here; the
    // record's fields are checked by WalkHandsOutTheSearchRecord.
    TDirSearch search(folder, recurse, mask);
    std::vector<std::string> names;
    platform::TSearchRec rec;
    std::string name;
    while (search.NextFile(rec, name)) {
      names.push_back(name);
      if (names.size() > 1000) break;  // a walk that never ends is a failure, not a hang
    }
    // When NextFile returns false it must also leave the name empty. A walk cut off after its
    // 1001st name still holds that name, so this check is what turns a runaway walk into a
    // failure.
    EXPECT_EQ(name, "");
    return names;
  }
};

// C:\Data holds files beside a subfolder; the subfolder's files come out where it is listed.
TEST_F(ZipUtilsTest, WalkOrderAndMasks) {
  WriteHostFile("C/Data/a.txt", "a");
  WriteHostFile("C/Data/m.txt", "mm");
  WriteHostFile("C/Data/README", "no extension");
  WriteHostFile("C/Data/Sub/b.txt", "b");
  WriteHostFile("C/Data/Sub/c.doc", "c");
  WriteHostFile("C/Data/Sub/Deeper/d.TXT", "d");
  WriteHostFile("C/Data/z.txt", "z");
  WriteHostFile("C/Data/.cache/x.txt", "entered like any folder");
  WriteHostFile("C/Data/.hidden.txt", "hidden files count like any other");

  // The order ignores case: Sub comes out between m.txt and z.txt, while in plain byte order its
  // capital S would sort before a.txt. The mask ignores case too, since d.TXT answers to *.txt.
  EXPECT_EQ(Walk("C:\\Data", true, "*.txt"),
            (std::vector<std::string>{"C:\\Data\\.cache\\x.txt", "C:\\Data\\.hidden.txt", "C:\\Data\\a.txt",
                                      "C:\\Data\\m.txt", "C:\\Data\\Sub\\b.txt",
                                      "C:\\Data\\Sub\\Deeper\\d.TXT", "C:\\Data\\z.txt"}));
  // A closing backslash on the start folder must not be doubled in the results. Without recursion
  // .cache and Sub are passed over, so x.txt, b.txt and d.TXT are missing.
  EXPECT_EQ(Walk("C:\\Data\\", false, "*.txt"),
            (std::vector<std::string>{"C:\\Data\\.hidden.txt", "C:\\Data\\a.txt",
                                      "C:\\Data\\m.txt", "C:\\Data\\z.txt"}));
  // A name without an extension matches *.* and comes back without the '.' added for it.
  EXPECT_EQ(Walk("C:\\Data", false, "*.*"),
            (std::vector<std::string>{"C:\\Data\\.hidden.txt", "C:\\Data\\a.txt",
                                      "C:\\Data\\m.txt", "C:\\Data\\README",
                                      "C:\\Data\\z.txt"}));
  // A name without an extension is compared with a '.' added, here as "README.", so a mask without
  // the dot cannot match it and the same mask with the dot does.
  EXPECT_EQ(Walk("C:\\Data", true, "README"), (std::vector<std::string>{}));
  EXPECT_EQ(Walk("C:\\Data", true, "README."), (std::vector<std::string>{"C:\\Data\\README"}));
  // The mask applies to files only. Sub does not match *.doc itself, yet it is entered and c.doc
  // is found in it.
  EXPECT_EQ(Walk("C:\\Data", true, "*.doc"), (std::vector<std::string>{"C:\\Data\\Sub\\c.doc"}));
}

TEST_F(ZipUtilsTest, WalkHandsOutTheSearchRecord) {
  WriteHostFile("C/Data/five.bin", "12345");
  TDirSearch search("C:\\Data", true, "*.*");
  platform::TSearchRec rec;
  std::string name;
  ASSERT_TRUE(search.NextFile(rec, name));
  // The name handed out is the full path, while rec.Name is the bare name within its folder.
  EXPECT_EQ(name, "C:\\Data\\five.bin");
  EXPECT_EQ(rec.Name, "five.bin");
  EXPECT_EQ(rec.Size, 5);
  EXPECT_EQ(rec.Attr & platform::faDirectory, 0);
  EXPECT_FALSE(search.NextFile(rec, name));
  EXPECT_FALSE(search.NextFile(rec, name));  // over stays over
}

TEST_F(ZipUtilsTest, MissingFolderGivesNothing) {
  // A start folder that does not exist ends the walk at the first call, without an exception.
  EXPECT_EQ(Walk("C:\\Nowhere", true, "*.*"), (std::vector<std::string>{}));
}

TEST_F(ZipUtilsTest, LinkedFolderIsNotEntered) {
  WriteHostFile("C/Data/Real/r.txt", "r");
  // The link leads from inside Real back up to Data, so a walk that followed it would go round
  // through Real and Loop again. The link is not handed out as a file either, although the mask is
  // *.*.
  ASSERT_EQ(::symlink(HostPath("C/Data").c_str(), HostPath("C/Data/Real/Loop").c_str()), 0);
  EXPECT_EQ(Walk("C:\\Data", true, "*.*"), (std::vector<std::string>{"C:\\Data\\Real\\r.txt"}));
}

// Levels 0 (the start folder) to 40, each with f.txt, the next level's folder and z.txt:
// a walk once stopped at level 20 and left everything below out of the backup.
TEST_F(ZipUtilsTest, EveryLevelIsWalked) {
  // Levels 0 to 40 make 41 folders with two files each, so 82 names are expected, well below the
  // limit at which Walk gives up.
  constexpr int kLevels = 40;
  std::string rel = "C/Deep";
  for (int level = 0; level <= kLevels; ++level) {
    WriteHostFile(rel + "/f.txt", "f");
    WriteHostFile(rel + "/z.txt", "z");
    // The path grows only after the files of its level are written, so the last round appends L41
    // to the string without creating that folder.
    rel.append("/L").append(std::to_string(level + 1));
  }
  std::vector<std::string> expected;
  std::vector<std::string> folders;
  std::string win = "C:\\Deep\\";
  for (int level = 0; level <= kLevels; ++level) {
    expected.push_back(win + "f.txt");
    folders.push_back(win);
    win.append("L").append(std::to_string(level + 1)).append("\\");
  }
  // In each folder f.txt sorts before the subfolder and z.txt after it. Every f.txt therefore
  // comes out on the way down, and the z.txt files follow on the way back, starting with the one
  // in level 40.
  for (int level = kLevels; level >= 0; --level) expected.push_back(folders[level] + "z.txt");
  EXPECT_EQ(Walk("C:\\Deep", true, "*.txt"), expected);
}

// Dot-folders and dot-files are ordinary: a walk enters ".config" and hands out ".bashrc".
TEST_F(ZipUtilsTest, DotNamesAreWalked) {
  WriteHostFile("C/Home/.bashrc", "b");
  WriteHostFile("C/Home/.config/app/settings.ini", "s");
  // Only the exact entries "." and ".." stand for the folder itself and its parent. A test on the
  // leading dots alone would lose this folder.
  WriteHostFile("C/Home/..two/x", "x");
  WriteHostFile("C/Home/plain.txt", "p");
  EXPECT_EQ(Walk("C:\\Home", true, "*.*"),
            (std::vector<std::string>{"C:\\Home\\..two\\x", "C:\\Home\\.bashrc",
                                      "C:\\Home\\.config\\app\\settings.ini", "C:\\Home\\plain.txt"}));
}

TEST(ZipUtils, RoundHalfEven) {
  // Ties go to the even neighbour, so 0.5 gives 0, 1.5 gives 2 and 2.5 gives 2 again. Other values
  // go to the nearest whole number on both sides of zero, as -2.6 gives -3.
  const std::pair<double, int64_t> rows[] = {{0.5, 0},  {1.5, 2},   {2.5, 2},  {3.5, 4},
                                             {2.4, 2},  {2.6, 3},   {-0.5, 0}, {-1.5, -2},
                                             {-2.6, -3}, {0.0, 0},  {99.5, 100}};
  for (auto [value, rounded] : rows) EXPECT_EQ(RoundHalfEven(value), rounded) << value;
}

TEST(ZipUtils, PercentDone) {
  struct Row {
    int64_t done, total;
    int percent;
  };
  // Halves are rounded to even here as well: 1 of 8 is 12.5 and gives 12, 3 of 8 is 37.5 and gives
  // 38. A count beyond the total stops at 100, as 5 of 2 does, and a total of zero or less gives 0
  // instead of a division.
  const Row rows[] = {
      {1, 3, 33},   {1, 2, 50},  {5, 2, 100}, {7, 0, 0},   {7, -4, 0},  {0, 9, 0},
      {1, 8, 12},   {3, 8, 38},  {2, 3, 67},  {1, 200, 0}, {3, 200, 2}, {9, 9, 100},
      {3000000000000, 6000000000000, 50},  // 64-bit counts
  };
  for (const auto& r : rows) EXPECT_EQ(PercentDone(r.done, r.total), r.percent) << r.done << "/" << r.total;
}

TEST_F(ZipUtilsTest, FileDateTime) {
  WriteHostFile("C/Data/dated.txt", "x");
  // The DOS format packs year, month, day, hour, minute and second from the top bits down. The
  // year counts from 1980 and seconds are stored in pairs, so the closing 10 means 20 seconds; an
  // odd second could not be stored.
  const uint32_t dos = (30u << 25) | (6u << 21) | (15u << 16) | (13u << 11) | (45u << 5) | 10u;
  ASSERT_TRUE(platform::FileSetDate("C:\\Data\\dated.txt", dos));
  platform::TDateTime expected = 0;
  ASSERT_TRUE(platform::TryDosDateTimeToDateTime(dos, expected));
  EXPECT_DOUBLE_EQ(FileDateTime("C:\\Data\\dated.txt"), expected);

  // A missing file yields the current time. The clock moves on during the test, so the result is
  // held between two readings instead of being compared with one.
  platform::TDateTime before = platform::Now();
  platform::TDateTime missing = FileDateTime("C:\\Data\\missing.txt");
  platform::TDateTime after = platform::Now();
  EXPECT_GE(missing, before);
  EXPECT_LE(missing, after);
}

TEST_F(ZipUtilsTest, ShortPathName) {
  // This file makes the components of the first rows exist; the "No Such" row shows that missing
  // ones pass through unchanged too.
  WriteHostFile("C/Program Files/Long Name.txt", "x");
  const std::pair<const char*, const char*> rows[] = {
      // This file system has no short names: existing components stay as written.
      {"C:\\Program Files\\Long Name.txt", "C:\\Program Files\\Long Name.txt"},
      {"C:\\Program Files\\", "C:\\Program Files\\"},
      {"C:\\No Such\\Thing.txt", "C:\\No Such\\Thing.txt"},
      {"C:Program Files", "C:\\Program Files"},  // a '\' after the drive
      {"C:\\", "C:\\"},
      {"C:", "C:\\"},
      {"\\\\server\\share\\x", "\\\\server\\share\\x"},  // no drive letter: unchanged
      {"relative\\x", "relative\\x"},
  };
  for (auto [in, out] : rows) EXPECT_EQ(ShortPathName(in), out) << in;
}

TEST_F(ZipUtilsTest, NewTempFile) {
  std::string a = NewTempFile("C:\\Temp");
  // The closing backslash must make no difference: both names have to start with the same prefix,
  // with a single separator.
  std::string b = NewTempFile("C:\\Temp\\");
  EXPECT_NE(a, b);
  for (const auto& name : {a, b}) {
    EXPECT_EQ(name.rfind("C:\\Temp\\kolvane-", 0), 0u) << name;
    // The file already exists, empty, when its name is returned, so the name is taken from then
    // on.
    EXPECT_TRUE(platform::FileExists(name)) << name;
    EXPECT_EQ(platform::FileSizeOf(name), 0) << name;
  }
  EXPECT_THROW(NewTempFile("C:\\No Such Folder"), platform::EOSError);
}

TEST_F(ZipUtilsTest, CopyWholeFile) {
  std::string data;
  // Since 7 is odd, i * 7 runs through all 256 byte values in every 256 steps. Zero bytes and line
  // ends are among them, so a copy that treats the data as text would show.
  for (int i = 0; i < 200000; ++i) data += static_cast<char>(i * 7);
  WriteHostFile("C/Data/src.bin", data);
  WriteHostFile("C/Data/dst.bin", std::string(300000, 'x'));  // longer: must be truncated
  CopyWholeFile("C:\\Data\\src.bin", "C:\\Data\\dst.bin");
  EXPECT_EQ(ReadHostFile("C/Data/dst.bin"), data);
  CopyWholeFile("C:\\Data\\src.bin", "C:\\Data\\new.bin");
  EXPECT_EQ(ReadHostFile("C/Data/new.bin"), data);
  // An empty source must still produce a destination file, even though there are no bytes to
  // write.
  WriteHostFile("C/Data/empty", "");
  CopyWholeFile("C:\\Data\\empty", "C:\\Data\\empty2");
  EXPECT_TRUE(HostExists("C/Data/empty2"));

  EXPECT_THROW(CopyWholeFile("C:\\Data\\missing.bin", "C:\\Data\\out.bin"), Exception);
  // The missing source has to be noticed before the destination is created, or an empty out.bin
  // would be left behind.
  EXPECT_FALSE(HostExists("C/Data/out.bin"));
  EXPECT_THROW(CopyWholeFile("C:\\Data\\src.bin", "C:\\No Such\\out.bin"), Exception);
  // Onto itself: refused, and the source keeps its bytes.
  EXPECT_THROW(CopyWholeFile("C:\\Data\\src.bin", "c:\\data\\SRC.BIN"), Exception);
  // The second path differs only in case and names the same file, so comparing the strings exactly
  // would miss it. Opening it for writing would cut the source to nothing before it was read.
  EXPECT_EQ(ReadHostFile("C/Data/src.bin"), data);
}

TEST(ZipUtils, HasWildcard) {
  // The characters <, > and | count as wildcards along with * and ?, while square brackets are
  // ordinary characters in a name.
  const std::pair<const char*, bool> rows[] = {
      {"C:\\Data\\a.txt", false}, {"*.txt", true},   {"a?.doc", true}, {"<abc>.txt", true},
      {"a>b", true},              {"x|y", true},     {"", false},      {"[abc].txt", false},
  };
  for (auto [name, has] : rows) EXPECT_EQ(HasWildcard(name), has) << name;
}

TEST_F(ZipUtilsTest, VolumeLabels) {
  ASSERT_TRUE(SetVolumeLabel("A:\\", "PKBACK# 001"));
  EXPECT_EQ(GetVolumeLabel("A:\\"), "PKBACK# 001");
  // Setting an empty label removes the one written before.
  ASSERT_TRUE(SetVolumeLabel("A:\\", ""));
  EXPECT_EQ(GetVolumeLabel("A:\\"), "");
  // Refusing the 20 characters is accepted too. Only if the call succeeds must the label read back
  // as the first 13 of them.
  if (SetVolumeLabel("A:\\", "A LABEL OF TWENTY CH")) {
    EXPECT_EQ(GetVolumeLabel("A:\\"), "A LABEL OF TW");
  }
}

TEST_F(ZipUtilsTest, FolderHelpers) {
  EXPECT_TRUE(platform::ForceDirectories("C:\\One\\Two\\Three"));
  // Two exists, made on the way to Three, but FileExists answers for files only and gives false
  // for a folder.
  EXPECT_FALSE(FileExists("C:\\One\\Two"));
  WriteHostFile("C/One/f.txt", "f");
  EXPECT_TRUE(FileExists("C:\\One\\f.txt"));
}

TEST(ZipUtils, StringHelpers) {
  // A count longer than the string gives the whole string from either end, and a count of 0 gives
  // an empty one.
  EXPECT_EQ(LeftStr("abcdef", 3), "abc");
  EXPECT_EQ(LeftStr("ab", 5), "ab");
  EXPECT_EQ(RightStr("abcdef", 3), "def");
  EXPECT_EQ(RightStr("ab", 5), "ab");
  EXPECT_EQ(RightStr("ab", 0), "");
}

}  // namespace
}  // namespace kolvane
