// Deflating ahead on worker threads: the archive is byte for byte the one a single thread
// writes (levels, blocks, updates, vetoes, files large enough to spill), a file rewritten
// after a worker read it is deflated again, and a cancelled run leaves nothing behind.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/files.h"
#include "zip/zip_errors.h"
#include "zip/read/zip_reader.h"
#include "zip/write/compress_ahead.h"
#include "zip/write/writer_support.h"
#include "zip/write/zip_writer.h"

namespace kolvane {
namespace {

using testing::RandomBytes;
using testing::RunCommand;
using testing::TextBytes;

class CompressAheadTest : public testing::WriterTest {
 protected:
  // Small and large, text and noise; the noise of 700 KB deflates to more than a worker
  // keeps in memory, so its output goes through the spill file.
  void MakeTree() {
    for (int i = 0; i < 40; ++i) {
      const std::string name = "C/src/f" + std::to_string(i) + (i % 3 ? ".txt" : ".bin");
      MakeFile(name, i % 3 ? TextBytes(500 + 997 * i) : RandomBytes(300 + 1500 * i, i));
    }
    MakeFile("C/src/big/noise.dat", RandomBytes(700000, 99));
    MakeFile("C/src/big/text.log", TextBytes(900000));
    MakeFile("C/src/empty.txt", "");
  }
  void Prepare(TZipWriter& w, const std::string& zip, int threads, int level) {
    w.SetZipName(zip);
    w.SetRootDir("C:\\src\\");
    w.SetRelativePaths(true);
    w.FilesList() = {"C:\\src\\*.*"};
    w.PackLevel = level;
    w.CompressThreads = threads;
  }
};

TEST_F(CompressAheadTest, EveryThreadCountWritesTheSameBytes) {
  MakeTree();
  struct TRow {
    const char* what;
    int level;
    bool blocks;
    bool veto;  // every third file refused by OnStartZip
  } rows[] = {{"level 1", 1, false, false},
              {"level 6", 6, false, false},
              {"level 9", 9, false, false},
              {"level 6, blocks", 6, true, false},
              {"level 6, vetoes", 6, false, true}};
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.what);
    std::string single;
    for (int threads : {1, 4, 0}) {
      std::filesystem::remove_all(HostPath("C/out"));
      std::filesystem::create_directories(HostPath("C/out"));
      TZipWriter w;
      Prepare(w, "C:\\out\\t.zip", threads, row.level);
      if (row.blocks) {
        w.MultiZipInfo().MultiMode = mmBlocks;
        w.MultiZipInfo().FirstBlockSize = 300000;
        w.MultiZipInfo().BlockSize = 300000;
      }
      int seen = 0;
      if (row.veto)
        w.OnStartZip = [&](TObject*, const std::string&, TZipHeaderInfo&, bool& skip) { skip = seen++ % 3 == 0; };
      const int written = w.Zip();
      EXPECT_GT(written, 20);
      std::string bytes;
      for (const auto& e : std::filesystem::directory_iterator(HostPath("C/out")))
        bytes += e.path().filename().string() + ":" + ReadHostFile("C/out/" + e.path().filename().string());
      if (threads == 1)
        single = bytes;
      else
        EXPECT_TRUE(bytes == single) << threads << " threads";
    }
  }
  EXPECT_EQ(TempFilesIn("C"), 0u);
}

TEST_F(CompressAheadTest, AnUpdateWritesTheSameBytes) {
  MakeTree();
  TZipWriter first;
  Prepare(first, "C:\\t.zip", 1, 6);
  ASSERT_GT(first.Zip(), 0);
  // Some files newer, one new: the update replaces those and copies the rest.
  MakeFile("C/src/f4.txt", TextBytes(12345), kTime1002);
  MakeFile("C/src/f9.bin", RandomBytes(4444, 5), kTime1002);
  MakeFile("C/src/new.txt", TextBytes(777), kTime1002);
  std::string single;
  for (int threads : {1, 4}) {
    std::filesystem::copy_file(HostPath("C/t.zip"), HostPath("C/u.zip"),
                               std::filesystem::copy_options::overwrite_existing);
    TZipWriter w;
    Prepare(w, "C:\\u.zip", threads, 6);
    EXPECT_EQ(w.Zip(), 3);
    if (threads == 1)
      single = ReadHostFile("C/u.zip");
    else
      EXPECT_TRUE(ReadHostFile("C/u.zip") == single);
  }
  ExpectPeersAccept("C/u.zip");
}

TEST_F(CompressAheadTest, EncryptedEntriesTakeTheWorkersOutput) {
  MakeTree();
  for (TZipCipher cipher : {zcTraditional, zcAes256}) {
    SCOPED_TRACE(cipher == zcTraditional ? "traditional" : "AES-256");
    std::filesystem::remove(HostPath("C/t.zip"));
    TZipWriter w;
    Prepare(w, "C:\\t.zip", 4, 6);
    w.Password = "pass word";
    w.Cipher = cipher;
    ASSERT_GT(w.Zip(), 20);
    TZipReader r;
    r.SetZipName("C:\\t.zip");
    r.Password = "pass word";
    r.ReadZip();
    for (int32_t i = 0; i < r.Count(); ++i) EXPECT_TRUE(r.FileIsOK(i)) << r.FullName(i);
    if (cipher == zcTraditional) ExpectPeersAccept("C/t.zip", "pass word");
  }
}

TEST_F(CompressAheadTest, AFileRewrittenAfterAWorkerReadItIsDeflatedAgain) {
  MakeTree();
  TZipWriter w;
  Prepare(w, "C:\\t.zip", 4, 6);
  w.OnStartZip = [&](TObject*, const std::string& name, TZipHeaderInfo&, bool&) {
    // By now a worker may well have deflated this file; its bytes must not be used.
    if (name.find("f30") != std::string::npos) WriteHostFile("C/src/f30.bin", "rewritten while zipping");
  };
  ASSERT_GT(w.Zip(), 0);
  std::filesystem::remove_all(HostPath("C/x"));
  ASSERT_EQ(RunCommand("unzip -q " + Q("C/t.zip") + " f30.bin -d " + Q("C/x")), 0);
  EXPECT_EQ(ReadHostFile("C/x/f30.bin"), "rewritten while zipping");
  ExpectPeersAccept("C/t.zip");
}

TEST_F(CompressAheadTest, ACancelledRunKeepsTheOldArchiveAndLeavesNothing) {
  MakeTree();
  TZipWriter first;
  Prepare(first, "C:\\t.zip", 1, 1);
  first.FilesList() = {"C:\\src\\f1.txt"};
  ASSERT_EQ(first.Zip(), 1);
  const std::string before = ReadHostFile("C/t.zip");
  TZipWriter w;
  Prepare(w, "C:\\t.zip", 4, 6);
  w.ZipAction = zaReplace;
  int files = 0;
  w.OnStartZip = [&](TObject*, const std::string&, TZipHeaderInfo&, bool&) {
    if (++files == 10) w.CancelOperation();
  };
  EXPECT_THROW(w.Zip(), EUserCanceled);
  EXPECT_EQ(ReadHostFile("C/t.zip"), before);
  EXPECT_EQ(TempFilesIn("C"), 0u);
}

TEST(CompressAheadThreads, ZeroMeansOnePerCore) {
  EXPECT_GE(TCompressAhead::ThreadsFor(0), 1u);
  EXPECT_EQ(TCompressAhead::ThreadsFor(3), 3u);
}

}  // namespace
}  // namespace kolvane
