// A real OpenSSH server for tests: sshd on 127.0.0.1 and a free port, with its own host key,
// an authorized client key and its configuration in a folder of the test's, started and
// stopped by the test (every session process with it).
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace kolvane::testing {

class TSshServer {
 public:
  ~TSshServer() { Stop(); }

  // Starts sshd with the files below `dir` (made when missing); false with `error` set when
  // sshd cannot run here. `authorizedKey` is the public key line a client logs in with.
  bool Start(const std::string& dir, const std::string& authorizedKey, std::string& error);
  void Stop();
  // A new host key, and the server started again with it.
  bool ChangeHostKey(std::string& error);

  int Port() const { return port_; }
  // The host key's fingerprint as `ssh-keygen -l -E sha256` prints it ("SHA256:...").
  std::string Fingerprint() const;
  // The processes serving connections now (the children of the listening sshd).
  std::vector<pid_t> Sessions() const;
  // Sends the signal to every process of every session (SIGKILL: the server dies under its
  // clients; SIGSTOP: it stalls).
  void SignalSessions(int signal) const;
  std::string LogText() const;

 private:
  bool Launch(std::string& error);
  std::string dir_, key_;
  pid_t pid_ = -1;
  int port_ = 0;
};

// Makes an ed25519 key pair at `path` (and `path`.pub) with the passphrase; its public line.
std::string MakeSshKey(const std::string& path, const std::string& passphrase = "");

}  // namespace kolvane::testing
