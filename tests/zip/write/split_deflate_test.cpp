// Large files deflated in pieces on several threads: the joined stream inflates to the
// input (zlib and ours) for sizes around the piece size, every kind of data and level; its
// bytes do not depend on the number of threads; and in archives every peer reads it, with
// encryption, blocks, updates and cancelling, while files at the threshold and below keep
// the one-thread bytes.
#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <vector>

// First: its zlib calls must not meet the compressor's namespace kolvane::deflate.
#include "zip/write/writer_support.h"

#include "codec/decode_io.h"
#include "codec/inflate.h"
#include "zip/zip_errors.h"
#include "format/zip_format.h"
#include "zip/read/zip_reader.h"
#include "zip/write/split_deflate.h"
#include "zip/write/zip_writer.h"

namespace kolvane {
namespace {

using testing::CaptureCommand;
using testing::RandomBytes;
using testing::RunCommand;
using testing::ShellQuote;
using testing::TextBytes;
using testing::ZipFixture;
using Bytes = std::vector<uint8_t>;

constexpr size_t kPiece = TSplitDeflater::kPieceSize;
constexpr int64_t kAbove = TSplitDeflater::kSplitAbove;

struct TSplitRun {
  Bytes Out;
  int64_t Size = 0;
  uint16_t Flags = 0, Method = 0, Internal = kInternalUnknown;
};

// Reads `in` from `at` on, as a file would be read.
TReadEntryData Reader(const std::string& in, size_t& at) {
  return [&in, &at](uint8_t* buf, size_t count) {
    const size_t n = std::min(count, in.size() - at);
    std::memcpy(buf, in.data() + at, n);
    at += n;
    return n;
  };
}

TSplitRun SplitDeflate(TSplitDeflater& d, const std::string& in, int level) {
  TSplitRun r;
  size_t at = 0;
  r.Size = d.Deflate(
      r.Flags, r.Method, r.Internal, level, Reader(in, at),
      [&](const uint8_t* buf, size_t count) { r.Out.insert(r.Out.end(), buf, buf + count); });
  return r;
}

std::string ZlibInflate(const Bytes& c) {
  z_stream z{};
  EXPECT_EQ(inflateInit2(&z, -15), Z_OK);
  std::string out;
  z.next_in = const_cast<Bytef*>(c.data());
  z.avail_in = static_cast<uInt>(c.size());
  int rc = Z_OK;
  char buf[1 << 16];
  while (rc == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(buf);
    z.avail_out = sizeof buf;
    rc = inflate(&z, Z_NO_FLUSH);
    out.append(buf, sizeof buf - z.avail_out);
  }
  EXPECT_EQ(rc, Z_STREAM_END);
  EXPECT_EQ(z.avail_in, 0u) << "bytes after the final block";
  inflateEnd(&z);
  return out;
}

std::string OurInflate(const Bytes& c) {
  TMemoryDecodeIO io(c.data(), c.size(), 1 << 16);
  EXPECT_EQ(Inflate(io), kInflateOK);
  return std::string(io.Output.begin(), io.Output.end());
}

// Text with long repeats across piece boundaries, noise, and runs of one byte.
std::string Mixed(size_t n) {
  std::string s;
  for (unsigned k = 0; s.size() < n; ++k) {
    s += TextBytes(70000 + 1000 * (k % 7));
    s += RandomBytes(30000, k);
    s += std::string(5000 + k, static_cast<char>('a' + k % 26));
  }
  s.resize(n);
  return s;
}

TEST(SplitDeflate, JoinedPiecesInflateToTheInputWhateverTheThreads) {
  struct TRow {
    const char* what;
    std::string data;
  } rows[] = {{"empty", ""},
              {"one byte", "x"},
              {"a piece less one", TextBytes(kPiece - 1)},
              {"one piece", TextBytes(kPiece)},
              {"a piece and one", TextBytes(kPiece + 1)},
              {"text, 3 pieces and a bit", TextBytes(3 * kPiece + 17)},
              {"noise, 2 pieces and a bit", RandomBytes(2 * kPiece + 4000, 3)},
              {"mixed, 5 pieces and a bit", Mixed(5 * kPiece + 12345)},
              {"zeros, 4 pieces", std::string(4 * kPiece, '\0')}};
  TSplitDeflater one(1), four(4);
  for (const TRow& row : rows) {
    for (int level : {1, 6, 9}) {
      SCOPED_TRACE(std::string(row.what) + ", level " + std::to_string(level));
      const TSplitRun a = SplitDeflate(one, row.data, level);
      EXPECT_EQ(a.Size, static_cast<int64_t>(a.Out.size()));
      EXPECT_EQ(a.Method, zipfmt::kMethodDeflated);
      EXPECT_EQ(a.Flags, level <= 2 ? zipfmt::kFlagDeflateFast : level >= 8 ? zipfmt::kFlagDeflateMax : 0);
      EXPECT_TRUE(ZlibInflate(a.Out) == row.data);
      EXPECT_TRUE(OurInflate(a.Out) == row.data);
      const TSplitRun b = SplitDeflate(four, row.data, level);
      EXPECT_TRUE(a.Out == b.Out) << "the bytes depend on the threads";
    }
  }
}

TEST(SplitDeflate, PiecesCostLittleAndNoiseStaysNearItsSize) {
  TSplitDeflater d(4);
  // The dictionary carries the matches over the boundaries: text costs hardly more than
  // the one-thread stream.
  const std::string text = TextBytes(6 * kPiece);
  TDeflater single;
  uint16_t flags = 0, method = 0, internal = kInternalUnknown;
  size_t at = 0;
  const int64_t whole = single.Deflate(flags, method, internal, 6, Reader(text, at), [](const uint8_t*, size_t) {});
  const TSplitRun split = SplitDeflate(d, text, 6);
  EXPECT_LT(split.Size, whole + 6 * 200);
  EXPECT_EQ(split.Internal, zipfmt::kInternalText);
  // Noise goes into stored blocks: a few bytes per block over the input.
  const std::string noise = RandomBytes(5 * kPiece, 11);
  const TSplitRun stored = SplitDeflate(d, noise, 6);
  EXPECT_LT(stored.Size, static_cast<int64_t>(noise.size() + noise.size() / 1000));
  EXPECT_EQ(stored.Internal, 0);
}

// A callback that raises mid-entry (a cancel, a full disk) leaves no worker on the entry:
// the next entry compresses normally.
TEST(SplitDeflate, AWriteErrorStopsTheEntryAndTheNextOneIsWhole) {
  TSplitDeflater d(4);
  const std::string data = Mixed(20 * kPiece);
  uint16_t flags = 0, method = 0, internal = kInternalUnknown;
  size_t at = 0;
  EXPECT_THROW(d.Deflate(flags, method, internal, 6, Reader(data, at),
                         [&](const uint8_t*, size_t) { throw EUserCanceled("User Aborted Operation"); }),
               EUserCanceled);
  // At the first write: two pieces a thread in flight and the one read ahead.
  EXPECT_LE(at, 9 * kPiece) << "reading runs only a bounded way ahead of writing";
  const TSplitRun next = SplitDeflate(d, data, 6);
  EXPECT_TRUE(ZlibInflate(next.Out) == data);
}

class SplitBigFilesTest : public testing::WriterTest {
 protected:
  void Zip(const std::string& zip, const std::vector<std::string>& files, bool split, int threads = 4,
           const std::string& password = "", TZipCipher cipher = zcTraditional) {
    TZipWriter w;
    w.SetZipName(zip);
    w.SetRootDir("C:\\src\\");
    w.SetRelativePaths(true);
    w.FilesList() = files;
    w.PackLevel = 6;
    w.CompressThreads = threads;
    w.SplitBigFiles = split;
    w.Password = password;
    w.Cipher = cipher;
    EXPECT_EQ(w.Zip(), static_cast<int>(files.size()));
  }
  // 7-Zip's test and bsdtar's extraction of every file besides unzip's and Python's.
  void ExpectAllPeersRead(const std::string& zipRel, const std::map<std::string, std::string>& want,
                          const std::string& password = "") {
    ExpectPeersAccept(zipRel, password);
    ExpectUnzipGives(zipRel, want, password);
    int status = -1;
    const std::string pw = password.empty() ? "" : " -p" + ShellQuote(password);
    std::string out = CaptureCommand("7zz t" + pw + " " + Q(zipRel) + " 2>&1", &status);
    EXPECT_EQ(status, 0) << "7zz t: " << out;
    if (password.empty()) {
      for (const auto& [name, source] : want) {
        out = CaptureCommand("bsdtar -xOf " + Q(zipRel) + " " + ShellQuote(name), &status);
        EXPECT_EQ(status, 0) << "bsdtar " << name;
        EXPECT_TRUE(out == ReadHostFile(source)) << "bsdtar " << name;
      }
    }
  }
};

TEST_F(SplitBigFilesTest, EveryPeerReadsSplitFilesAndSmallerOnesKeepTheirBytes) {
  MakeFile("C/src/at.txt", TextBytes(kAbove));
  MakeFile("C/src/above.txt", TextBytes(kAbove + 1));
  MakeFile("C/src/empty.txt", "");
  MakeFile("C/src/mixed.bin", Mixed(kAbove + 5 * kPiece + 333));
  MakeFile("C/src/noise.bin", RandomBytes(kAbove + kPiece / 2, 5));
  const std::vector<std::string> files = {"C:\\src\\at.txt", "C:\\src\\above.txt", "C:\\src\\empty.txt",
                                          "C:\\src\\mixed.bin", "C:\\src\\noise.bin"};
  const std::map<std::string, std::string> want = {{"at.txt", "C/src/at.txt"},
                                                   {"above.txt", "C/src/above.txt"},
                                                   {"empty.txt", "C/src/empty.txt"},
                                                   {"mixed.bin", "C/src/mixed.bin"},
                                                   {"noise.bin", "C/src/noise.bin"}};
  Zip("C:\\split.zip", files, true);
  ExpectAllPeersRead("C/split.zip", want);

  // The same bytes on one thread; without the option, the one-thread encoder's.
  Zip("C:\\split1.zip", files, true, 1);
  EXPECT_TRUE(ReadHostFile("C/split.zip") == ReadHostFile("C/split1.zip"));
  Zip("C:\\plain.zip", files, false, 1);
  ZipFixture split, plain;
  ASSERT_TRUE(split.Open(HostPath("C/split.zip"))) << split.Error;
  ASSERT_TRUE(plain.Open(HostPath("C/plain.zip"))) << plain.Error;
  ASSERT_EQ(split.Entries().size(), plain.Entries().size());
  for (size_t i = 0; i < split.Entries().size(); ++i) {
    const auto& s = split.Entries()[i];
    const auto& p = plain.Entries()[i];
    SCOPED_TRACE(s.Name);
    EXPECT_EQ(s.Crc32, p.Crc32);
    // Noise does not shrink: it is stored, split or not.
    EXPECT_EQ(s.Method, s.Name == "empty.txt" || s.Name == "noise.bin" ? p.Method : zipfmt::kMethodDeflated);
    const bool wasSplit = s.Name == "above.txt" || s.Name == "mixed.bin";
    if (wasSplit) {
      EXPECT_NE(split.Data(s), plain.Data(p));
    } else {
      EXPECT_TRUE(split.Data(s) == plain.Data(p));
    }
    if (s.Name == "noise.bin") {
      EXPECT_LT(s.CompressedSize, s.UncompressedSize + s.UncompressedSize / 1000);
    }
  }
}

TEST_F(SplitBigFilesTest, EncryptedSplitFilesReadBack) {
  MakeFile("C/src/big.txt", Mixed(kAbove + 2 * kPiece + 99));
  const std::map<std::string, std::string> want = {{"big.txt", "C/src/big.txt"}};
  for (TZipCipher cipher : {zcTraditional, zcAes256}) {
    SCOPED_TRACE(cipher == zcTraditional ? "traditional" : "AES-256");
    std::filesystem::remove(HostPath("C/e.zip"));
    Zip("C:\\e.zip", {"C:\\src\\big.txt"}, true, 4, "pass word", cipher);
    TZipReader r;
    r.SetZipName("C:\\e.zip");
    r.Password = "pass word";
    r.ReadZip();
    ASSERT_EQ(r.Count(), 1);
    EXPECT_TRUE(r.FileIsOK(0));
    if (cipher == zcTraditional) {
      ExpectPeersAccept("C/e.zip", "pass word");
      ExpectUnzipGives("C/e.zip", want, "pass word");
    }
    int status = -1;
    const std::string out = CaptureCommand("7zz t -ppass\\ word " + Q("C/e.zip") + " 2>&1", &status);
    EXPECT_EQ(status, 0) << out;
  }
}

TEST_F(SplitBigFilesTest, BlocksAndAnUpdateHoldSplitFiles) {
  MakeFile("C/src/big.bin", Mixed(kAbove + 3 * kPiece));
  MakeFile("C/src/small.txt", TextBytes(5000));
  std::filesystem::create_directories(HostPath("C/out"));
  {
    TZipWriter w;
    w.SetZipName("C:\\out\\b.zip");
    w.SetRootDir("C:\\src\\");
    w.SetRelativePaths(true);
    w.FilesList() = {"C:\\src\\*.*"};
    w.SplitBigFiles = true;
    w.CompressThreads = 4;
    w.MultiZipInfo().MultiMode = mmBlocks;
    w.MultiZipInfo().FirstBlockSize = 1000000;
    w.MultiZipInfo().BlockSize = 1000000;
    EXPECT_EQ(w.Zip(), 2);
  }
  TZipReader r;
  r.SetZipName("C:\\out\\b.zip");
  r.ReadZip();
  ASSERT_EQ(r.Count(), 2);
  for (int32_t i = 0; i < r.Count(); ++i) EXPECT_TRUE(r.FileIsOK(i)) << r.FullName(i);

  // An update that replaces the big file keeps the other entry and splits the new one.
  Zip("C:\\u.zip", {"C:\\src\\big.bin", "C:\\src\\small.txt"}, true);
  MakeFile("C/src/big.bin", Mixed(kAbove + kPiece + 7), kTime1002);
  Zip("C:\\u.zip", {"C:\\src\\big.bin"}, true);
  ExpectAllPeersRead("C/u.zip", {{"big.bin", "C/src/big.bin"}, {"small.txt", "C/src/small.txt"}});
}

TEST_F(SplitBigFilesTest, ProgressReachesTheEndAndACancelKeepsTheOldArchive) {
  MakeFile("C/src/a.txt", TextBytes(2000));
  MakeFile("C/src/big.bin", Mixed(kAbove + 8 * kPiece));
  Zip("C:\\t.zip", {"C:\\src\\a.txt"}, false);
  const std::string before = ReadHostFile("C/t.zip");

  TZipWriter w;
  w.SetZipName("C:\\t.zip");
  w.FilesList() = {"C:\\src\\big.bin"};
  w.SplitBigFiles = true;
  w.CompressThreads = 4;
  int32_t last = -1;
  w.OnFilePercentDone = [&](TObject*, int32_t percent) {
    EXPECT_GE(percent, last);
    last = percent;
    if (percent >= 40) w.CancelOperation();
  };
  EXPECT_THROW(w.Zip(), EUserCanceled);
  EXPECT_GE(last, 40);
  EXPECT_TRUE(ReadHostFile("C/t.zip") == before);
  EXPECT_EQ(TempFilesIn("C"), 0u);

  TZipWriter again;
  again.SetZipName("C:\\t.zip");
  again.FilesList() = {"C:\\src\\big.bin"};
  again.SplitBigFiles = true;
  last = -1;
  again.OnFilePercentDone = [&](TObject*, int32_t percent) { last = percent; };
  EXPECT_EQ(again.Zip(), 1);
  EXPECT_EQ(last, 100);
  ExpectPeersAccept("C/t.zip");
}

// The writer with its read hook open to the test.
class THookedWriter : public TZipWriter {
 public:
  using TZipWriter::AfterReadForTests;
};

// Reading runs ahead of the joined output, yet a file rewritten while it is read is still
// read once more (and stored as it then stands), or left out after a second change with the
// old entry kept: never a mix of two versions.
TEST_F(SplitBigFilesTest, AFileChangedWhileItsPiecesAreReadIsReadAgainOrLeftOut) {
  MakeFile("C/src/big.bin", Mixed(kAbove + 2 * kPiece));
  Zip("C:\\t.zip", {"C:\\src\\big.bin"}, true);
  for (int changesWanted : {2, 1}) {
    SCOPED_TRACE(std::to_string(changesWanted) + " change(s)");
    const std::string before = ReadHostFile("C/t.zip");
    MakeFile("C/src/big.bin", Mixed(kAbove + 2 * kPiece + 5), kTime1002);
    THookedWriter w;
    w.SetZipName("C:\\t.zip");
    w.FilesList() = {"C:\\src\\big.bin"};
    w.SplitBigFiles = true;
    w.CompressThreads = 4;
    int changes = 0;
    int64_t lastRead = 0;
    bool changedThisReading = false;
    w.AfterReadForTests = [&](const std::string&, int64_t read) {
      if (read < lastRead) changedThisReading = false;  // the file is being read once more
      lastRead = read;
      // Three pieces into a reading, the tail is rewritten.
      if (changedThisReading || read < static_cast<int64_t>(3 * kPiece) || changes >= changesWanted) return;
      changedThisReading = true;
      ++changes;
      std::fstream out(HostPath("C/src/big.bin"), std::ios::in | std::ios::out | std::ios::binary);
      out.seekp(-1000, std::ios::end);
      const std::string tail = RandomBytes(1000, 100 + static_cast<unsigned>(changes));
      out.write(tail.data(), static_cast<std::streamsize>(tail.size()));
    };
    const int32_t count = w.Zip();
    EXPECT_EQ(changes, changesWanted);
    if (changesWanted == 1) {
      EXPECT_EQ(count, 1);
      EXPECT_TRUE(CaptureCommand("unzip -p " + Q("C/t.zip") + " big.bin") == ReadHostFile("C/src/big.bin"));
      ExpectPeersAccept("C/t.zip");
    } else {
      EXPECT_EQ(count, 0);
      EXPECT_TRUE(ReadHostFile("C/t.zip") == before) << "the old entry, byte for byte";
    }
    EXPECT_EQ(TempFilesIn("C"), 0u);
  }
}

}  // namespace
}  // namespace kolvane
