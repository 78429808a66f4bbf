// kolvane-cli list, test and unzip of an archive on a real OpenSSH server on 127.0.0.1, read
// in place: the results of a local archive, only the needed bytes fetched, damage found, and
// an unknown server refused before anything is read.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

// First: its zlib calls must not meet the engine's own deflate names declared later.
#include "zip/read/reader_support.h"

#include "support/cli_fixture.h"
#include "support/ssh_server.h"

namespace kolvane {
namespace {

using testing::CaptureCommand;
using testing::Incompressible;
using testing::ShellQuote;

class CliRemoteArchiveTest : public testing::Sandbox {
 protected:
  void SetUp() override {
    Sandbox::SetUp();
    const std::string pub = testing::MakeSshKey(std::string(std::getenv("HOME")) + "/.ssh/id_ed25519");
    std::string error;
    if (!server_.Start(HostPath("server"), pub, error)) GTEST_SKIP() << error;
    WriteHostFile("C/src/notes.txt", "a line of notes\n");
    WriteHostFile("C/src/deep/report.txt", std::string(5000, 'r'));
    WriteHostFile("C/src/video.bin", Incompressible(6 << 20));
    std::filesystem::create_directories(HostPath("C/remote"));
    ASSERT_EQ(Cli("zip -q -r " + ShellQuote(HostPath("C/remote/a.zip")) + " src", HostPath("C")).Status, 0);
    url_ = "sftp://127.0.0.1:" + std::to_string(server_.Port()) + HostPath("C/remote/a.zip");
  }
  void TearDown() override {
    server_.Stop();
    Sandbox::TearDown();
  }
  testing::TCliRun Cli(const std::string& args, const std::string& cwd = "") {
    return testing::RunCli(args, Root, {.Folder = cwd});
  }
  // "N of M bytes read from the server" under -v.
  std::pair<long long, long long> Fetched(const std::string& err) {
    std::smatch m;
    static const std::regex re(R"((\d+) of (\d+) bytes read from the server)");
    if (!std::regex_search(err, m, re)) return {-1, -1};
    return {std::stoll(m[1]), std::stoll(m[2])};
  }
  testing::TSshServer server_;
  std::string url_;
};

TEST_F(CliRemoteArchiveTest, ListTestAndUnzipReadInPlace) {
  testing::TCliRun r = Cli("list " + ShellQuote(url_));
  EXPECT_EQ(r.Status, 2) << r.Out;  // the server is not trusted yet
  EXPECT_NE(r.Err.find(server_.Fingerprint()), std::string::npos) << r.Err;
  ASSERT_EQ(Cli("trust-host 127.0.0.1:" + std::to_string(server_.Port())).Status, 0);

  const testing::TCliRun local = Cli("list " + ShellQuote(HostPath("C/remote/a.zip")));
  r = Cli("list " + ShellQuote(url_));
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(r.Out, local.Out);

  r = Cli("-v test " + ShellQuote(url_));
  EXPECT_EQ(r.Status, 0) << r.Err;
  const auto [all, size] = Fetched(r.Out + r.Err);
  EXPECT_EQ(all, size) << r.Err;  // a test reads every entry

  r = Cli("-v unzip " + ShellQuote(url_) + " -d " + ShellQuote(HostPath("C/out")) + " 'src/deep/*'");
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(ReadHostFile("C/out/src/deep/report.txt"), std::string(5000, 'r'));
  EXPECT_FALSE(HostExists("C/out/src/video.bin"));
  const auto [some, total] = Fetched(r.Out + r.Err);
  EXPECT_GT(some, 0) << r.Err;
  EXPECT_LT(some, total / 2) << r.Err;  // the video was not downloaded

  // A damaged byte in the video's data: the remote test names it.
  {
    std::fstream f(HostPath("C/remote/a.zip"), std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(3 << 20);
    char c;
    f.read(&c, 1);
    f.seekp(3 << 20);
    c = static_cast<char>(c ^ 0x55);
    f.write(&c, 1);
  }
  r = Cli("test " + ShellQuote(url_));
  EXPECT_EQ(r.Status, 1) << r.Out << r.Err;
  EXPECT_NE((r.Out + r.Err).find("video.bin"), std::string::npos) << r.Out << r.Err;

  r = Cli("list " + ShellQuote(url_ + ".missing"));
  EXPECT_EQ(r.Status, 2);
  EXPECT_NE(r.Err.find("no such file"), std::string::npos) << r.Err;
}

}  // namespace
}  // namespace kolvane
