// Zip64 at full size, on demand only (ctest -L big): a sparse 5 GiB file stored, deflated and
// deflated in pieces (--split-big), 70,000 small files, and an update whose entries land past
// 4 GiB. Each archive is made by kolvane-cli or the engine and then listed, tested and
// extracted by the peers.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/cli_fixture.h"
#include "zip/write/writer_support.h"

namespace kolvane {
namespace {

using testing::CaptureCommand;
using testing::ShellQuote;
using testing::TextBytes;

constexpr uint64_t kFiveGiB = 5ULL << 30;

class Zip64BigTest : public testing::WriterTest {
 protected:
  std::string Cli(const std::string& args, int* status) {
    const testing::TCliRun r = testing::RunCli("zip " + args, Root, {.Folder = HostPath("C/src"), .MergeErr = true});
    *status = r.Status;
    return r.Out;
  }
  void ExpectRuns(const std::string& command, const std::string& wanted = "") {
    int status = -1;
    const std::string out = CaptureCommand(command + " 2>&1", &status);
    EXPECT_EQ(status, 0) << command << "\n" << out.substr(0, 2000);
    if (!wanted.empty()) {
      EXPECT_NE(out.find(wanted), std::string::npos) << command << "\n" << out.substr(0, 2000);
    }
  }
};

TEST_F(Zip64BigTest, ASparseFiveGiBFileStoredAndDeflated) {
  std::filesystem::create_directories(HostPath("C/src"));
  { std::ofstream(HostPath("C/src/huge.img")); }
  std::filesystem::resize_file(HostPath("C/src/huge.img"), kFiveGiB);
  MakeFile("C/src/small.txt", TextBytes(1000));
  for (const char* level : {"-0", "-1", "-1 --split-big"}) {
    SCOPED_TRACE(level);
    std::filesystem::remove(HostPath("C/t.zip"));
    int status = -1;
    std::string out = Cli(std::string(level) + " ../t.zip huge.img small.txt", &status);
    ASSERT_EQ(status, 0) << out;
    EXPECT_EQ(out, "2 file(s) zipped.\n");
    const std::string zip = Q("C/t.zip");
    ExpectRuns("unzip -l " + zip, "5368709120");
    ExpectRuns("zipinfo -v " + zip + " huge.img", "subfield with ID 0x0001 (PKWARE 64-bit sizes)");
    ExpectRuns("unzip -tq " + zip, "No errors detected");
    ExpectRuns("7zz t -bd " + zip, "Everything is Ok");
    ExpectRuns("bsdtar -tvf " + zip, "5368709120");
    ExpectRuns("python3 -c " + ShellQuote("import sys, zipfile; z = zipfile.ZipFile(sys.argv[1]); "
                                          "assert z.getinfo('huge.img').file_size == 5368709120; "
                                          "sys.exit(0 if z.testzip() is None else 1)") +
               " " + zip);
    // Extracted whole: every byte comes out.
    ExpectRuns("unzip -p " + zip + " huge.img | wc -c", "5368709120");
    ExpectRuns("bsdtar -xOf " + zip + " huge.img | wc -c", "5368709120");
    ExpectRuns("unzip -p " + zip + " small.txt | cmp - " + Q("C/src/small.txt"));
  }
  std::filesystem::remove(HostPath("C/t.zip"));
  std::filesystem::remove(HostPath("C/src/huge.img"));
}

TEST_F(Zip64BigTest, SeventyThousandSmallFiles) {
  constexpr int kFiles = 70000;
  std::filesystem::create_directories(HostPath("C/src/many"));
  for (int i = 0; i < kFiles; ++i) {
    const std::string name = "C/src/many/f" + std::to_string(i / 1000) + "_" + std::to_string(i % 1000);
    std::ofstream(HostPath(name)) << "file " << i << "\n";
  }
  int status = -1;
  std::string out = Cli("-r ../t.zip many", &status);
  ASSERT_EQ(status, 0) << out;
  EXPECT_EQ(out, "70000 file(s) zipped.\n");
  const std::string zip = Q("C/t.zip");
  ExpectRuns("unzip -l " + zip + " | tail -1", "70000 files");
  ExpectRuns("unzip -tq " + zip, "No errors detected");
  ExpectRuns("7zz t -bd " + zip, "Files: 70000");
  ExpectRuns("bsdtar -tf " + zip + " | wc -l", "70000");
  ExpectRuns("python3 -c " + ShellQuote("import sys, zipfile; z = zipfile.ZipFile(sys.argv[1]); "
                                        "data = open(sys.argv[1], 'rb').read(); "
                                        "assert b'PK\\x06\\x06' in data[-200:] and b'PK\\x06\\x07' in data[-200:]; "
                                        "print(len(z.namelist())); sys.exit(0 if z.testzip() is None else 1)") +
                 " " + zip,
             "70000");
  std::filesystem::create_directories(HostPath("C/out"));
  ExpectRuns("unzip -qq " + zip + " -d " + Q("C/out") + " && find " + Q("C/out") + " -type f | wc -l", "70000");
  EXPECT_EQ(ReadHostFile("C/out/many/f69_999"), "file 69999\n");
  std::filesystem::remove_all(HostPath("C/out"));
  std::filesystem::remove_all(HostPath("C/src/many"));
  std::filesystem::remove(HostPath("C/t.zip"));
}

// A file of less than 2 GiB has no room for Zip64 sizes in the local header written before
// its data; one that grows past 4 GiB while it is read is taken back and named, and the
// archive holds the rest, right.
TEST_F(Zip64BigTest, AFileThatGrowsPast4GiBWhileReadIsLeftOutAndTheArchiveStaysRight) {
  MakeFile("C/src/grows.log", TextBytes(100000));
  MakeFile("C/src/other.txt", "other\n");
  TZipWriter w;
  w.SetZipName("C:\\t.zip");
  w.PackLevel = 0;
  w.FilesList() = {"C:\\src\\grows.log", "C:\\src\\other.txt"};
  // It grows during the first read and again during the second (a changed file is read once
  // more), so it is left out rather than stored as it stands after the first change. A read
  // starts where the file's percentage falls back.
  int grown = 0, lastPercent = -1;
  w.OnFilePercentDone = [&](TObject*, int32_t percent) {
    const bool newRead = percent < lastPercent || lastPercent < 0;
    lastPercent = percent;
    if (!newRead || grown == 2) return;
    ++grown;
    std::filesystem::resize_file(HostPath("C/src/grows.log"), (4ULL << 30) + 100 * grown);
  };
  std::vector<std::string> skipped;
  std::vector<TSkipReason> reasons;
  w.OnSkippingFile = [&](TObject*, TSkipReason reason, const std::string& name, int32_t) {
    skipped.push_back(name);
    reasons.push_back(reason);
  };
  std::vector<TLeftOutReason> leftOut;
  w.OnFileLeftOut = [&](TObject*, const std::string&, TLeftOutReason reason, const std::string&) {
    leftOut.push_back(reason);
  };
  ASSERT_EQ(w.Zip(), 1);
  EXPECT_EQ(skipped, std::vector<std::string>{"C:\\src\\grows.log"});
  // The second read begins with room for Zip64 sizes in its header, so the older event gives
  // the reason of a file that could not be read whole; the left-out reason says what happened.
  EXPECT_EQ(reasons, std::vector<TSkipReason>{kSkipCannotOpen});
  EXPECT_EQ(leftOut, std::vector<TLeftOutReason>{loChanged});
  ExpectRuns("python3 -c " + ShellQuote("import sys, zipfile; z = zipfile.ZipFile(sys.argv[1]); print(z.namelist()); "
                                        "sys.exit(0 if z.testzip() is None else 1)") +
                 " " + Q("C/t.zip"),
             "['other.txt']");
  ExpectRuns("unzip -tq " + Q("C/t.zip"), "No errors detected");
  std::filesystem::remove(HostPath("C/src/grows.log"));
}

// A writer whose output begins far in: the gap before is never written (sparse).
class TFarWriter : public TZipWriter {
 public:
  explicit TFarWriter(int64_t start) { OutputStartForTests = start; }
};

TEST_F(Zip64BigTest, AnUpdatePast4GiBCarriesItsEntriesWithZip64Offsets) {
  MakeFile("C/src/a.txt", TextBytes(20000));
  MakeFile("C/src/b.txt", TextBytes(3000));
  {
    TZipWriter w;
    w.SetZipName("C:\\t.zip");
    w.FilesList() = {"C:\\src\\a.txt"};
    ASSERT_EQ(w.Zip(), 1);
  }
  // The carried-over entry's header lands at 0xFFFFFFFF, the new file's after it.
  TFarWriter w(0xFFFFFFFFLL);
  w.SetZipName("C:\\t.zip");
  w.FilesList() = {"C:\\src\\b.txt"};
  ASSERT_EQ(w.Zip(), 1);
  ExpectRuns("python3 -c " +
                 ShellQuote("import sys, zipfile; z = zipfile.ZipFile(sys.argv[1]); "
                            "print([(i.filename, i.header_offset) for i in z.infolist()]); "
                            "sys.exit(0 if z.testzip() is None else 1)") +
                 " " + Q("C/t.zip"),
             "[('a.txt', 4294967295), ('b.txt', 42949");
  // (7-Zip does not take a file that begins with 4 GiB of zeros for an archive at all.)
  ExpectRuns("unzip -tq " + Q("C/t.zip"), "No errors detected");
  std::filesystem::remove(HostPath("C/t.zip"));
}

}  // namespace
}  // namespace kolvane

namespace kolvane {
namespace {

// The local header is written before the file is read, so a file that may still grow past
// 4 GiB while it is read gets room for Zip64 sizes up front: from 2 GiB on, exactly.
TEST_F(Zip64BigTest, TheLocalZip64ReserveStartsAtExactly2GiB) {
  std::filesystem::create_directories(HostPath("C/src"));
  struct Row {
    uint64_t Size;
    bool Reserved;
  };
  for (const Row row : {Row{(1ULL << 31) - 1, false}, Row{1ULL << 31, true}}) {
    SCOPED_TRACE(row.Size);
    { std::ofstream(HostPath("C/src/edge.img")); }
    std::filesystem::resize_file(HostPath("C/src/edge.img"), row.Size);
    std::filesystem::remove(HostPath("C/t.zip"));
    int status = -1;
    const std::string out = Cli("-1 ../t.zip edge.img", &status);
    ASSERT_EQ(status, 0) << out;
    // The one entry's local header is at offset 0: its extra field follows the name.
    std::ifstream in(HostPath("C/t.zip"), std::ios::binary);
    std::string head(30, '\0');
    ASSERT_TRUE(in.read(head.data(), 30));
    const auto u16 = [&](size_t at) { return static_cast<uint8_t>(head[at]) | static_cast<uint8_t>(head[at + 1]) << 8; };
    const size_t nameLen = u16(26), extraLen = u16(28);
    std::string rest(nameLen + extraLen, '\0');
    ASSERT_TRUE(in.read(rest.data(), static_cast<std::streamsize>(rest.size())));
    head += rest;
    bool zip64 = false;
    for (size_t at = 30 + nameLen; at + 4 <= head.size(); at += 4 + u16(at + 2)) zip64 |= u16(at) == 0x0001;
    EXPECT_EQ(zip64, row.Reserved);
    ExpectRuns("unzip -tq " + Q("C/t.zip"), "No errors detected");
  }
  std::filesystem::remove(HostPath("C/t.zip"));
  std::filesystem::remove(HostPath("C/src/edge.img"));
}

}  // namespace
}  // namespace kolvane
