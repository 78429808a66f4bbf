// What a Linux file is beyond its bytes, written by Kolvane and read back by the peers made at
// test time: UTF-8 names with flag bit 11, Unix modes, extended timestamps (before 1980, with
// sub-second parts, across a time-zone change), links stored as links, empty folders, and
// other programs' extra fields kept through an update (7-Zip's AES archive among them).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>

#include "platform/datetime.h"
#include "format/zip_extra.h"
#include "zip/write/writer_support.h"

namespace kolvane {
namespace {

using testing::CaptureCommand;
using testing::RunCommand;
using testing::ShellQuote;
using testing::TextBytes;

constexpr int64_t k1975 = 162907200;            // 1975-03-01 12:00:00 UTC
constexpr int64_t kSubSecond = 1700000000;      // with 0.7 s on top

class UnixEntriesTest : public testing::WriterTest {
 protected:
  void SetUp() override {
    WriterTest::SetUp();
    ::setenv("TZ", "UTC", 1);
    ::tzset();
  }
  void TearDown() override {
    ::unsetenv("TZ");
    ::tzset();
    WriterTest::TearDown();
  }
  void SetTime(const std::string& rel, int64_t sec, long nsec = 0) {
    timespec t[2] = {{static_cast<time_t>(sec), nsec}, {static_cast<time_t>(sec), nsec}};
    ASSERT_EQ(::utimensat(AT_FDCWD, HostPath(rel).c_str(), t, AT_SYMLINK_NOFOLLOW), 0) << rel;
  }
  void Link(const std::string& target, const std::string& rel) {
    ASSERT_EQ(::symlink(target.c_str(), HostPath(rel).c_str()), 0) << rel;
  }
  static uint32_t ModeOf(const std::string& host) {
    struct stat st {};
    return ::lstat(host.c_str(), &st) == 0 ? static_cast<uint32_t>(st.st_mode) : 0;
  }
  static int64_t MTimeOf(const std::string& host) {
    struct stat st {};
    return ::lstat(host.c_str(), &st) == 0 ? st.st_mtim.tv_sec : -1;
  }
  static std::string TargetOf(const std::string& host) {
    std::error_code ec;
    return std::filesystem::read_symlink(host, ec).string();
  }

  // Every case of the issue in one tree below C/src.
  void MakeLinuxTree() {
    MakeFile("C/src/café.txt", "accented\n", 0);
    MakeFile("C/src/\xF0\x9F\x98\x80 smile.txt", "emoji\n", 0);
    MakeFile("C/src/dir \xC3\xBC/na\xC3\xAFve.txt", "inside\n", 0);
    MakeFile("C/src/private.txt", "secret\n", 0);
    MakeFile("C/src/script.sh", "#!/bin/sh\necho hi\n", 0);
    MakeFile("C/src/readonly.txt", "keep\n", 0);
    MakeFile("C/src/old.txt", "1975\n", 0);
    MakeFile("C/src/subsec.txt", TextBytes(3000), 0);
    ::chmod(HostPath("C/src/private.txt").c_str(), 0600);
    ::chmod(HostPath("C/src/script.sh").c_str(), 0755);
    ::chmod(HostPath("C/src/readonly.txt").c_str(), 0444);
    SetTime("C/src/old.txt", k1975);
    SetTime("C/src/subsec.txt", kSubSecond, 700000000);
    WriteHostFile("outside.txt", "outside\n");
    Link("café.txt", "C/src/link-file");
    Link("dir \xC3\xBC", "C/src/link-dir");
    Link("nowhere.txt", "C/src/dangling");
    Link("/etc/hostname", "C/src/absolute");
    Link("../../outside.txt", "C/src/climb");
    std::filesystem::create_directories(HostPath("C/src/empty"));
    std::filesystem::create_directories(HostPath("C/src/deep/er/empty2"));
  }
  int ZipTree(TZipWriter& w, const std::string& zip = "C:\\t.zip") {
    w.SetZipName(zip);
    w.SetRootDir("C:\\src\\");
    w.SetRelativePaths(true);
    w.FilesList() = {"C:\\src\\*.*"};
    return w.Zip();
  }

  // Python's view of each entry: flag bit 11, st_mode in octal, the extended timestamp's
  // mtime (or -), and a link's target; sorted by name.
  std::map<std::string, std::string> PythonEntries(const std::string& zipRel) {
    WriteHostFile("entries.py",
                  "import sys, zipfile, struct, stat\n"
                  "z = zipfile.ZipFile(sys.argv[1])\n"
                  "for i in sorted(z.infolist(), key=lambda i: i.filename):\n"
                  "    t = '-'; x = i.extra\n"
                  "    while len(x) >= 4:\n"
                  "        hid, n = struct.unpack('<HH', x[:4])\n"
                  "        if hid == 0x5455 and x[4] & 1: t = str(struct.unpack('<i', x[5:9])[0])\n"
                  "        x = x[4 + n:]\n"
                  "    mode = i.external_attr >> 16\n"
                  "    target = z.read(i).decode() if stat.S_ISLNK(mode) else ''\n"
                  "    print('%s|%d %o %s %s' % (i.filename, (i.flag_bits >> 11) & 1, mode, t, target))\n"
                  "sys.exit(0 if z.testzip() is None else 1)\n");
    int status = -1;
    std::string out = CaptureCommand("python3 " + Q("entries.py") + " " + Q(zipRel) + " 2>&1", &status);
    EXPECT_EQ(status, 0) << out;
    std::map<std::string, std::string> entries;
    size_t at = 0;
    while (at < out.size()) {
      size_t nl = out.find('\n', at);
      std::string line = out.substr(at, nl - at);
      at = nl == std::string::npos ? out.size() : nl + 1;
      size_t bar = line.find('|');
      if (bar != std::string::npos) entries[line.substr(0, bar)] = line.substr(bar + 1);
    }
    return entries;
  }
};

TEST_F(UnixEntriesTest, PythonSeesNamesModesTimesLinksAndFolders) {
  MakeLinuxTree();
  TZipWriter w;
  ASSERT_EQ(ZipTree(w), 15);
  const int64_t now = MTimeOf(HostPath("C/src/café.txt"));
  const std::string t = std::to_string(now);
  const std::map<std::string, std::string> want = {
      {"absolute", "0 120777 " + std::to_string(MTimeOf(HostPath("C/src/absolute"))) + " /etc/hostname"},
      {"café.txt", "1 100644 " + t + " "},
      {"climb", "0 120777 " + std::to_string(MTimeOf(HostPath("C/src/climb"))) + " ../../outside.txt"},
      {"dangling", "0 120777 " + std::to_string(MTimeOf(HostPath("C/src/dangling"))) + " nowhere.txt"},
      {"deep/er/empty2/", "0 40755 " + std::to_string(MTimeOf(HostPath("C/src/deep/er/empty2"))) + " "},
      {"dir \xC3\xBC/na\xC3\xAFve.txt", "1 100644 " + std::to_string(MTimeOf(HostPath("C/src/dir \xC3\xBC/na\xC3\xAFve.txt"))) + " "},
      {"empty/", "0 40755 " + std::to_string(MTimeOf(HostPath("C/src/empty"))) + " "},
      {"link-dir", "0 120777 " + std::to_string(MTimeOf(HostPath("C/src/link-dir"))) + " dir \xC3\xBC"},
      {"link-file", "0 120777 " + std::to_string(MTimeOf(HostPath("C/src/link-file"))) + " café.txt"},
      {"old.txt", "0 100644 " + std::to_string(k1975) + " "},
      {"private.txt", "0 100600 " + std::to_string(MTimeOf(HostPath("C/src/private.txt"))) + " "},
      {"readonly.txt", "0 100444 " + std::to_string(MTimeOf(HostPath("C/src/readonly.txt"))) + " "},
      {"script.sh", "0 100755 " + std::to_string(MTimeOf(HostPath("C/src/script.sh"))) + " "},
      {"subsec.txt", "0 100644 " + std::to_string(kSubSecond) + " "},
      {"\xF0\x9F\x98\x80 smile.txt", "1 100644 " + std::to_string(MTimeOf(HostPath("C/src/\xF0\x9F\x98\x80 smile.txt"))) + " "},
  };
  EXPECT_EQ(PythonEntries("C/t.zip"), want);
  // A link is stored, never compressed; a name that is ASCII has no UTF-8 flag (above).
  for (int i = 0; i < w.Count(); ++i)
    if (w.Entry(i).IsSymLink()) {
      EXPECT_EQ(w.Entry(i).CompressionMethod, 0) << w.Entry(i).FileName();
    }
}

TEST_F(UnixEntriesTest, ZipinfoShowsUnixOriginAndTheTimeField) {
  MakeLinuxTree();
  TZipWriter w;
  ASSERT_EQ(ZipTree(w), 15);
  int status = -1;
  const std::string out = CaptureCommand("zipinfo -v " + Q("C/t.zip") + " script.sh 2>&1", &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("file system or operating system of origin:      Unix"), std::string::npos) << out;
  EXPECT_NE(out.find("Unix file attributes (100755 octal):"), std::string::npos) << out;
  EXPECT_NE(out.find("-rwxr-xr-x"), std::string::npos) << out;
  EXPECT_NE(out.find("subfield with ID 0x5455 (universal time) and 5 data bytes"), std::string::npos) << out;
  EXPECT_EQ(out.find("0x0001"), std::string::npos) << out;  // no Zip64 below 4 GiB
}

// Each peer extracts the archive with its own option for links; what comes out must be
// the tree: bytes, modes, times (whole seconds), links with their targets, empty folders.
// 7-Zip will not make a link that leads out of its folder (it does the same with Info-ZIP's
// `zip -y` archives), so it extracts all but those two and lists them as links.
TEST_F(UnixEntriesTest, PeersExtractTheTreeAsItWas) {
  MakeLinuxTree();
  TZipWriter w;
  ASSERT_EQ(ZipTree(w), 15);
  struct Peer {
    const char* name;
    std::string command;  // extracts into C/out
    bool outwardLinks;    // makes links that lead out of its folder
  } peers[] = {
      {"unzip", "unzip -q " + Q("C/t.zip") + " -d " + Q("C/out"), true},
      {"7zz", "7zz x -snl -y -bd -o" + Q("C/out") + " " + Q("C/t.zip") + " -x!absolute -x!climb >/dev/null", false},
      {"bsdtar", "bsdtar -xf " + Q("C/t.zip") + " -C " + Q("C/out"), true},
  };
  for (const Peer& p : peers) {
    SCOPED_TRACE(p.name);
    std::filesystem::remove_all(HostPath("C/out"));
    std::filesystem::create_directories(HostPath("C/out"));
    int status = -1;
    std::string out = CaptureCommand(p.command + " 2>&1", &status);
    EXPECT_EQ(status, 0) << out;
    auto host = [&](const std::string& name) { return HostPath("C/out/" + name); };
    for (const char* file : {"café.txt", "\xF0\x9F\x98\x80 smile.txt", "dir \xC3\xBC/na\xC3\xAFve.txt", "private.txt",
                             "script.sh", "readonly.txt", "old.txt", "subsec.txt"}) {
      EXPECT_EQ(ReadHostFile("C/out/" + std::string(file)), ReadHostFile("C/src/" + std::string(file))) << file;
      EXPECT_EQ(ModeOf(host(file)) & 07777, ModeOf(HostPath("C/src/" + std::string(file))) & 07777) << file;
      EXPECT_EQ(MTimeOf(host(file)), MTimeOf(HostPath("C/src/" + std::string(file)))) << file;
    }
    EXPECT_EQ(MTimeOf(host("old.txt")), k1975);
    EXPECT_EQ(MTimeOf(host("subsec.txt")), kSubSecond);
    for (const char* link : {"link-file", "link-dir", "dangling", "absolute", "climb"}) {
      const std::string name = link;
      if (!p.outwardLinks && (name == "absolute" || name == "climb")) continue;
      EXPECT_TRUE(S_ISLNK(ModeOf(host(link)))) << link;
      EXPECT_EQ(TargetOf(host(link)), TargetOf(HostPath("C/src/" + std::string(link)))) << link;
    }
    EXPECT_TRUE(std::filesystem::is_directory(host("empty")));
    EXPECT_TRUE(std::filesystem::is_directory(host("deep/er/empty2")));
    // Nothing was written through the climbing link.
    EXPECT_EQ(ReadHostFile("outside.txt"), "outside\n");
  }
  const std::string listing = CaptureCommand("7zz l -slt " + Q("C/t.zip"));
  for (const char* link : {"absolute", "climb"}) {
    const size_t at = listing.find(std::string("Path = ") + link + "\n");
    ASSERT_NE(at, std::string::npos) << link;
    EXPECT_NE(listing.find("Attributes =  lrwxrwxrwx", at), std::string::npos) << link;
  }
}

TEST_F(UnixEntriesTest, FollowingLinksStoresTargetsButNeverWalksLinkedFolders) {
  MakeLinuxTree();
  TZipWriter w;
  w.FollowLinks = true;
  ASSERT_EQ(ZipTree(w), 13);  // neither the dangling link nor the linked folder or anything in it
  const auto entries = PythonEntries("C/t.zip");
  EXPECT_EQ(entries.count("link-dir"), 0u);
  EXPECT_EQ(entries.count("dangling"), 0u);
  EXPECT_EQ(entries.count("link-dir/na\xC3\xAFve.txt"), 0u);
  ASSERT_EQ(entries.count("link-file"), 1u);
  EXPECT_EQ(entries.at("link-file").substr(0, 9), "0 100644 ");
  ASSERT_EQ(entries.count("climb"), 1u);
  EXPECT_EQ(entries.at("climb").substr(0, 9), "0 100644 ");
  std::vector<uint8_t> buf;
  EXPECT_EQ(w.UnZipToBuffer(buf, "climb"), 1);
  EXPECT_EQ(std::string(buf.begin(), buf.end()), "outside\n");
}

TEST_F(UnixEntriesTest, NamedLinksAreLinksWhateverTheyPointTo) {
  MakeLinuxTree();
  TZipWriter w;
  w.SetZipName("C:\\t.zip");
  w.SetRootDir("C:\\src\\");
  w.SetRelativePaths(true);
  w.FilesList() = {"C:\\src\\link-dir", "C:\\src\\dangling", "C:\\src\\link-file"};
  ASSERT_EQ(w.Zip(), 3);
  const auto entries = PythonEntries("C/t.zip");
  ASSERT_EQ(entries.size(), 3u);
  for (auto& [name, view] : entries) EXPECT_EQ(view.substr(2, 6), "120777") << name;
}

// The update rule compares UTC times: a time-zone change between backup and update neither
// rewrites unchanged files nor misses a changed one (the DOS time alone did both).
TEST_F(UnixEntriesTest, ATimeZoneChangeNeitherMissesNorRewrites) {
  MakeFile("C/src/a.txt", "first\n", 0);
  MakeFile("C/src/b.txt", "same\n", 0);
  SetTime("C/src/a.txt", 1750000000);
  SetTime("C/src/b.txt", 1750000000);
  {
    TZipWriter w;
    ASSERT_EQ(ZipTree(w), 2);
  }
  struct Row {
    const char* tz;
  } rows[] = {{"America/New_York"}, {"Asia/Tokyo"}, {"UTC"}};
  int64_t when = 1750000000;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.tz);
    ::setenv("TZ", r.tz, 1);
    ::tzset();
    {
      TZipWriter same;
      EXPECT_EQ(ZipTree(same), 0);  // nothing changed: nothing rewritten
    }
    // a.txt edited ten seconds after its entry was made.
    when += 10;
    WriteHostFile("C/src/a.txt", std::string("edited at ") + std::to_string(when) + "\n");
    SetTime("C/src/a.txt", when);
    TZipWriter changed;
    EXPECT_EQ(ZipTree(changed), 1);
    std::vector<uint8_t> buf;
    EXPECT_EQ(changed.UnZipToBuffer(buf, "a.txt"), 1);
    EXPECT_EQ(std::string(buf.begin(), buf.end()), ReadHostFile("C/src/a.txt"));
  }
}

// An update copies the entries it keeps with their local and central extra fields byte for
// byte: Info-ZIP's times and uid/gid here.
TEST_F(UnixEntriesTest, AnUpdateKeepsInfoZipExtraFieldsByteForByte) {
  MakeFile("C/src/a.txt", TextBytes(2000), 0);
  MakeFile("C/src/new.txt", "new\n", 0);
  ASSERT_EQ(RunCommand("cd " + Q("C/src") + " && zip -q -X- ../iz.zip a.txt"), 0);
  WriteHostFile("extras.py",
                "import sys, zipfile, struct\n"
                "z = zipfile.ZipFile(sys.argv[1]); f = open(sys.argv[1], 'rb')\n"
                "i = z.getinfo('a.txt')\n"
                "f.seek(i.header_offset); h = f.read(30)\n"
                "n, m = struct.unpack('<HH', h[26:30]); f.read(n)\n"
                "print(i.extra.hex(), f.read(m).hex())\n");
  const std::string before = CaptureCommand("python3 " + Q("extras.py") + " " + Q("C/iz.zip"));
  ASSERT_NE(before.find("5554"), std::string::npos) << before;  // "UT"
  ASSERT_NE(before.find("7578"), std::string::npos) << before;  // "ux"
  TZipWriter w;
  w.SetZipName("C:\\iz.zip");
  w.SetRootDir("C:\\src\\");
  w.SetRelativePaths(true);
  w.FilesList() = {"C:\\src\\new.txt"};
  ASSERT_EQ(w.Zip(), 1);
  EXPECT_EQ(CaptureCommand("python3 " + Q("extras.py") + " " + Q("C/iz.zip")), before);
  ExpectPeersAccept("C/iz.zip");
}

TEST_F(UnixEntriesTest, ASevenZipAesArchiveUpdatedByKolvaneStillPassesItsTest) {
  MakeFile("C/src/secret.txt", TextBytes(5000), 0);
  MakeFile("C/src/added.txt", "added by Kolvane\n", 0);
  ASSERT_EQ(RunCommand("cd " + Q("C/src") + " && 7zz a -tzip -mem=AES256 -pPW -bd ../aes.zip secret.txt >/dev/null"), 0);
  TZipWriter w;
  w.SetZipName("C:\\aes.zip");
  w.SetRootDir("C:\\src\\");
  w.SetRelativePaths(true);
  w.FilesList() = {"C:\\src\\added.txt"};
  ASSERT_EQ(w.Zip(), 1);
  int status = -1;
  std::string out = CaptureCommand("7zz t -pPW -bd " + Q("C/aes.zip") + " 2>&1", &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("Everything is Ok"), std::string::npos) << out;
  EXPECT_NE(out.find("Files: 2"), std::string::npos) << out;
  out = CaptureCommand("7zz t -pWRONG -bd " + Q("C/aes.zip") + " 2>&1", &status);
  EXPECT_NE(status, 0) << out;  // the password still guards the old entry
}

}  // namespace
}  // namespace kolvane
