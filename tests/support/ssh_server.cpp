/*
 * Runs a private sshd on the loopback address for tests. Start prepares the folder, host key and
 * authorized key, then Launch picks a port, writes the configuration, forks the daemon and polls
 * until it accepts connections. Stop kills the process tree and reaps it; ChangeHostKey is a stop,
 * a new key and another launch in the same folder. Start has to come first, since it sets the
 * folder and key path the other methods use, and pid_ is -1 once no daemon is running.
 */
#include "support/ssh_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace kolvane::testing {
namespace {

namespace fs = std::filesystem;

// Inside single quotes the shell takes everything literally except the quote itself, so that one
// is closed, escaped and reopened: it's becomes 'it'\''s'.
std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Only standard output is returned and the exit status is dropped, so callers notice a failed
// command by missing text.
std::string Output(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

// Binding to port 0 lets the kernel choose a free port, which getsockname reads back. The socket
// is closed so that sshd can bind the port itself; 0 is returned if binding fails.
int FreePort() {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  int port = 0;
  if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  ::close(s);
  return port;
}

bool Accepts(int port) {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  const bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(s);
  return ok;
}

std::vector<pid_t> ChildrenOf(pid_t parent) {
  std::vector<pid_t> out;
  for (const auto& e : fs::directory_iterator("/proc")) {
    const std::string name = e.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(e.path() / "stat");
    std::string line;
    // A process may end between the listing and this read; it is then skipped.
    if (!std::getline(stat, line)) continue;
    // The command name stands in parentheses and may itself contain one, so the last is searched
    // for. From "812 (sshd) S 640" the text after it gives state S and parent 640.
    const size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    char state;
    pid_t ppid = 0;
    rest >> state >> ppid;
    if (ppid == parent) out.push_back(static_cast<pid_t>(std::stoi(name)));
  }
  return out;
}

// Children go first: once a parent is dead its children get a new parent and could no longer be
// found through it.
void SignalTree(pid_t pid, int signal) {
  for (pid_t child : ChildrenOf(pid)) SignalTree(child, signal);
  ::kill(pid, signal);
}

void KillTree(pid_t pid) {
  SignalTree(pid, SIGKILL);
}

}  // namespace

std::string MakeSshKey(const std::string& path, const std::string& passphrase) {
  // ssh-keygen asks before overwriting a key, and with input from /dev/null nobody could answer,
  // so the old pair is removed first.
  fs::remove(path);
  fs::remove(path + ".pub");
  fs::create_directories(fs::path(path).parent_path());
  Output("ssh-keygen -q -t ed25519 -N " + Quote(passphrase) + " -C kolvane-test -f " + Quote(path) + " </dev/null");
  std::ifstream in(path + ".pub");
  std::string line;
  std::getline(in, line);
  return line;
}

bool TSshServer::Start(const std::string& dir, const std::string& authorizedKey, std::string& error) {
  dir_ = dir;
  key_ = dir + "/host_ed25519";
  fs::create_directories(dir);
  if (access("/usr/sbin/sshd", X_OK) != 0) {
    error = "no /usr/sbin/sshd (package openssh-server)";
    return false;
  }
  // An existing host key is kept, so starting again in the same folder presents the same
  // fingerprint.
  if (!fs::exists(key_)) MakeSshKey(key_);
  std::ofstream(dir + "/authorized_keys") << authorizedKey << "\n";
  fs::permissions(dir + "/authorized_keys", fs::perms::owner_read | fs::perms::owner_write);
  // Session processes whose parent is killed come to us, not to an init that may never reap
  // them, so Stop leaves no process behind.
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  // Root's sshd keeps its unprivileged half in this folder.
  if (::geteuid() == 0) fs::create_directories("/run/sshd");
  return Launch(error);
}

bool TSshServer::Launch(std::string& error) {
  // The port is chosen anew at each launch, so a port read before ChangeHostKey no longer holds
  // afterwards.
  port_ = FreePort();
  {
    // The enclosing block closes the stream, so the configuration is fully written before sshd
    // reads it.
    std::ofstream c(dir_ + "/sshd_config");
    c << "Port " << port_ << "\nListenAddress 127.0.0.1\nHostKey " << key_ << "\nPidFile " << dir_
      << "/sshd.pid\nAuthorizedKeysFile " << dir_ << "/authorized_keys\n"
      << "StrictModes no\nPermitRootLogin yes\nUsePAM no\nPasswordAuthentication no\n"
      << "KbdInteractiveAuthentication no\nPrintMotd no\nMaxStartups 100\nLogLevel ERROR\n"
      << "Subsystem sftp internal-sftp\n";
  }
  // With -D sshd stays in the foreground, so pid_ is the listening daemon itself and its sessions
  // show up as its children.
  pid_ = ::fork();
  if (pid_ == 0) {
    const std::string log = dir_ + "/sshd.log";
    const std::string config = dir_ + "/sshd_config";
    ::execl("/usr/sbin/sshd", "/usr/sbin/sshd", "-D", "-f", config.c_str(), "-E", log.c_str(),
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // 500 tries 10 ms apart make the 5 s of the message below; a daemon that exits early ends the
  // wait at once.
  for (int i = 0; i < 500; ++i) {
    if (Accepts(port_)) return true;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      // waitpid has already reaped it, so the id is cleared and Stop will not signal a number that
      // may be reused.
      pid_ = -1;
      error = "sshd did not start: " + LogText();
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  error = "sshd did not listen within 5 s: " + LogText();
  Stop();
  return false;
}

void TSshServer::Stop() {
  if (pid_ > 0) {
    KillTree(pid_);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  // Sessions orphaned by a test's kill came to this process: end and reap them.
  for (pid_t orphan : ChildrenOf(::getpid())) {
    // Reading one byte less than the zeroed buffer keeps the text terminated. The prefix test
    // allows for the trailing newline and longer names, and leaves other children of the test
    // process running.
    char comm[64] = {};
    std::ifstream(std::string("/proc/") + std::to_string(orphan) + "/comm").read(comm, sizeof comm - 1);
    if (std::string(comm).rfind("sshd", 0) == 0) KillTree(orphan);
  }
  // Reaps any child that has ended, not just sshd's, so a test needing another child's exit status
  // must collect it before Stop.
  while (::waitpid(-1, nullptr, WNOHANG) > 0) {
  }
}

void TSshServer::SignalSessions(int signal) const {
  // The listener is not signalled and can still take new connections.
  for (pid_t session : Sessions()) SignalTree(session, signal);
}

bool TSshServer::ChangeHostKey(std::string& error) {
  Stop();
  MakeSshKey(key_);
  return Launch(error);
}

std::string TSshServer::Fingerprint() const {
  const std::string out = Output("ssh-keygen -l -E sha256 -f " + Quote(key_ + ".pub"));
  const size_t at = out.find("SHA256:");
  // Cuts from the marker up to the next space: "256 SHA256:abc name" gives "SHA256:abc".
  return at == std::string::npos ? "" : out.substr(at, out.find(' ', at) - at);
}

std::vector<pid_t> TSshServer::Sessions() const { return pid_ > 0 ? ChildrenOf(pid_) : std::vector<pid_t>{}; }

std::string TSshServer::LogText() const {
  std::ifstream in(dir_ + "/sshd.log");
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace kolvane::testing
