// One SSH connection with its SFTP channel, opened as OpenSSH users expect: ~/.ssh/config's
// Host, HostName, User, Port and IdentityFile apply; the server's key must match
// ~/.ssh/known_hosts (an unknown key is refused with its SHA-256 fingerprint, a changed one
// always); logins are tried with the ssh agent, then the key files (a passphrase asked through
// the secret source), then a password (asked the same way). Secrets live only as long as the
// attempt that needs them: nothing is written to a file or a log.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "remote/remote_error.h"
#include "remote/sftp_location.h"

namespace kolvane::remote {

// Asks the user for a secret without echo (a terminal, the keyring, a window); nothing when
// the user gives none or cannot be asked.
class TSecretSource {
 public:
  enum class TKind { KeyPassphrase, Password };
  virtual ~TSecretSource() = default;
  virtual std::optional<std::string> Ask(TKind kind, const std::string& prompt) = 0;
};

// The server's key as the user compares it with what the server's owner says.
struct THostKey {
  std::string Type;         // "ssh-ed25519"
  std::string Fingerprint;  // "SHA256:..." as ssh-keygen -l prints it
};

struct TConnectOptions {
  int TimeoutSeconds = 30;           // to connect, and for any one reply during the work
  TSecretSource* Secrets = nullptr;  // none: key files without a passphrase and the agent only
};

class TSshSession {
 public:
  // Connects, checks the host key and logs in; raises ERemote with a message that names the
  // server and says what to do.
  TSshSession(const TSftpLocation& where, const TConnectOptions& options);
  ~TSshSession();
  TSshSession(const TSshSession&) = delete;
  TSshSession& operator=(const TSshSession&) = delete;

  const TSftpLocation& Location() const { return where_; }
  // The libssh handles, for the SFTP client of this layer: the session and the channel that
  // carries the "sftp" subsystem.
  void* SshHandle() const;
  void* ChannelHandle() const;
  // How long one reply may take before the connection counts as lost.
  int TimeoutSeconds() const;
  // "connection to HOST lost", with what libssh said, as a Lost error.
  [[noreturn]] void RaiseLost(const std::string& doing) const;

 private:
  struct TState;
  std::unique_ptr<TState> s_;
  TSftpLocation where_;
};

// Connects to the server of `where` only to read its key, and adds it to ~/.ssh/known_hosts
// when no key is known for it. A key that differs from a known one is refused (HostChanged):
// the old line must be removed by hand (ssh-keygen -R). Returns the key that is trusted now.
struct TTrustedHost {
  THostKey Key;
  bool Added = false;  // false: it was known already
};
TTrustedHost TrustHost(const TSftpLocation& where, int timeoutSeconds = 30);

}  // namespace kolvane::remote
