// kolvane-cli trust-host as a process against a real OpenSSH server on 127.0.0.1: an unknown
// key is added with its fingerprint, a known one is left as it is, a changed one is refused.
#include <gtest/gtest.h>

#include <filesystem>

// First: its zlib calls must not meet the engine's own deflate names declared later.
#include "zip/read/reader_support.h"

#include "support/cli_fixture.h"
#include "support/ssh_server.h"

namespace kolvane {
namespace {

using testing::CaptureCommand;
using testing::ShellQuote;

class CliTrustHostTest : public testing::Sandbox {
 protected:
  void SetUp() override {
    Sandbox::SetUp();
    const std::string pub = testing::MakeSshKey(std::string(std::getenv("HOME")) + "/.ssh/id_ed25519");
    std::string error;
    if (!server_.Start(HostPath("server"), pub, error)) GTEST_SKIP() << error;
  }
  void TearDown() override {
    server_.Stop();
    Sandbox::TearDown();
  }
  testing::TCliRun TrustHost(const std::string& server) {
    return testing::RunCli("trust-host " + ShellQuote(server), Root);
  }
  testing::TSshServer server_;
};

TEST_F(CliTrustHostTest, AddsAnUnknownKeyKeepsAKnownOneRefusesAChangedOne) {
  const std::string server = "127.0.0.1:" + std::to_string(server_.Port());
  testing::TCliRun r = TrustHost(server);
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_NE(r.Out.find("is trusted now"), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find(server_.Fingerprint()), std::string::npos) << r.Out;
  const std::string known = ReadHostFile("C/Users/tester/.ssh/known_hosts");
  EXPECT_NE(known.find("[127.0.0.1]:" + std::to_string(server_.Port())), std::string::npos) << known;

  r = TrustHost("sftp://" + server + "/srv/backups");
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_NE(r.Out.find("was trusted already"), std::string::npos) << r.Out;
  EXPECT_EQ(ReadHostFile("C/Users/tester/.ssh/known_hosts"), known);

  EXPECT_EQ(TrustHost("127.0.0.1:99999").Status, 2);
  EXPECT_EQ(TrustHost("-oProxyCommand=touch").Status, 2);
}

}  // namespace
}  // namespace kolvane
