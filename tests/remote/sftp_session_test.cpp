// The SSH session and SFTP files against a real OpenSSH server on 127.0.0.1: host keys
// (unknown, trusted, changed), logins by key file, ~/.ssh/config, agent and passphrase, file
// work with many reads in flight, atomic replace, and a server that dies or stalls mid-read.
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <unistd.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>

#include "remote/sftp_client.h"
#include "remote/ssh_session.h"
#include "support/sandbox.h"
#include "support/ssh_server.h"

namespace kolvane::remote {
namespace {

namespace fs = std::filesystem;
using testing::MakeSshKey;
using testing::TSshServer;

// Answers secret prompts from a prepared queue and records each prompt, so a test can check both
// what was asked and how often.
class TAnswers : public TSecretSource {
 public:
  std::vector<std::string> Given;
  std::vector<std::string> Prompts;
  std::optional<std::string> Ask(TKind, const std::string& prompt) override {
    Prompts.push_back(prompt);
    // An exhausted queue gives no answer instead of repeating the last one, so a caller that keeps
    // asking sees a refusal.
    if (Given.empty()) return std::nullopt;
    std::string a = Given.front();
    Given.erase(Given.begin());
    return a;
  }
};

// The same seed gives the same bytes on each run. Each char keeps the low 8 bits of a generator
// value, so zero bytes occur and the result must be handled by its size, not as a C string.
std::string RandomText(size_t n, unsigned seed) {
  std::mt19937 g(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(g());
  return s;
}

class SftpSessionTest : public testing::Sandbox {
 protected:
  void SetUp() override {
    Sandbox::SetUp();
    sshDir_ = std::string(std::getenv("HOME")) + "/.ssh";
    const std::string pub = MakeSshKey(sshDir_ + "/id_ed25519");
    std::string error;
    // A server that can't start skips the test rather than failing it. The skip leaves SetUp at
    // once, but googletest still runs TearDown, so Stop is also called after a failed Start.
    if (!server_.Start(HostPath("server"), pub, error)) GTEST_SKIP() << error;
    fs::create_directories(HostPath("remote"));
  }
  void TearDown() override {
    server_.Stop();
    Sandbox::TearDown();
  }
  // The URL is built anew on each call because the server's port can change during a test, as it
  // does after ChangeHostKey.
  TSftpLocation Here(const std::string& path = "") const {
    std::string error;
    auto loc = ParseSftpUrl("sftp://127.0.0.1:" + std::to_string(server_.Port()) + HostPath("remote") + path, error);
    EXPECT_TRUE(loc) << error;
    return *loc;
  }
  void Trust() { EXPECT_EQ(TrustHost(Here()).Key.Fingerprint, server_.Fingerprint()); }
  // Runs f and returns the code of the ERemote it throws, with its text if wanted. Other
  // exceptions pass through to googletest. When nothing is thrown the test is marked as failed, so
  // the Failed returned then can't be mistaken for a real one, even where Failed is the expected
  // code.
  TRemoteCode CodeOf(const std::function<void()>& f, std::string* message = nullptr) {
    try {
      f();
    } catch (const ERemote& e) {
      if (message) *message = e.what();
      return e.Code();
    }
    ADD_FAILURE() << "no ERemote";
    return TRemoteCode::Failed;
  }

  std::string sshDir_;
  TSshServer server_;
};

TEST_F(SftpSessionTest, AnUnknownHostIsRefusedWithItsFingerprintUntilTrusted) {
  std::string message;
  // The constructor itself connects and checks the host key, so building a temporary session is
  // enough to provoke the refusal.
  EXPECT_EQ(CodeOf([&] { TSshSession s(Here(), {}); }, &message), TRemoteCode::HostUnknown);
  EXPECT_NE(message.find(server_.Fingerprint()), std::string::npos) << message;
  EXPECT_NE(message.find("kolvane-cli trust-host sftp://127.0.0.1:"), std::string::npos) << message;
  EXPECT_FALSE(fs::exists(sshDir_ + "/known_hosts"));  // refusing wrote nothing

  Trust();
  EXPECT_TRUE(fs::exists(sshDir_ + "/known_hosts"));
  TSshSession s(Here(), {});
  TSftpClient c(s);
  EXPECT_TRUE(c.Status(HostPath("remote"))->IsFolder);
  EXPECT_FALSE(TrustHost(Here()).Added);  // trusting again changes nothing
}

TEST_F(SftpSessionTest, AChangedHostKeyIsAlwaysRefused) {
  Trust();
  // Read before the key changes, because this line with the old key is written back below under
  // the new port.
  const std::string known = testing::ReadWholeHostFile(sshDir_ + "/known_hosts");
  std::string error;
  // The server comes back on another port as well. Without moving the old entry to that port, the
  // host would merely be unknown and the test would get HostUnknown instead of HostChanged.
  ASSERT_TRUE(server_.ChangeHostKey(error)) << error;
  // The port is new: the old key is known for the new address too.
  std::ofstream(sshDir_ + "/known_hosts", std::ios::trunc)
      << known.substr(0, known.find(' ')).replace(known.find(':') + 1, known.find(']') - known.find(':') - 1,
                                                  std::to_string(server_.Port()))
      << known.substr(known.find(' '));
  std::string message;
  EXPECT_EQ(CodeOf([&] { TSshSession s(Here(), {}); }, &message), TRemoteCode::HostChanged);
  EXPECT_NE(message.find("HAS CHANGED"), std::string::npos) << message;
  EXPECT_NE(message.find(server_.Fingerprint()), std::string::npos) << message;
  // Trusting is no way around a changed key: TrustHost adds unknown hosts but refuses to replace a
  // key that is already recorded.
  EXPECT_EQ(CodeOf([&] { TrustHost(Here()); }), TRemoteCode::HostChanged);
}

TEST_F(SftpSessionTest, LogsInAsOpenSshWould) {
  Trust();
  const std::string knownLine = testing::ReadWholeHostFile(sshDir_ + "/known_hosts");
  const std::string user = ::getpwuid(::getuid())->pw_name;

  // ~/.ssh/config: an alias with HostName, Port, User and an IdentityFile not at a default place.
  fs::rename(sshDir_ + "/id_ed25519", sshDir_ + "/backup_key");
  fs::rename(sshDir_ + "/id_ed25519.pub", sshDir_ + "/backup_key.pub");
  // With the key renamed, no default name matches and login fails. This shows that the logins
  // below succeed through the config file and the agent, not through a leftover default key.
  EXPECT_EQ(CodeOf([&] { TSshSession s(Here(), {}); }), TRemoteCode::AuthFailed);
  std::ofstream(sshDir_ + "/config") << "Host backup-box\n  HostName 127.0.0.1\n  Port " << server_.Port()
                                     << "\n  User " << user << "\n  IdentityFile " << sshDir_ << "/backup_key\n";
  {
    std::string error;
    // The URL carries neither port nor user, so both, like the real address, have to come from the
    // config entry.
    auto alias = ParseSftpUrl("sftp://backup-box" + HostPath("remote"), error);
    ASSERT_TRUE(alias) << error;
    TSshSession s(*alias, {});
    EXPECT_TRUE(TSftpClient(s).Status(HostPath("remote")));
  }
  // Removed so that the next login can't find backup_key through IdentityFile and has to use the
  // agent.
  fs::remove(sshDir_ + "/config");

  // The agent's key.
  const std::string sock = HostPath("agent.sock");
  const std::string agentOut = testing::ReadWholeHostFile("/dev/null");
  // ssh-agent puts itself in the background and prints its settings as shell commands. They go to
  // a file because the process id is needed to end it later.
  ASSERT_EQ(std::system(("ssh-agent -a '" + sock + "' > '" + HostPath("agent.env") + "'").c_str()), 0);
  const std::string env = testing::ReadWholeHostFile(HostPath("agent.env"));
  const size_t at = env.find("SSH_AGENT_PID=");
  ASSERT_NE(at, std::string::npos);
  // "SSH_AGENT_PID=" is 14 characters long, and stoi stops at the semicolon after the number.
  const pid_t agent = std::stoi(env.substr(at + 14));
  ::setenv("SSH_AUTH_SOCK", sock.c_str(), 1);
  // ssh-add finds the agent through SSH_AUTH_SOCK, so the variable has to be set first.
  EXPECT_EQ(std::system(("ssh-add -q '" + sshDir_ + "/backup_key' 2>/dev/null").c_str()), 0);
  {
    TSshSession s(Here(), {});
    EXPECT_TRUE(TSftpClient(s).Status(HostPath("remote")));
  }
  ::kill(agent, SIGTERM);
  ::unsetenv("SSH_AUTH_SOCK");

  // A key with a passphrase: asked for, and a wrong one does not log in.
  const std::string pub = MakeSshKey(sshDir_ + "/id_ed25519", "correct horse");
  // The server was started with the first public key only. Appending keeps that one and admits the
  // new key, which now sits at the default name.
  std::ofstream(HostPath("server/authorized_keys"), std::ios::app) << pub << "\n";
  TAnswers wrong;
  wrong.Given = {"wrong"};
  EXPECT_EQ(CodeOf([&] { TSshSession s(Here(), {30, &wrong}); }), TRemoteCode::AuthFailed);
  EXPECT_FALSE(wrong.Prompts.empty());
  TAnswers right;
  right.Given = {"correct horse"};
  TSshSession s(Here(), {30, &right});
  // One prompt for one key: the passphrase is not asked for again once it has worked.
  EXPECT_EQ(right.Prompts.size(), 1u);
  (void)knownLine;
  (void)user;
  (void)agentOut;
}

TEST_F(SftpSessionTest, FilesAreReadAnywhereWrittenAndReplacedWhole) {
  Trust();
  TSshSession s(Here(), {});
  TSftpClient c(s);
  const std::string dir = HostPath("remote/sets/Home.versions");
  c.MakeFolders(dir);
  EXPECT_TRUE(c.Status(dir)->IsFolder);
  // New folders are open to their owner only (0700), and the file below gets 0600. The mask leaves
  // just the nine permission bits to compare.
  EXPECT_EQ(fs::status(dir).permissions() & fs::perms::all, fs::perms::owner_all);

  // The extra 123 bytes keep the size off any round block boundary, so the last piece of a
  // transfer is a short one.
  const std::string data = RandomText(3 * 1024 * 1024 + 123, 7);
  {
    auto f = c.Open(dir + "/a.zip.tmp", TSftpClient::TOpen::CreateNew);
    f->Write(data.data(), data.size());
    f->Sync();
    f->Close();
  }
  EXPECT_EQ(testing::ReadWholeHostFile(dir + "/a.zip.tmp"), data);
  EXPECT_EQ(fs::status(dir + "/a.zip.tmp").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  // CreateNew never opens an existing file, so the data just written can't be overwritten by a
  // second writer.
  EXPECT_EQ(CodeOf([&] { c.Open(dir + "/a.zip.tmp", TSftpClient::TOpen::CreateNew); }), TRemoteCode::Failed);

  auto f = c.Open(dir + "/a.zip.tmp", TSftpClient::TOpen::Read);
  EXPECT_EQ(f->Size(), data.size());
  std::mt19937 g(3);
  for (int i = 0; i < 40; ++i) {
    // The offset is always inside the file, but offset plus length may pass its end. With 3145851
    // bytes, a read of 100 at 3145800 must return 51.
    const size_t at = g() % data.size();
    const size_t n = 1 + g() % (2 * 1024 * 1024);
    std::string got(n, '\0');
    const size_t read = f->ReadAt(at, got.data(), n);
    ASSERT_EQ(read, std::min(n, data.size() - at)) << at << " " << n;
    got.resize(read);
    ASSERT_TRUE(got == data.substr(at, read)) << at << " " << n;
  }
  std::string all(data.size() + 1000, '\0');
  EXPECT_EQ(f->ReadAt(0, all.data(), all.size()), data.size());
  // Reading exactly at the end returns 0 and is not an error.
  EXPECT_EQ(f->ReadAt(data.size(), all.data(), 10), 0u);
  f.reset();

  {
    auto u = c.Open(dir + "/a.zip.tmp", TSftpClient::TOpen::Update);
    // Update keeps the content and starts writing at the end: no seek is made, yet the result is
    // the old data followed by "tail".
    u->Write("tail", 4);
    u->Close();
  }
  EXPECT_EQ(testing::ReadWholeHostFile(dir + "/a.zip.tmp"), data + "tail");

  // An older target is put in place so that Replace has to overwrite it, not merely rename to a
  // free name.
  testing::Sandbox::WriteHostFile("remote/sets/Home.versions/a.zip", "old");
  c.Replace(dir + "/a.zip.tmp", dir + "/a.zip");
  EXPECT_EQ(testing::ReadWholeHostFile(dir + "/a.zip"), data + "tail");
  EXPECT_EQ(c.List(dir), std::vector<std::string>{"a.zip"});
  EXPECT_GT(c.FreeBytes(dir).value_or(0), 0u);
  c.Remove(dir + "/a.zip");
  // Status reports a missing path as an empty result, whereas Remove and Open throw NotFound for
  // it.
  EXPECT_FALSE(c.Status(dir + "/a.zip"));
  EXPECT_EQ(CodeOf([&] { c.Remove(dir + "/a.zip"); }), TRemoteCode::NotFound);
  EXPECT_EQ(CodeOf([&] { c.Open(dir + "/none", TSftpClient::TOpen::Read); }), TRemoteCode::NotFound);
}

TEST_F(SftpSessionTest, AServerThatDiesOrStallsMidReadIsALostConnection) {
  Trust();
  const std::string data = RandomText(8 * 1024 * 1024, 9);
  testing::Sandbox::WriteHostFile("remote/big.bin", data);
  // SIGKILL closes the connection, while SIGSTOP leaves it open but silent, so the client has to
  // notice the stall by itself. Only the session processes are signalled, which lets the second
  // round connect to the same server.
  for (int signal : {SIGKILL, SIGSTOP}) {
    SCOPED_TRACE(signal);
    TSshSession s(Here(), {2, nullptr});
    TSftpClient c(s);
    auto f = c.Open(HostPath("remote/big.bin"), TSftpClient::TOpen::Read);
    std::string got(1024 * 1024, '\0');
    ASSERT_EQ(f->ReadAt(0, got.data(), got.size()), got.size());
    ASSERT_FALSE(server_.Sessions().empty());
    server_.SignalSessions(signal);
    const auto start = std::chrono::steady_clock::now();
    std::string message;
    EXPECT_EQ(CodeOf([&] {
                // One read might still be served by data already on its way, so 64 are made, 128
                // KiB apart. The last starts at 8257536, still inside the 8 MiB file.
                for (int i = 0; i < 64; ++i) f->ReadAt(static_cast<uint64_t>(i) * 131072, got.data(), got.size());
              },
                     &message),
              TRemoteCode::Lost);
    EXPECT_NE(message.find("connection to 127.0.0.1"), std::string::npos) << message;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    // A stopped process still reacts to SIGKILL. Ending it here, before f, c and s are destroyed,
    // leaves no frozen session behind for the server's shutdown.
    server_.SignalSessions(SIGKILL);
  }
}

}  // namespace
}  // namespace kolvane::remote
