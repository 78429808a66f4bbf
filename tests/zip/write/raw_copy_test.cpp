// Archives made of another archive's entries copied raw: every entry's bytes from its local
// header through its descriptor are the source's, whatever wrote them (this writer, Info-ZIP
// streaming with descriptors, Python with Zip64 descriptors, AES and the traditional cipher),
// the new directory points at them, the peers read the copy, and a failed copy leaves the
// target as it was.
#include <gtest/gtest.h>

#include <filesystem>

#include "zip/write/raw_copy.h"
#include "zip/write/writer_support.h"

namespace kolvane {
namespace {

using testing::CaptureCommand;
using testing::RandomBytes;
using testing::RunCommand;
using testing::ShellQuote;
using testing::TextBytes;

class RawCopyTest : public testing::WriterTest {
 protected:
  // The entries of an archive as its directory gives them.
  std::vector<TZipHeaderInfo> Entries(const std::string& zipRel) {
    TZipReader r;
    r.SetZipName(Win(zipRel));
    r.ReadZip();
    std::vector<TZipHeaderInfo> out;
    for (int32_t i = 0; i < r.Count(); ++i) out.push_back(r.Entry(i));
    return out;
  }
  // The bytes of an entry from its local header through its descriptor.
  std::string RawBytes(const std::string& zipRel, const TZipHeaderInfo& e) {
    TBufferedFileStream in(Win(zipRel), platform::fmOpenRead | platform::fmShareDenyNone);
    const int64_t n = RawEntryLength(in, e);
    std::string bytes(static_cast<size_t>(n), '\0');
    in.Seek(static_cast<int64_t>(e.RelativeOffsetOfLocalHeader), soFromBeginning);
    in.ReadBuffer(bytes.data(), n);
    return bytes;
  }
  // Copies every entry of `from` but the ones named in `leaveOut`, plus a record, into `to`,
  // and checks the copy: names in order, each entry's raw bytes equal to the source's.
  void CopyAndCompare(const std::string& from, const std::string& to, const std::set<std::string>& leaveOut = {}) {
    std::vector<TZipHeaderInfo> chosen;
    for (const TZipHeaderInfo& e : Entries(from))
      if (!leaveOut.count(e.FullName())) chosen.push_back(e);
    std::vector<TZipHeaderInfo> written;
    WriteRawCopy(Win(from), chosen, {{"meta\\record.json", "{\"x\": 1}\n", 1800000000}}, Win(to), "a comment", 0600,
                 &written);
    const std::vector<TZipHeaderInfo> copy = Entries(to);
    ASSERT_EQ(copy.size(), chosen.size() + 1);
    ASSERT_EQ(written.size(), copy.size());
    for (size_t i = 0; i < chosen.size(); ++i) {
      EXPECT_EQ(copy[i].FullName(), chosen[i].FullName());
      EXPECT_EQ(copy[i].RelativeOffsetOfLocalHeader, written[i].RelativeOffsetOfLocalHeader);
      EXPECT_EQ(RawBytes(to, copy[i]), RawBytes(from, chosen[i])) << chosen[i].FullName();
    }
    EXPECT_EQ(copy.back().FullName(), "meta\\record.json");
    EXPECT_EQ(std::filesystem::status(HostPath(to)).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  }
  void ExpectAllPeersAccept(const std::string& zipRel, const std::string& password = "") {
    const std::string pw = password.empty() ? "" : " -p" + ShellQuote(password);
    const std::string out = CaptureCommand("7zz t" + pw + " " + Q(zipRel) + " 2>&1");
    EXPECT_NE(out.find("Everything is Ok"), std::string::npos) << out;
    int status = -1;
    const std::string list = CaptureCommand("bsdtar -tf " + Q(zipRel) + " 2>&1", &status);
    EXPECT_EQ(status, 0) << list;
  }
};

TEST_F(RawCopyTest, OurEntriesPlainAndEncryptedCopyByteForByte) {
  MakeFile("C/src/a.txt", TextBytes(50000));
  MakeFile("C/src/b.bin", RandomBytes(30000, 3));
  MakeFile("C/src/empty.txt", "");
  for (auto [zip, cipher, password] : {std::tuple{"C/plain.zip", zcTraditional, ""},
                                       std::tuple{"C/trad.zip", zcTraditional, "pw"},
                                       std::tuple{"C/aes.zip", zcAes256, "pw"}}) {
    TZipWriter w;
    w.SetZipName(Win(zip));
    w.SetRootDir("C:\\src\\");
    w.SetRelativePaths(true);
    w.FilesList() = {"C:\\src\\*.*"};
    w.Password = password;
    w.Cipher = cipher;
    ASSERT_EQ(w.Zip(), 3);
    const std::string copy = std::string(zip).replace(2, 0, "copy-");
    SCOPED_TRACE(copy);
    CopyAndCompare(zip, copy, {"b.bin"});
    ExpectAllPeersAccept(copy, password);
    if (cipher != zcAes256) ExpectPeersAccept(copy, password);
  }
  // The record reads back as written, and the archive comment is there.
  ASSERT_EQ(RunCommand("unzip -qo " + Q("C/copy-plain.zip") + " -d " + Q("C/o")), 0);
  EXPECT_EQ(ReadHostFile("C/o/meta/record.json"), "{\"x\": 1}\n");
  EXPECT_EQ(ReadHostFile("C/o/a.txt"), TextBytes(50000));
  EXPECT_NE(CaptureCommand("unzip -z " + Q("C/copy-plain.zip")).find("a comment"), std::string::npos);
}

TEST_F(RawCopyTest, DescriptorsOfOtherWritersCopyWhole) {
  // Info-ZIP streaming from a pipe writes descriptors; Python writes Zip64 ones when told the
  // entry may be large. Both are copied with their descriptors, and the peers read the copy.
  WriteHostFile("C/in.txt", TextBytes(20000));
  ASSERT_EQ(RunCommand("cd " + Q("C") + " && zip -q - in.txt | cat > streamed.zip"), 0);
  // Python writes descriptors to a stream it cannot seek back in.
  const std::string py =
      "import io, sys, zipfile\n"
      "class Out(io.RawIOBase):\n"
      "    def __init__(self, f): self.f = f\n"
      "    def writable(self): return True\n"
      "    def write(self, b): return self.f.write(b)\n"
      "with zipfile.ZipFile(Out(open(sys.argv[1], 'wb')), 'w', zipfile.ZIP_DEFLATED) as z:\n"
      "    with z.open('big.txt', 'w', force_zip64=True) as f: f.write(b'x' * 70000)\n"
      "    z.writestr('small.txt', b'hello')\n";
  WriteHostFile("C/make.py", py);
  ASSERT_EQ(RunCommand("python3 " + Q("C/make.py") + " " + Q("C/py64.zip")), 0);
  for (const std::string zip : {"C/streamed.zip", "C/py64.zip"}) {
    SCOPED_TRACE(zip);
    for (const TZipHeaderInfo& e : Entries(zip)) ASSERT_TRUE(e.HasDataDescriptor()) << e.FullName();
    const std::string copy = zip.substr(0, zip.size() - 4) + "-copy.zip";
    CopyAndCompare(zip, copy);
    ExpectAllPeersAccept(copy);
    ExpectPeersAccept(copy);
  }
  // Entries of two archives in one copy (what merging two versions takes).
  WriteRawCopy({{Win("C/streamed.zip"), Entries("C/streamed.zip")}, {Win("C/py64.zip"), Entries("C/py64.zip")}}, {},
               Win("C/both.zip"));
  const std::vector<TZipHeaderInfo> both = Entries("C/both.zip");
  ASSERT_EQ(both.size(), 3u);
  EXPECT_EQ(RawBytes("C/both.zip", both[0]), RawBytes("C/streamed.zip", Entries("C/streamed.zip")[0]));
  EXPECT_EQ(RawBytes("C/both.zip", both[2]), RawBytes("C/py64.zip", Entries("C/py64.zip")[1]));
  ExpectAllPeersAccept("C/both.zip");
  ExpectPeersAccept("C/both.zip");
}

TEST_F(RawCopyTest, AFailedCopyLeavesTheTargetAsItWas) {
  MakeFile("C/src/a.txt", TextBytes(1000));
  TZipWriter w;
  w.SetZipName(Win("C/a.zip"));
  w.SetRootDir("C:\\src\\");
  w.SetRelativePaths(true);
  w.FilesList() = {"C:\\src\\*.*"};
  ASSERT_EQ(w.Zip(), 1);
  WriteHostFile("C/target.zip", "old bytes");
  std::vector<TZipHeaderInfo> bad = Entries("C/a.zip");
  bad[0].RelativeOffsetOfLocalHeader += 7;  // no local header there
  EXPECT_THROW(WriteRawCopy(Win("C/a.zip"), bad, {}, Win("C/target.zip")), EBadZipFile);
  EXPECT_EQ(ReadHostFile("C/target.zip"), "old bytes");
  EXPECT_EQ(TempFilesIn("C"), 0u);
  // Nothing chosen: an archive of the stored entries alone (or of nothing) is still an archive.
  WriteRawCopy(Win("C/a.zip"), {}, {}, Win("C/none.zip"));
  EXPECT_EQ(std::filesystem::file_size(HostPath("C/none.zip")), 22u);
  ExpectAllPeersAccept("C/none.zip");
}

}  // namespace
}  // namespace kolvane
