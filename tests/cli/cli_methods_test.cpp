// The methods that are not deflate: bzip2, LZMA, xz and Zstandard through their libraries,
// Deflate64 through our own inflater, and PPMd named and failed. Each archive is made here
// by a peer (7-Zip, Python's zipfile) or, for Zstandard, by libzstd in the test, and read
// by kolvane-cli's test, unzip and list.
#include <gtest/gtest.h>
#include <zstd.h>

#include <filesystem>

#include "support/cli_fixture.h"
#include "zip/read/reader_support.h"

namespace kolvane {
namespace {

using testing::BuildZip;
using testing::CaptureCommand;
using testing::RunCommand;
using testing::ShellQuote;
using testing::TBuildEntry;
using TRun = testing::TCliRun;

class CliMethodsTest : public testing::CliSandbox {
 protected:
  void SetUp() override {
    Sandbox::SetUp();
    // Words for the codecs to work on, random blocks repeated 40 KB apart (Deflate64 has to
    // reach past deflate's 32 KiB window and copy more than 258 bytes at once), and a
    // random tail nothing can shrink.
    std::string text;
    uint32_t x = 12345;
    const char* words[] = {"alpha ", "beta ", "gamma\n", "delta ", "epsilon "};
    while (text.size() < 300000) {
      x = x * 1103515245 + 12345;
      text += words[(x >> 16) % 5];
    }
    const std::string block = testing::Incompressible(40000, 7);
    text += block + block + block + block + testing::Incompressible(3000, 9);
    Text = text;
    WriteHostFile("C/in/f.txt", Text);
    WriteHostFile("C/in/small.txt", "a few bytes\n");
  }

  // A one-entry archive whose data is `packed`, under method `method`.
  std::string OneEntry(const std::string& name, const std::string& plain, const std::string& packed,
                       uint16_t method) {
    TBuildEntry e(name, packed);
    e.Method = method;
    std::string zip = BuildZip({e});
    // The builder took the packed bytes for the plain ones: CRC and size are the plain's.
    const uint32_t crc = testing::ZlibCrc(plain);
    for (size_t at : {size_t{14}, zip.find("PK\x01\x02") + 16})
      for (int k = 0; k < 4; ++k) zip[at + k] = static_cast<char>((crc >> (8 * k)) & 0xFF);
    const uint32_t size = static_cast<uint32_t>(plain.size());
    for (size_t at : {size_t{22}, zip.find("PK\x01\x02") + 24})
      for (int k = 0; k < 4; ++k) zip[at + k] = static_cast<char>((size >> (8 * k)) & 0xFF);
    return zip;
  }

  std::string Text;
};

std::string ZstdCompress(const std::string& data, int level) {
  std::string out(ZSTD_compressBound(data.size()), '\0');
  const size_t n = ZSTD_compress(out.data(), out.size(), data.data(), data.size(), level);
  EXPECT_FALSE(ZSTD_isError(n));
  out.resize(n);
  return out;
}

struct TMaker {
  const char* Label;
  const char* Command;  // run in C/in, writes ../out.zip
  const char* Method;   // what list shows
};

const TMaker kMakers[] = {
    {"7zz bzip2", "7zz a -tzip -mm=BZip2 ../out.zip f.txt small.txt", "bzip2"},
    {"7zz Deflate64", "7zz a -tzip -mm=Deflate64 -mx=9 ../out.zip f.txt small.txt", "Deflate64"},
    {"7zz LZMA", "7zz a -tzip -mm=LZMA ../out.zip f.txt small.txt", "LZMA"},
    {"7zz LZMA with end marker", "7zz a -tzip -mm=LZMA:eos ../out.zip f.txt small.txt", "LZMA"},
    {"7zz xz", "7zz a -tzip -mm=XZ ../out.zip f.txt small.txt", "xz"},
    {"python bzip2",
     "python3 -c \"import zipfile; z=zipfile.ZipFile('../out.zip','w',zipfile.ZIP_BZIP2); "
     "z.write('f.txt'); z.write('small.txt'); z.close()\"",
     "bzip2"},
    {"python lzma",
     "python3 -c \"import zipfile; z=zipfile.ZipFile('../out.zip','w',zipfile.ZIP_LZMA); "
     "z.write('f.txt'); z.write('small.txt'); z.close()\"",
     "LZMA"},
};

TEST_F(CliMethodsTest, PeersArchivesOfEachMethodTestUnzipAndList) {
  for (const TMaker& m : kMakers) {
    SCOPED_TRACE(m.Label);
    std::filesystem::remove(HostPath("C/out.zip"));
    std::filesystem::remove_all(HostPath("C/o"));
    ASSERT_EQ(RunCommand(std::string("cd ") + Q("C/in") + " && " + m.Command), 0);
    // unzip agrees that the archive is sound (it reads bzip2 and Deflate64; 7zz all).
    ASSERT_EQ(RunCommand("7zz t " + Q("C/out.zip")), 0);

    TRun test = Cli("test " + Q("C/out.zip"));
    EXPECT_EQ(test.Status, 0) << test.Out << test.Err;
    EXPECT_EQ(test.Out, "All files check OK.\n");

    TRun unzip = Cli("unzip " + Q("C/out.zip") + " -d " + Q("C/o"));
    EXPECT_EQ(unzip.Status, 0) << unzip.Out << unzip.Err;
    EXPECT_EQ(ReadHostFile("C/o/f.txt"), Text);
    EXPECT_EQ(ReadHostFile("C/o/small.txt"), "a few bytes\n");

    TRun list = Cli("list " + Q("C/out.zip"));
    EXPECT_EQ(list.Status, 0);
    EXPECT_NE(list.Out.find(std::string("  ") + m.Method + " "), std::string::npos) << list.Out;
  }
}

TEST_F(CliMethodsTest, ZstandardEntriesMadeWithLibzstd) {
  // One frame, and two frames one after the other (a stream may hold several).
  const std::string half = Text.substr(0, Text.size() / 2);
  const std::string rest = Text.substr(Text.size() / 2);
  WriteHostFile("C/one.zip", OneEntry("f.txt", Text, ZstdCompress(Text, 3), 93));
  WriteHostFile("C/two.zip", OneEntry("f.txt", Text, ZstdCompress(half, 1) + ZstdCompress(rest, 19), 93));
  for (const char* zip : {"C/one.zip", "C/two.zip"}) {
    SCOPED_TRACE(zip);
    std::filesystem::remove_all(HostPath("C/o"));
    EXPECT_EQ(Cli(std::string("test ") + Q(zip)).Status, 0);
    EXPECT_EQ(Cli(std::string("unzip ") + Q(zip) + " -d " + Q("C/o")).Status, 0);
    EXPECT_EQ(ReadHostFile("C/o/f.txt"), Text);
    EXPECT_NE(Cli(std::string("list ") + Q(zip)).Out.find("  zstd "), std::string::npos);
  }
  // 7-Zip reads it as well, so the fixture is a real Zstandard entry.
  EXPECT_EQ(RunCommand("7zz t " + Q("C/one.zip")), 0);
}

TEST_F(CliMethodsTest, PpmdIsNamedAndFails) {
  ASSERT_EQ(RunCommand("cd " + Q("C/in") + " && 7zz a -tzip -mm=PPMd ../out.zip f.txt"), 0);
  TRun test = Cli("test " + Q("C/out.zip"));
  EXPECT_EQ(test.Status, 1);
  EXPECT_NE(test.Out.find("f.txt failed: unsupported compression method 98 (PPMd)."), std::string::npos)
      << test.Out;
  TRun unzip = Cli("unzip " + Q("C/out.zip") + " -d " + Q("C/o"));
  EXPECT_EQ(unzip.Status, 1);
  EXPECT_FALSE(HostExists("C/o/f.txt"));
  EXPECT_NE(Cli("list " + Q("C/out.zip")).Out.find("  PPMd "), std::string::npos);
}

// Damaged and cut streams fail their entry with what the library found, write nothing, and
// leave the other entries alone.
TEST_F(CliMethodsTest, DamagedStreamsFailWithTheirReason) {
  struct TCase {
    const char* Label;
    const char* Command;
    const char* Reason;
    bool Cut;  // cut the data short, else flip a byte in its middle
  };
  const TCase cases[] = {
      {"bzip2 damaged", "7zz a -tzip -mm=BZip2 ../out.zip f.txt", "damaged data (bzip2: ", false},
      {"xz cut", "7zz a -tzip -mm=XZ ../out.zip f.txt", "damaged data (xz: ", true},
      {"LZMA cut", "7zz a -tzip -mm=LZMA ../out.zip f.txt", "damaged data (LZMA: ", true},
      {"Deflate64 damaged", "7zz a -tzip -mm=Deflate64 ../out.zip f.txt", "f.txt failed: ", false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Label);
    std::filesystem::remove(HostPath("C/out.zip"));
    std::filesystem::remove_all(HostPath("C/o"));
    ASSERT_EQ(RunCommand(std::string("cd ") + Q("C/in") + " && " + c.Command), 0);
    std::string zip = ReadHostFile("C/out.zip");
    const uint32_t lengths = testing::GetLE32At(zip, 26);  // the name's and the extra field's
    const size_t dataStart = 30 + (lengths & 0xFFFF) + (lengths >> 16);
    const size_t central = zip.find("PK\x01\x02");
    if (c.Cut) {
      // The entry's data keeps its recorded size, the second half zeros: the stream ends early.
      for (size_t i = dataStart + (central - dataStart) / 2; i < central; ++i) zip[i] = 0;
    } else {
      zip[dataStart + (central - dataStart) / 2] ^= 0x55;
    }
    WriteHostFile("C/bad.zip", zip);
    TRun test = Cli("test " + Q("C/bad.zip"));
    EXPECT_EQ(test.Status, 1) << test.Out;
    EXPECT_NE(test.Out.find(c.Reason), std::string::npos) << test.Out;
    TRun unzip = Cli("unzip " + Q("C/bad.zip") + " -d " + Q("C/o"));
    EXPECT_EQ(unzip.Status, 1);
    EXPECT_FALSE(HostExists("C/o/f.txt"));
  }
}

}  // namespace
}  // namespace kolvane
