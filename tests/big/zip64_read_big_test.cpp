// The big Zip64 cases, run as a user would: a sparse 5 GiB file and 70,000 files, archived by
// Info-ZIP zip and by Python's zipfile, then listed, tested and extracted by kolvane-cli.
// They take minutes and several gigabytes of disk, so they run only on request (label big).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/cli_fixture.h"
#include "zip/read/reader_support.h"

namespace kolvane {
namespace {

namespace fs = std::filesystem;
using testing::CaptureCommand;
using testing::RunCommand;
using testing::ShellQuote;

constexpr int64_t kBigSize = int64_t{5} << 30;  // 5 GiB: past every 32-bit field
constexpr int kManyFiles = 70000;               // past the classic 65,535-entry count

using TRun = testing::TCliRun;

class BigZip64Test : public testing::CliSandbox {
 protected:
  // The bytes at `offset` of a host file.
  std::string BytesAt(const std::string& relative, int64_t offset, size_t n) {
    std::ifstream in(HostPath(relative), std::ios::binary);
    in.seekg(offset);
    std::string s(n, '\0');
    in.read(s.data(), static_cast<std::streamsize>(n));
    return s;
  }
};

// A 5 GiB file with marks at both ends and a hole between, and a small file after it in
// the archive, so its entry and the directory lie past 4 GiB when the big one is stored.
TEST_F(BigZip64Test, ASparseFiveGiBFile) {
  fs::create_directories(HostPath("C/src"));
  {
    const int fd = ::open(HostPath("C/src/big.bin").c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, "HEAD", 4, 0), 4);
    ASSERT_EQ(::pwrite(fd, "TAIL", 4, kBigSize - 4), 4);
    ::close(fd);
  }
  WriteHostFile("C/src/after.txt", "after the big one\n");
  struct TMaker {
    const char* Label;
    std::string Command;
  };
  const TMaker makers[] = {
      {"Info-ZIP zip -fz, deflated", "zip -q -1 -fz " + Q("C/big.zip") + " big.bin after.txt"},
      {"Python zipfile, stored, force_zip64",
       "python3 -c \"import zipfile,shutil,sys\nwith zipfile.ZipFile(sys.argv[1],'w') as z:\n"
       "  with open('big.bin','rb') as f, z.open('big.bin','w',force_zip64=True) as o: shutil.copyfileobj(f,o,1<<20)\n"
       "  z.write('after.txt')\" " +
           Q("C/big.zip")},
  };
  for (const TMaker& maker : makers) {
    SCOPED_TRACE(maker.Label);
    ASSERT_EQ(RunCommand("cd " + Q("C/src") + " && " + maker.Command), 0);
    TRun list = Cli("list big.zip");
    EXPECT_EQ(list.Status, 0) << list.Err;
    EXPECT_NE(list.Out.find("  5368709120 "), std::string::npos) << list.Out;
    EXPECT_NE(list.Out.find("  after.txt\n"), std::string::npos) << list.Out;
    EXPECT_EQ(list.Out.find("4294967295"), std::string::npos) << list.Out;
    TRun test = Cli("test big.zip");
    EXPECT_EQ(test.Status, 0) << test.Err;
    EXPECT_EQ(test.Out, "All files check OK.\n");
    TRun unzip = Cli("unzip big.zip -d out");
    EXPECT_EQ(unzip.Status, 0) << unzip.Err;
    EXPECT_EQ(unzip.Out, "2 file(s) unzipped.\n");
    EXPECT_EQ(static_cast<int64_t>(fs::file_size(HostPath("C/out/big.bin"))), kBigSize);
    EXPECT_EQ(BytesAt("C/out/big.bin", 0, 4), "HEAD");
    EXPECT_EQ(BytesAt("C/out/big.bin", kBigSize - 4, 4), "TAIL");
    EXPECT_EQ(ReadHostFile("C/out/after.txt"), "after the big one\n");
    fs::remove_all(HostPath("C/out"));
    fs::remove(HostPath("C/big.zip"));
  }
}

// 70,000 entries: more than the classic end record counts.
TEST_F(BigZip64Test, SeventyThousandFiles) {
  for (int d = 0; d < kManyFiles / 100; ++d) {
    const std::string folder = "C/many/d" + std::to_string(d);
    fs::create_directories(HostPath(folder));
    for (int f = 0; f < 100; ++f) {
      std::ofstream(HostPath(folder + "/f" + std::to_string(f) + ".txt")) << "file " << d << "/" << f << "\n";
    }
  }
  struct TMaker {
    const char* Label;
    std::string Command;
  };
  const TMaker makers[] = {
      {"Info-ZIP zip", "zip -q -r -D " + Q("C/many.zip") + " ."},
      {"Python zipfile",
       "python3 -c \"import zipfile,os,sys\nwith zipfile.ZipFile(sys.argv[1],'w',zipfile.ZIP_DEFLATED) as z:\n"
       "  for d,ds,fs in os.walk('.'):\n"
       "    for n in sorted(fs): z.write(os.path.join(d,n)[2:])\" " +
           Q("C/many.zip")},
  };
  for (const TMaker& maker : makers) {
    SCOPED_TRACE(maker.Label);
    ASSERT_EQ(RunCommand("cd " + Q("C/many") + " && " + maker.Command), 0);
    TRun list = Cli("list many.zip");
    EXPECT_EQ(list.Status, 0) << list.Err;
    EXPECT_NE(list.Out.find(" 70000 file(s)\n"), std::string::npos) << list.Out.substr(list.Out.size() - 200);
    TRun test = Cli("test many.zip");
    EXPECT_EQ(test.Status, 0) << test.Err;
    EXPECT_EQ(test.Out, "All files check OK.\n");
    TRun unzip = Cli("unzip many.zip -d out");
    EXPECT_EQ(unzip.Status, 0) << unzip.Err;
    EXPECT_EQ(unzip.Out, "70000 file(s) unzipped.\n");
    EXPECT_EQ(ReadHostFile("C/out/d699/f99.txt"), "file 699/99\n");
    int files = 0;
    for (const auto& e : fs::recursive_directory_iterator(HostPath("C/out")))
      if (e.is_regular_file()) ++files;
    EXPECT_EQ(files, kManyFiles);
    fs::remove_all(HostPath("C/out"));
    fs::remove(HostPath("C/many.zip"));
  }
}

}  // namespace
}  // namespace kolvane
