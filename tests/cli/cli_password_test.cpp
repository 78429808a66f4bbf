// Where kolvane-cli takes passwords from (-e on a terminal, --password-file, KOLVANE_PASSWORD,
// -P with its warning), which cipher a new archive gets, what a wrong password and altered
// data are called, and that no password shows in the process's command line.
#include <gtest/gtest.h>

#include <filesystem>

#include "format/zip_format.h"
#include "support/cli_fixture.h"
#include "support/zip_fixture.h"
#include "zip/read/reader_support.h"

namespace kolvane {
namespace {

using testing::CaptureCommand;
using testing::RunCommand;
using testing::ShellQuote;

// Hands kolvane-cli a password by file, environment, -P and terminal prompt, and checks the
// archives with 7zz and unzip as well as with the program itself. Tests first write an encrypted
// archive, then read it with the right password, a wrong one or none, or after a bit is changed.
// kSecret is shared by the password file, the environment, the arguments and the checks. It goes
// into some shell lines unquoted, so it must hold no spaces or characters the shell treats
// specially.
const char* const kSecret = "Unguessable-7f3a";

using TRun = testing::TCliRun;

class CliPasswordTest : public testing::CliSandbox {
 protected:
  void SetUp() override {
    Sandbox::SetUp();
    WriteHostFile("C/src/a.txt", std::string(5000, 'a') + "\n");
    WriteHostFile("C/src/empty.txt", "");
    WriteHostFile("C/pw.txt", std::string(kSecret) + "\n");
  }
  // kolvane-cli in C/src with standard input from /dev/null; `env` goes in front.
  TRun Cli(const std::string& args, const std::string& env = "") {
    return CliSandbox::Cli(args, testing::TCliCall{.Folder = HostPath("C/src"), .Environment = env});
  }
  std::string Env() { return std::string("KOLVANE_PASSWORD=") + kSecret; }
  void ExpectAes256(const std::string& zipRel) {
    testing::ZipFixture z;
    ASSERT_TRUE(z.Open(HostPath(zipRel))) << z.Error;
    for (auto& e : z.Entries()) EXPECT_EQ(e.Method, zipfmt::kMethodAes) << e.Name;
    std::string listing = CaptureCommand("7zz l -slt " + Q(zipRel));
    EXPECT_NE(listing.find("Method = AES-256"), std::string::npos) << listing;
    std::string t = CaptureCommand("7zz t -p" + ShellQuote(kSecret) + " " + Q(zipRel) + " 2>&1");
    EXPECT_NE(t.find("Everything is Ok"), std::string::npos) << t;
  }
};

TEST_F(CliPasswordTest, EachSourceGivesAes256AndEachReaderTakesIt) {
  // ZipArgs and Env apply to the run that writes the archive, ReadArgs and ReadEnv to the runs
  // that test, extract and list it.
  struct TRow {
    const char* What;
    std::string ZipArgs, Env, ReadArgs, ReadEnv;
  };
  const TRow rows[] = {
      {"password file", "--password-file " + Q("C/pw.txt"), "", "--password-file " + Q("C/pw.txt"), ""},
      {"environment", "", Env(), "", Env()},
      {"-P", std::string("-P ") + kSecret, "", std::string("-P ") + kSecret, ""},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.What);
    // Each row must create its own archive, since the test is about the cipher a new one gets, not
    // about adding to the t.zip of the row before.
    std::filesystem::remove(HostPath("C/t.zip"));
    TRun z = Cli("zip ../t.zip " + row.ZipArgs + " a.txt empty.txt", row.Env);
    ASSERT_EQ(z.Status, 0) << z.Err;
    ExpectAes256("C/t.zip");
    // True only for the -P row: --password-file starts with two dashes and does not match. The
    // comparison below then demands the warning there and its absence in the other rows.
    const bool warns = row.ZipArgs.rfind("-P", 0) == 0;
    EXPECT_EQ(z.Err.find("warning: a password given with -P can be read by other users") != std::string::npos, warns)
        << z.Err;
    TRun t = Cli("test ../t.zip " + row.ReadArgs, row.ReadEnv);
    EXPECT_EQ(t.Status, 0) << t.Out << t.Err;
    EXPECT_NE(t.Out.find("All files check OK."), std::string::npos);
    TRun u = Cli("unzip ../t.zip -d ../out " + row.ReadArgs, row.ReadEnv);
    EXPECT_EQ(u.Status, 0) << u.Err;
    EXPECT_EQ(ReadHostFile("C/out/a.txt"), ReadHostFile("C/src/a.txt"));
    TRun l = Cli("list ../t.zip " + row.ReadArgs, row.ReadEnv);
    EXPECT_EQ(l.Status, 0) << l.Err;
    EXPECT_NE(l.Out.find("AES"), std::string::npos) << l.Out;
    for (const TRun* r : {&z, &t, &u, &l}) {
      EXPECT_EQ(r->Out.find(kSecret), std::string::npos);
      EXPECT_EQ(r->Err.find(kSecret), std::string::npos);
    }
    std::filesystem::remove_all(HostPath("C/out"));
  }
}

TEST_F(CliPasswordTest, CipherChoicesAndMistakes) {
  ASSERT_EQ(Cli("zip ../z.zip --cipher zipcrypto a.txt", Env()).Status, 0);
  EXPECT_EQ(RunCommand("unzip -tq -P " + std::string(kSecret) + " " + Q("C/z.zip")), 0);  // Info-ZIP reads it
  ASSERT_EQ(Cli("zip ../s.zip --cipher aes128 a.txt", Env()).Status, 0);
  EXPECT_NE(CaptureCommand("7zz l -slt " + Q("C/s.zip")).find("Method = AES-128"), std::string::npos);

  struct TRow {
    std::string Args, Env, Message;
  };
  // No successful run above uses the name x.zip, so finding it would mean that a refused command
  // had written something. The last row reads s.zip, made above.
  const TRow rows[] = {
      {"zip ../x.zip --cipher rot13 a.txt", Env(), "--cipher takes aes256, aes192, aes128 or zipcrypto, not rot13"},
      {"zip ../x.zip --cipher aes256 a.txt", "", "--cipher needs a password"},
      {"zip ../x.zip -e a.txt", "", "-e needs a terminal to ask on"},
      {"zip ../x.zip --password-file " + Q("C/none.txt") + " a.txt", "", "cannot read the password file"},
      {"zip ../x.zip --password-file " + Q("C/src/empty.txt") + " a.txt", "", "holds no password"},
      {"zip ../x.zip -e -P x a.txt", "", "-P, -e and --password-file exclude each other"},
      {"test ../s.zip -e", "", "-e needs a terminal to ask on"},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Args);
    TRun r = Cli(row.Args, row.Env);
    EXPECT_EQ(r.Status, 2);
    EXPECT_NE(r.Err.find(row.Message), std::string::npos) << r.Err;
    EXPECT_FALSE(HostExists("C/x.zip"));
  }
}

TEST_F(CliPasswordTest, AWrongPasswordIsNotDamageAndAlteredDataIs) {
  ASSERT_EQ(Cli("zip ../t.zip a.txt", Env()).Status, 0);
  TRun wrong = Cli("test ../t.zip", "KOLVANE_PASSWORD=nope");
  EXPECT_EQ(wrong.Status, 1);
  EXPECT_EQ(wrong.Out, "a.txt failed: wrong password.\nTest complete,  integrity test failed.\n");
  // With no password given and no terminal to ask on, the entry is reported the same way as with a
  // wrong one.
  TRun none = Cli("unzip ../t.zip -d ../out");
  EXPECT_EQ(none.Status, 1);
  EXPECT_NE(none.Out.find("a.txt failed: wrong password."), std::string::npos) << none.Out;
  EXPECT_FALSE(HostExists("C/out/a.txt"));

  std::string bytes = ReadHostFile("C/t.zip");
  testing::ZipFixture z;
  ASSERT_TRUE(z.Parse(bytes));
  // The data of an AES-256 entry starts with a 16-byte salt and a 2-byte password check, so + 3
  // hits the fourth encrypted byte. Salt and check stay intact, so the password is still accepted
  // and the flipped bit is reported as damage. A change in the first 18 bytes would most likely
  // look like a wrong password instead.
  bytes[z.Entries()[0].DataOffset + 16 + 2 + 3] ^= 0x40;
  WriteHostFile("C/t.zip", bytes);
  TRun bad = Cli("test ../t.zip", Env());
  EXPECT_EQ(bad.Status, 1);
  EXPECT_EQ(bad.Out, "a.txt failed: damaged or tampered data.\nTest complete,  integrity test failed.\n");
  TRun un = Cli("unzip ../t.zip -d ../out", Env());
  EXPECT_EQ(un.Status, 1);
  EXPECT_NE(un.Out.find("a.txt failed: damaged or tampered data."), std::string::npos) << un.Out;
  EXPECT_FALSE(HostExists("C/out/a.txt"));
}

// -e on a real terminal (a pseudo-terminal here): asked twice without echo, and while the
// program waits for it, and while it waits on a password file (a FIFO), its command line
// holds no password.
TEST_F(CliPasswordTest, TheCommandLineNeverHoldsThePassword) {
  // The script's own arguments include the secret, so it inspects only the command line of the
  // kolvane-cli process. For -e it waits for each prompt before typing, and collects the terminal
  // output so that an echoed password would be found. In the FIFO runs the program blocks until
  // the script opens the other end, which keeps the process there while /proc is read. read_until
  // returns what it has after 20 seconds or when the terminal closes.
  const std::string script = R"PY(
import os, pty, select, subprocess, sys, time
cli, src, secret, fifo = sys.argv[1:5]
def cmdline(pid):
    with open(f"/proc/{pid}/cmdline", "rb") as f:
        return f.read()
def read_until(fd, text, limit=20):
    seen = b""
    end = time.time() + limit
    while text not in seen and time.time() < end:
        r, _, _ = select.select([fd], [], [], 0.5)
        if r:
            try:
                seen += os.read(fd, 1024)
            except OSError:
                break
    return seen
# -e: ask twice.
pid, fd = pty.fork()
if pid == 0:
    os.chdir(src)
    os.execv(cli, [cli, "zip", "../e.zip", "-e", "a.txt"])
out = read_until(fd, b"Enter password: ")
if secret.encode() in cmdline(pid): print("cmdline shows the password at the prompt"); sys.exit(1)
os.write(fd, secret.encode() + b"\n")
out += read_until(fd, b"Verify password: ")
os.write(fd, secret.encode() + b"\n")
out += read_until(fd, b"zipped.")
_, status = os.waitpid(pid, 0)
if os.waitstatus_to_exitcode(status) != 0: print("zip -e failed:", out); sys.exit(1)
if secret.encode() in out: print("the password was echoed:", out); sys.exit(1)
# --password-file on a FIFO: the program waits for it to be written.
p = subprocess.Popen([cli, "zip", "../f.zip", "--password-file", fifo, "a.txt"], cwd=src,
                     stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
time.sleep(0.3)
if secret.encode() in cmdline(p.pid): print("cmdline shows the password"); sys.exit(1)
with open(fifo, "w") as f:
    f.write(secret + "\n")
out, _ = p.communicate(timeout=30)
if p.returncode != 0: print("zip --password-file failed:", out); sys.exit(1)
# The environment: not in the command line (only the owner may read /proc/PID/environ).
env = dict(os.environ, KOLVANE_PASSWORD=secret)
p = subprocess.Popen([cli, "test", "../f.zip", "--password-file", fifo], cwd=src, env=env,
                     stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
time.sleep(0.3)
ok = secret.encode() not in cmdline(p.pid) and oct(os.stat(f"/proc/{p.pid}/environ").st_mode & 0o777) == "0o400"
with open(fifo, "w") as f:
    f.write(secret + "\n")
out, _ = p.communicate(timeout=30)
if not ok: print("the environment's password shows"); sys.exit(1)
if p.returncode != 0: print("test failed:", out); sys.exit(1)
print("ok")
)PY";
  WriteHostFile("check.py", script);
  // One FIFO serves both the zip run and the test run, each fed by its own write. A plain file
  // would be read at once and leave no dependable moment to look at the process.
  ASSERT_EQ(RunCommand("mkfifo " + Q("fifo")), 0);
  int status = -1;
  std::string out = CaptureCommand("python3 " + Q("check.py") + " " +
                                       ShellQuote(std::string(KOLVANE_BIN_DIR) + "/kolvane-cli") + " " + Q("C/src") +
                                       " " + ShellQuote(kSecret) + " " + Q("fifo") + " 2>&1",
                                   &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_EQ(out, "ok\n");
  for (const char* zip : {"C/e.zip", "C/f.zip"}) {
    std::string t = CaptureCommand("7zz t -p" + ShellQuote(kSecret) + " " + Q(zip) + " 2>&1");
    EXPECT_NE(t.find("Everything is Ok"), std::string::npos) << zip << t;
    EXPECT_EQ(ReadHostFile(zip).find(kSecret), std::string::npos) << zip;
  }
}

}  // namespace
}  // namespace kolvane
