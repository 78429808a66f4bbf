// Times at the edges of what an archive can hold, through kolvane-cli and beside the peers:
// the extended timestamp past 2038 (Info-ZIP writes it unsigned to 2106) and before 1970
// (signed), and DOS dates of 2100 to 2107.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <string>

#include "support/cli_fixture.h"
#include "zip/read/reader_support.h"

namespace kolvane {
namespace {

namespace fs = std::filesystem;
using testing::CaptureCommand;
using testing::RunCommand;
using testing::ShellQuote;

using TRun = testing::TCliRun;

constexpr int64_t k2040 = 2214202150;    // 2040-03-01 08:09:10 UTC
constexpr int64_t k1969 = -14182940;     // 1969-07-20 20:17:40 UTC

class CliTimesTest : public testing::CliSandbox {
 protected:
  // kolvane-cli in folder C with the time zone `tz`.
  TRun Cli(const std::string& args, const std::string& tz = "UTC") { return CliSandbox::Cli(args, "TZ=" + tz); }
  int64_t MTime(const std::string& relative) {
    struct stat st {};
    EXPECT_EQ(::lstat(HostPath(relative).c_str(), &st), 0) << relative;
    return st.st_mtime;
  }
  // Extracts the archive in C with Info-ZIP's unzip, 7-Zip and bsdtar (in UTC) into C/unzip,
  // C/7z and C/bsdtar, and expects each to give `entry` the time `want`.
  void ExpectPeersGive(const std::string& zip, const std::string& entry, int64_t want) {
    fs::create_directories(HostPath("C/unzip"));
    fs::create_directories(HostPath("C/bsdtar"));
    ASSERT_EQ(RunCommand("cd " + Q("C/unzip") + " && TZ=UTC unzip -qo ../" + zip), 0);
    ASSERT_EQ(RunCommand("cd " + Q("C") + " && TZ=UTC 7zz x -y -o7z " + zip + " >/dev/null"), 0);
    ASSERT_EQ(RunCommand("cd " + Q("C") + " && TZ=UTC bsdtar -xf " + zip + " -C bsdtar"), 0);
    for (const char* peer : {"unzip", "7z", "bsdtar"}) EXPECT_EQ(MTime(std::string("C/") + peer + "/" + entry), want) << peer;
  }
  // Two files whose times lie past 2038 and before 1970.
  void MakeFiles() {
    WriteHostFile("C/src/f", "future\n");
    WriteHostFile("C/src/g", "past\n");
    ASSERT_EQ(RunCommand("touch -d @" + std::to_string(k2040) + " " + Q("C/src/f")), 0);
    ASSERT_EQ(RunCommand("touch -d @" + std::to_string(k1969) + " " + Q("C/src/g")), 0);
  }
};

// Regression: a time past 2038-01-19 in the extended timestamp was read as a negative
// (signed) one and not set at all, so the file got the time of its extraction.
TEST_F(CliTimesTest, InfoZipTimesPast2038AndBefore1970AreRestored) {
  MakeFiles();
  ASSERT_EQ(RunCommand("cd " + Q("C/src") + " && TZ=Asia/Tokyo zip -q " + Q("C/a.zip") + " f g"), 0);
  TRun un = Cli("unzip a.zip -d out");
  ASSERT_EQ(un.Status, 0) << un.Err;
  EXPECT_EQ(MTime("C/out/f"), k2040);
  EXPECT_EQ(MTime("C/out/g"), k1969);
  // The peers agree on the time past 2038.
  ExpectPeersGive("a.zip", "f", k2040);
}

// Regression: such a time was left out of the archive, so every reader took the local DOS
// time and the file came back shifted by the time zone it was zipped in.
TEST_F(CliTimesTest, TimesPast2038AreWrittenAsInfoZipWritesThem) {
  MakeFiles();
  ASSERT_EQ(Cli("zip k.zip src/f src/g", "Asia/Tokyo").Status, 0);
  // The field Info-ZIP writes: flags 1, then the time's 32 bits (unsigned past 2038).
  const std::string fields = CaptureCommand(
      "python3 -c \"import zipfile,sys; [print(i.extra.hex()) for i in zipfile.ZipFile(sys.argv[1]).infolist()]\" " +
      Q("C/k.zip"));
  EXPECT_NE(fields.find("5554050001" "260bfa83"), std::string::npos) << fields;
  EXPECT_NE(fields.find("5554050001" "e49527ff"), std::string::npos) << fields;
  TRun un = Cli("unzip k.zip -d out");
  ASSERT_EQ(un.Status, 0) << un.Err;
  EXPECT_EQ(MTime("C/out/src/f"), k2040);
  EXPECT_EQ(MTime("C/out/src/g"), k1969);
  ExpectPeersGive("k.zip", "src/f", k2040);
}

// Regression: DOS dates of 2100 to 2107 were brought down to 2099 on reading.
TEST_F(CliTimesTest, DosDatesTo2107AreKept) {
  ASSERT_EQ(RunCommand("cd " + Q("C") + " && python3 -c \"import zipfile\n"
                                           "with zipfile.ZipFile('d.zip', 'w') as z:\n"
                                           "    z.writestr(zipfile.ZipInfo('g', (2105, 6, 7, 10, 20, 30)), 'x')\n"
                                           "    z.writestr(zipfile.ZipInfo('h', (2107, 12, 31, 23, 59, 58)), 'y')\""),
            0);
  TRun list = Cli("list d.zip");
  ASSERT_EQ(list.Status, 0) << list.Err;
  EXPECT_NE(list.Out.find("2105-06-07 10:20  8cdc1683  g\n"), std::string::npos) << list.Out;
  EXPECT_NE(list.Out.find("2107-12-31 23:59"), std::string::npos) << list.Out;
  EXPECT_NE(Cli("list --json d.zip").Out.find("\"modified\": \"2105-06-07T10:20:30\""), std::string::npos);
  ASSERT_EQ(Cli("unzip d.zip -d out").Status, 0);
  EXPECT_EQ(MTime("C/out/g"), 4273813230);  // 2105-06-07 10:20:30 in the zone of the run (UTC)
  EXPECT_EQ(MTime("C/out/h"), 4354819198);  // 2107-12-31 23:59:58
  // 7-Zip reads the same date.
  EXPECT_NE(CaptureCommand("cd " + Q("C") + " && 7zz l d.zip").find("2105-06-07 10:20:30"), std::string::npos);
}

}  // namespace
}  // namespace kolvane
