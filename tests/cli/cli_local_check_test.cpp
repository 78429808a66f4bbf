// Local headers checked against the central directory: an archive whose two headers of one
// entry disagree (method, compressed size, two Zip64 fields) reads as two different files
// to readers that trust one or the other, and a central record whose comment runs into the
// end record is no directory at all. Each archive is built here; kolvane-cli test and unzip
// fail the entry with its reason (list, which reads no local header, lists it), and the
// peers' verdicts are checked beside ours.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/cli_fixture.h"
#include "zip/read/reader_support.h"

namespace kolvane {
namespace {

using testing::CaptureCommand;
using testing::Put16;
using testing::Put32;
using testing::RunCommand;
using testing::ShellQuote;
using TRun = testing::TCliRun;

// One entry with the ways its local header may part from its central one.
struct TOddEntry {
  std::string Name;
  std::string Data;
  bool Deflate = true;
  int LocalMethod = -1;         // the local header's own method
  int64_t LocalSizeDelta = 0;   // added to the local compressed size
  bool LocalZip64Twice = false; // escaped local sizes and two Zip64 fields (the second wrong)
  int CommentLengthOverride = -1;  // the central comment length (no comment bytes written)
};

void Put64(std::string& s, uint64_t v) {
  Put32(s, static_cast<uint32_t>(v));
  Put32(s, static_cast<uint32_t>(v >> 32));
}

std::string BuildOdd(const std::vector<TOddEntry>& entries) {
  std::string out, central;
  for (const TOddEntry& e : entries) {
    const std::string packed = e.Deflate ? testing::RawDeflate(e.Data) : e.Data;
    const uint16_t method = e.Deflate ? 8 : 0;
    const uint32_t crc = testing::ZlibCrc(e.Data);
    const uint32_t offset = static_cast<uint32_t>(out.size());
    std::string localExtra;
    if (e.LocalZip64Twice) {
      for (uint64_t wrong : {uint64_t{0}, uint64_t{100}}) {
        Put16(localExtra, 1);
        Put16(localExtra, 16);
        Put64(localExtra, e.Data.size() + wrong);
        Put64(localExtra, packed.size() + wrong);
      }
    }
    Put32(out, 0x04034b50);
    Put16(out, 45);
    Put16(out, 0);
    Put16(out, e.LocalMethod >= 0 ? static_cast<uint32_t>(e.LocalMethod) : method);
    Put32(out, 0x5A8C6B20);
    Put32(out, crc);
    Put32(out, e.LocalZip64Twice ? 0xFFFFFFFF : static_cast<uint32_t>(packed.size() + e.LocalSizeDelta));
    Put32(out, e.LocalZip64Twice ? 0xFFFFFFFF : static_cast<uint32_t>(e.Data.size()));
    Put16(out, static_cast<uint32_t>(e.Name.size()));
    Put16(out, static_cast<uint32_t>(localExtra.size()));
    out += e.Name + localExtra + packed;

    Put32(central, 0x02014b50);
    Put16(central, 0x031E);  // made by Unix
    Put16(central, 20);
    Put16(central, 0);
    Put16(central, method);
    Put32(central, 0x5A8C6B20);
    Put32(central, crc);
    Put32(central, static_cast<uint32_t>(packed.size()));
    Put32(central, static_cast<uint32_t>(e.Data.size()));
    Put16(central, static_cast<uint32_t>(e.Name.size()));
    Put16(central, 0);
    Put16(central, e.CommentLengthOverride >= 0 ? static_cast<uint32_t>(e.CommentLengthOverride) : 0);
    Put16(central, 0);
    Put16(central, 0);
    Put32(central, 0100644u << 16);
    Put32(central, offset);
    central += e.Name;
  }
  return testing::WithEnd(out + central, static_cast<uint16_t>(entries.size()),
                          static_cast<uint32_t>(central.size()), static_cast<uint32_t>(out.size()));
}

class CliLocalCheckTest : public testing::CliSandbox {
 protected:
};

const std::string kText = [] {
  std::string t;
  for (int i = 0; i < 50; ++i) t += "hello hello hello hello, the quick brown fox jumps\n";
  return t;
}();

TOddEntry Odd() { return TOddEntry{"a.txt", kText}; }
const TOddEntry kSound{"ok.txt", "fine\n", false};

struct TCase {
  const char* Label;
  TOddEntry Entry;
  const char* Reason;
  // What the peers said of our fixture: unzip -t's and bsdtar -x's exit status is not 0.
  bool UnzipRefuses, BsdtarRefuses;
};

std::vector<TCase> Cases() {
  TOddEntry method = Odd(), bigger = Odd(), smaller = Odd(), zip64 = Odd();
  method.LocalMethod = 0;
  bigger.LocalSizeDelta = 7;
  smaller.LocalSizeDelta = -7;
  zip64.LocalZip64Twice = true;
  return {
      {"local method", method, "a.txt failed: the local header's method (0) is not the directory's (8).", true, true},
      {"local size larger", bigger,
       "a.txt failed: the local header's compressed size (69) is not the directory's (62).", false, true},
      {"local size smaller", smaller,
       "a.txt failed: the local header's compressed size (55) is not the directory's (62).", true, true},
      {"two Zip64 fields", zip64, "a.txt failed: two Zip64 fields in the local header.", false, false},
  };
}

TEST_F(CliLocalCheckTest, EntriesWhoseHeadersDisagreeFailWithTheirReason) {
  // The sound archive first: the check refuses nothing that is right.
  WriteHostFile("C/good.zip", BuildOdd({Odd(), kSound}));
  EXPECT_EQ(Cli("test " + Q("C/good.zip")).Status, 0);
  for (const TCase& c : Cases()) {
    SCOPED_TRACE(c.Label);
    std::filesystem::remove_all(HostPath("C/o"));
    WriteHostFile("C/odd.zip", BuildOdd({c.Entry, kSound}));
    // The peers: 7-Zip flags every one ("Headers Error"); unzip and bsdtar some.
    const std::string seven = CaptureCommand("7zz t " + Q("C/odd.zip") + " 2>&1");
    EXPECT_NE(seven.find("Headers Error"), std::string::npos) << seven;
    EXPECT_EQ(RunCommand("unzip -tq " + Q("C/odd.zip")) != 0, c.UnzipRefuses);
    EXPECT_EQ(RunCommand("bsdtar -xOf " + Q("C/odd.zip")) != 0, c.BsdtarRefuses);

    TRun test = Cli("test " + Q("C/odd.zip"));
    EXPECT_EQ(test.Status, 1);
    EXPECT_NE(test.Out.find(c.Reason), std::string::npos) << test.Out;
    TRun unzip = Cli("unzip " + Q("C/odd.zip") + " -d " + Q("C/o"));
    EXPECT_EQ(unzip.Status, 1);
    EXPECT_NE(unzip.Out.find(c.Reason), std::string::npos) << unzip.Out;
    EXPECT_FALSE(HostExists("C/o/a.txt"));
    EXPECT_EQ(ReadHostFile("C/o/ok.txt"), "fine\n");
    // The directory itself is sound: list shows both entries.
    TRun list = Cli("list " + Q("C/odd.zip"));
    EXPECT_EQ(list.Status, 0);
    EXPECT_NE(list.Out.find("2 file(s)"), std::string::npos);
  }
}

TEST_F(CliLocalCheckTest, ACentralCommentRunningPastItsRecordIsRefused) {
  // The last record claims a comment of 40 bytes, or of 10: where they would be stands the
  // end record (and, for 40, the end of the file).
  for (int length : {40, 10}) {
    SCOPED_TRACE(length);
    TOddEntry e = Odd();
    e.CommentLengthOverride = length;
    WriteHostFile("C/odd.zip", BuildOdd({kSound, e}));
    EXPECT_NE(RunCommand("7zz t " + Q("C/odd.zip")), 0);
    EXPECT_NE(RunCommand("unzip -tq " + Q("C/odd.zip")), 0);
    EXPECT_NE(RunCommand("bsdtar -tf " + Q("C/odd.zip")), 0);
    const std::string message = "The central header of a.txt runs past the end of the central directory";
    for (const char* command : {"list ", "test ", "unzip "}) {
      SCOPED_TRACE(command);
      TRun r = Cli(command + Q("C/odd.zip") + (std::string(command) == "unzip " ? " -d " + Q("C/o") : ""));
      EXPECT_EQ(r.Status, 2);
      EXPECT_NE(r.Err.find(message), std::string::npos) << r.Err;
    }
    EXPECT_FALSE(HostExists("C/o/ok.txt"));
  }
}

}  // namespace
}  // namespace kolvane
