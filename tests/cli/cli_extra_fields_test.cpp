// Info-ZIP's fields that older zips and macOS write: the old Unix field 0x5855 (times, and
// uid/gid in the local header), the Unicode path 0x7075 and the Unicode comment 0x6375, each
// with the CRC-32 of the header text it stands for. The archives are built here as a macOS
// or DOS maker writes them, and what kolvane-cli unzip makes of them is put beside unzip's
// and 7-Zip's extraction of the same archive.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "support/cli_fixture.h"
#include "zip/read/reader_support.h"
#include "zip/read/zip_reader.h"

namespace kolvane {
namespace {

namespace fs = std::filesystem;
using testing::Put16;
using testing::Put32;
using testing::RunCommand;
using testing::ShellQuote;

struct TFieldEntry {
  std::string Name;  // the header's own name bytes
  std::string Data;
  uint32_t DosTime;
  uint16_t MadeBy = 0x0314;  // Unix
  uint32_t External = 0100644u << 16;
  std::string LocalExtra{}, CentralExtra{}, Comment{};
};

std::string Field(uint16_t id, const std::string& data) {
  std::string f;
  Put16(f, id);
  Put16(f, static_cast<uint32_t>(data.size()));
  return f + data;
}

// A Unicode path or comment field: version 1, the CRC of the header text, the UTF-8 text.
std::string UnicodeField(uint16_t id, const std::string& headerText, const std::string& utf8, uint32_t crcDelta = 0) {
  std::string d(1, '\x01');
  Put32(d, testing::ZlibCrc(headerText) + crcDelta);
  return Field(id, d + utf8);
}

uint32_t Dos(int y, int mo, int d, int h, int mi) {
  return (static_cast<uint32_t>(y - 1980) << 25) | (mo << 21) | (d << 16) | (h << 11) | (mi << 5);
}

std::string BuildFields(const std::vector<TFieldEntry>& entries) {
  std::string out, central;
  for (const TFieldEntry& e : entries) {
    const uint32_t crc = testing::ZlibCrc(e.Data);
    const auto offset = static_cast<uint32_t>(out.size());
    auto common = [&](std::string& s, const std::string& extra) {
      Put16(s, 20);
      Put16(s, 0);
      Put16(s, 0);
      Put32(s, e.DosTime);
      Put32(s, crc);
      Put32(s, static_cast<uint32_t>(e.Data.size()));
      Put32(s, static_cast<uint32_t>(e.Data.size()));
      Put16(s, static_cast<uint32_t>(e.Name.size()));
      Put16(s, static_cast<uint32_t>(extra.size()));
    };
    Put32(out, 0x04034b50);
    common(out, e.LocalExtra);
    out += e.Name + e.LocalExtra + e.Data;
    Put32(central, 0x02014b50);
    Put16(central, e.MadeBy);
    common(central, e.CentralExtra);
    Put16(central, static_cast<uint32_t>(e.Comment.size()));
    Put16(central, 0);
    Put16(central, 0);
    Put32(central, e.External);
    Put32(central, offset);
    central += e.Name + e.CentralExtra + e.Comment;
  }
  return testing::WithEnd(out + central, static_cast<uint16_t>(entries.size()),
                          static_cast<uint32_t>(central.size()), static_cast<uint32_t>(out.size()));
}

class CliExtraFieldsTest : public testing::Sandbox {
 protected:
  void SetUp() override {
    Sandbox::SetUp();
    const char* tz = std::getenv("TZ");
    savedTz_ = tz ? std::optional<std::string>(tz) : std::nullopt;
    // The DOS times are local times: a zone far from UTC shows the field's time apart.
    ::setenv("TZ", "Asia/Shanghai", 1);
    ::tzset();
  }
  void TearDown() override {
    if (savedTz_) ::setenv("TZ", savedTz_->c_str(), 1);
    else ::unsetenv("TZ");
    ::tzset();
    Sandbox::TearDown();
  }
  std::string Q(const std::string& relative) { return ShellQuote(HostPath(relative)); }
  // Extracts C/t.zip into C/<folder> with each extractor; false when one fails.
  void ExtractWithEach() {
    ASSERT_EQ(testing::RunCli("unzip " + Q("C/t.zip") + " -d " + Q("C/k"), Root).Status, 0);
    ASSERT_EQ(RunCommand("unzip -q " + Q("C/t.zip") + " -d " + Q("C/u")), 0);
    ASSERT_EQ(RunCommand("7zz x -y -o" + Q("C/s") + " " + Q("C/t.zip")), 0);
  }
  static int64_t MTime(const std::string& host) {
    struct stat st {};
    return ::stat(host.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_mtime) : -1;
  }

 private:
  std::optional<std::string> savedTz_;
};

constexpr uint32_t kTime = 1622548800;  // 2021-06-01 12:00:00 UTC

// 0x5855 as macOS's Archive Utility writes it: both times, uid and gid locally, the times
// centrally; no extended timestamp. The DOS time is the maker's local time, 8 h off here.
std::string UnixOldField(bool withOwner) {
  std::string d;
  Put32(d, kTime - 3600);  // atime
  Put32(d, kTime);         // mtime
  if (withOwner) {
    Put16(d, 1234);
    Put16(d, 5678);
  }
  return Field(0x5855, d);
}

TEST_F(CliExtraFieldsTest, OldUnixFieldGivesTheTimeAsUnzipAnd7zipRestoreIt) {
  TFieldEntry e{"f.txt", "hello\n", Dos(2021, 6, 1, 4, 0)};
  e.LocalExtra = UnixOldField(true);
  e.CentralExtra = UnixOldField(false);
  // The same field in the local header only: it counts there too.
  TFieldEntry localOnly{"g.txt", "local\n", Dos(2021, 6, 1, 4, 0)};
  localOnly.LocalExtra = UnixOldField(true);
  WriteHostFile("C/t.zip", BuildFields({e, localOnly}));
  ExtractWithEach();
  for (const char* name : {"f.txt", "g.txt"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(MTime(HostPath(std::string("C/u/") + name)), kTime);
    EXPECT_EQ(MTime(HostPath(std::string("C/k/") + name)), kTime);
  }
  // 7-Zip reads the central field only (the local one alone leaves it at the DOS time).
  EXPECT_EQ(MTime(HostPath("C/s/f.txt")), kTime);

  // The owner is kept in the local form only, and read from there.
  TZipReader zip;
  zip.SetZipName("C:\\t.zip");
  zip.ReadZip();
  EXPECT_EQ(zip.Entry(0).ModTimeUtc(), std::optional<int64_t>(kTime));
  EXPECT_FALSE(zip.Entry(0).UnixOwner());
  TMemoryStream bytes(ReadHostFile("C/t.zip"));
  TZipHeaderInfo local;
  ASSERT_TRUE(local.ReadLocalFromStream(bytes));
  ASSERT_TRUE(local.UnixOwner());
  EXPECT_EQ(local.UnixOwner()->Uid, 1234u);
  EXPECT_EQ(local.UnixOwner()->Gid, 5678u);
}

TEST_F(CliExtraFieldsTest, UnicodePathAndCommentStandForTheHeadersTheyMatch) {
  // A DOS maker's name in code page 437 (0x82 is é) with its UTF-8 form beside it.
  const std::string header = "caf\x82.txt";
  TFieldEntry dos{header, "x\n", Dos(2021, 6, 1, 4, 0), 0x0014, 0x20};
  dos.LocalExtra = UnicodeField(0x7075, header, "café.txt");
  dos.Comment = "caf\x82";
  dos.CentralExtra = dos.LocalExtra + UnicodeField(0x6375, dos.Comment, "café");
  // A field whose CRC is not that of its header's name was left by a program that renamed
  // the entry: the header's name holds.
  TFieldEntry stale{"renamed.txt", "y\n", Dos(2021, 6, 1, 4, 0)};
  stale.CentralExtra = stale.LocalExtra = UnicodeField(0x7075, "renamed.txt", "old-name.txt", 1);
  WriteHostFile("C/t.zip", BuildFields({dos, stale}));
  ExtractWithEach();
  for (const char* folder : {"C/k/", "C/u/", "C/s/"}) {
    SCOPED_TRACE(folder);
    EXPECT_EQ(ReadHostFile(std::string(folder) + "café.txt"), "x\n");
    EXPECT_EQ(ReadHostFile(std::string(folder) + "renamed.txt"), "y\n");
    EXPECT_FALSE(HostExists(std::string(folder) + "old-name.txt"));
  }

  TZipReader zip;
  zip.SetZipName("C:\\t.zip");
  zip.ReadZip();
  ASSERT_EQ(zip.Count(), 2);
  EXPECT_EQ(zip.FullName(0), "café.txt");
  // 7-Zip shows the same comment ("Comment = café").
  EXPECT_EQ(zip.FileComment(0), "café");
  const std::string seven = testing::CaptureCommand("7zz l -slt " + Q("C/t.zip"));
  EXPECT_NE(seven.find("Comment = café"), std::string::npos) << seven;
  // The comment's bytes stay as stored, so an update writes them back unchanged.
  ASSERT_TRUE(zip.Entry(0).FileComment());
  EXPECT_EQ(*zip.Entry(0).FileComment(), "caf\x82");
}

}  // namespace
}  // namespace kolvane
