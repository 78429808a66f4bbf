/*
 * Opens an SSH connection in a fixed order: settings, connect, host key check, login, SFTP
 * channel. The key check has to come before the login, so that no password is offered to a server
 * whose key was not accepted. A step that fails raises ERemote with a code for its kind of
 * failure, and TState, made first, releases what exists by then. TrustHost shares the first two
 * steps but stops at the key: it records an unknown one and does not log in.
 */
#include "remote/ssh_session.h"

#include <libssh/callbacks.h>
#include <libssh/libssh.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace kolvane::remote {
namespace {

// The user's ~/.ssh, from $HOME as every OpenSSH tool takes it (libssh alone would go by
// the password database, which a sandboxed or su'd session does not mean).
std::string UserSshDir() {
  const char* home = std::getenv("HOME");
  // An empty HOME counts as none. The relative ".ssh" is the last resort, when the password
  // database has no entry for the user either.
  if (home && *home) return std::string(home) + "/.ssh";
  if (const passwd* pw = ::getpwuid(::getuid())) return std::string(pw->pw_dir) + "/.ssh";
  return ".ssh";
}

std::string LibsshError(ssh_session s) {
  // libssh keeps this text inside the session, so it has to be copied before ssh_free; returning a
  // std::string does that.
  const char* e = ssh_get_error(s);
  return e && *e ? e : "no reason given";
}

// A secret that wipes its bytes when it goes.
struct TSecret {
  std::string Text;
  ~TSecret() {
    if (!Text.empty()) ::explicit_bzero(Text.data(), Text.size());
  }
};

// libssh's handle, with the settings a connection needs before it is made.
ssh_session NewSession(const TSftpLocation& where, int timeoutSeconds) {
  ssh_session s = ssh_new();
  if (!s) throw ERemote(TRemoteCode::Failed, "cannot start an SSH session (out of memory)");
  const std::string dir = UserSshDir();
  long timeout = timeoutSeconds;
  static const int kOn = 1;
  // The order counts: the directory tells libssh where the config file is, and the host must be
  // known before parsing so that the matching Host block is picked. The chain stops at the first
  // failure, so the error text read further down belongs to that call.
  bool ok = ssh_options_set(s, SSH_OPTIONS_SSH_DIR, dir.c_str()) == SSH_OK &&
            ssh_options_set(s, SSH_OPTIONS_HOST, where.Host.c_str()) == SSH_OK &&
            // ~/.ssh/config for this host: HostName, User, Port, IdentityFile. What the location
            // spells out itself wins, as on ssh's command line.
            ssh_options_parse_config(s, nullptr) == SSH_OK &&
            ssh_options_set(s, SSH_OPTIONS_TIMEOUT, &timeout) == SSH_OK &&
            // Requests are small and many are in flight: none may wait for the previous one's ACK.
            ssh_options_set(s, SSH_OPTIONS_NODELAY, &kOn) == SSH_OK;
  // Set after the config was parsed, so that the location's own user replaces the one found there;
  // an empty one leaves the config's choice standing. The port follows the same rule, with 0 for
  // none.
  if (ok && !where.User.empty()) ok = ssh_options_set(s, SSH_OPTIONS_USER, where.User.c_str()) == SSH_OK;
  if (ok && where.Port != 0) {
    // libssh reads this option through a pointer to unsigned int, hence the copy of the int field.
    unsigned int port = static_cast<unsigned int>(where.Port);
    ok = ssh_options_set(s, SSH_OPTIONS_PORT, &port) == SSH_OK;
  }
  if (!ok) {
    // Taken before ssh_free, which destroys the message. The session is freed here because the
    // throw means the caller never receives the handle.
    const std::string why = LibsshError(s);
    ssh_free(s);
    throw ERemote(TRemoteCode::BadLocation, "cannot use the settings for " + where.Server() + ": " + why);
  }
  return s;
}

void Connect(ssh_session s, const TSftpLocation& where) {
  if (ssh_connect(s) != SSH_OK)
    throw ERemote(TRemoteCode::Unreachable, "cannot connect to " + where.Server() + ": " + LibsshError(s));
}

// Reads the key the server presented while connecting, so Connect must have succeeded. The
// fingerprint stays empty if the hash cannot be made. Key, hash and text are separate libssh
// allocations, each released with its own function.
THostKey ServerKey(ssh_session s) {
  ssh_key key = nullptr;
  if (ssh_get_server_publickey(s, &key) != SSH_OK) throw ERemote(TRemoteCode::Failed, "the server sent no host key");
  THostKey out;
  out.Type = ssh_key_type_to_char(ssh_key_type(key)) ? ssh_key_type_to_char(ssh_key_type(key)) : "unknown";
  unsigned char* hash = nullptr;
  size_t len = 0;
  if (ssh_get_publickey_hash(key, SSH_PUBLICKEY_HASH_SHA256, &hash, &len) == SSH_OK) {
    if (char* text = ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, len)) {
      out.Fingerprint = text;
      ssh_string_free_char(text);
    }
    ssh_clean_pubkey_hash(&hash);
  }
  ssh_key_free(key);
  return out;
}

// The refusal for a key that is not the known one: loud, with what it means and what to do.
[[noreturn]] void RaiseChanged(const TSftpLocation& where, const THostKey& key) {
  throw ERemote(TRemoteCode::HostChanged,
                "WARNING: THE HOST KEY OF " + where.Server() + " HAS CHANGED (it now sends " + key.Type + " " +
                    key.Fingerprint +
                    "). Someone may be intercepting the connection, or the server was set up again. Nothing was "
                    "sent to it. If you know the key changed, remove the old one with: ssh-keygen -R " +
                    where.Host + " (see ~/.ssh/known_hosts), then trust the new one with: kolvane-cli trust-host " +
                    where.ToUrl());
}

// Returns for a key that matches known_hosts; the other states end in a throw, which keeps the
// constructor from reaching LogIn. OTHER means the host is known by a key of another type, and
// that is refused like a changed key, not treated as a new host.
void CheckHostKey(ssh_session s, const TSftpLocation& where) {
  switch (ssh_session_is_known_server(s)) {
    case SSH_KNOWN_HOSTS_OK: return;
    case SSH_KNOWN_HOSTS_CHANGED:
    // RaiseChanged does not return, so this case cannot run on into the next one.
    case SSH_KNOWN_HOSTS_OTHER: RaiseChanged(where, ServerKey(s));
    case SSH_KNOWN_HOSTS_UNKNOWN:
    case SSH_KNOWN_HOSTS_NOT_FOUND: {
      const THostKey key = ServerKey(s);
      throw ERemote(TRemoteCode::HostUnknown,
                    "the host key of " + where.Server() + " is not known (" + key.Type + " " + key.Fingerprint +
                        "); nothing was sent to it. If that is the server's key, trust it with: kolvane-cli "
                        "trust-host " +
                        where.ToUrl());
    }
    default: throw ERemote(TRemoteCode::Failed, "cannot read ~/.ssh/known_hosts: " + LibsshError(s));
  }
}

// libssh asks here for the passphrase of an encrypted key file.
int AskPassphrase(const char* prompt, char* buf, size_t len, int /*echo*/, int /*verify*/, void* userdata) {
  auto* secrets = static_cast<TSecretSource*>(userdata);
  // userdata is null when the caller gave no secret source, and again after login. The -1 tells
  // libssh that there is no passphrase.
  if (!secrets || len == 0) return -1;
  std::optional<std::string> answer = secrets->Ask(TSecretSource::TKind::KeyPassphrase, prompt ? prompt : "Passphrase:");
  if (!answer) return -1;
  TSecret secret{std::move(*answer)};
  // The copy needs one more byte for the NUL: with len 8, 7 characters fit and 8 are refused.
  // Cutting the text to fit would only hand over a wrong passphrase.
  if (secret.Text.size() >= len) return -1;
  std::memcpy(buf, secret.Text.c_str(), secret.Text.size() + 1);
  return 0;
}

void LogIn(ssh_session s, const TSftpLocation& where, TSecretSource* secrets) {
  // The "none" request has to come first: its reply is where libssh learns which methods the
  // server offers, and ssh_userauth_list returns them from there. It also lets in a user for whom
  // the server asks nothing.
  int rc = ssh_userauth_none(s, nullptr);
  if (rc == SSH_AUTH_SUCCESS) return;
  if (rc == SSH_AUTH_ERROR) throw ERemote(TRemoteCode::Lost, "connection to " + where.Server() + " lost: " + LibsshError(s));
  const int methods = ssh_userauth_list(s, nullptr);
  if (methods & SSH_AUTH_METHOD_PUBLICKEY) {
    // The agent's keys first, then the key files (~/.ssh/id_*, IdentityFile).
    rc = ssh_userauth_publickey_auto(s, nullptr, nullptr);
    if (rc == SSH_AUTH_SUCCESS) return;
  }
  // Without a secret source this step is skipped and the login ends in AuthFailed. There are up to
  // three tries; they end early when the user gives no answer, or on SSH_AUTH_ERROR, which stands
  // for a serious error rather than a wrong password.
  if ((methods & SSH_AUTH_METHOD_PASSWORD) && secrets) {
    for (int attempt = 0; attempt < 3; ++attempt) {
      std::optional<std::string> answer = secrets->Ask(TSecretSource::TKind::Password, "Password for " + where.Server() + ":");
      if (!answer) break;
      TSecret password{std::move(*answer)};
      rc = ssh_userauth_password(s, nullptr, password.Text.c_str());
      if (rc == SSH_AUTH_SUCCESS) return;
      if (rc == SSH_AUTH_ERROR) break;
    }
  }
  throw ERemote(TRemoteCode::AuthFailed,
                "cannot log in to " + where.Server() +
                    ": no key of the ssh agent or of ~/.ssh was accepted, and no password was (check the user name "
                    "and the server's authorized_keys)");
}

}  // namespace

// Owns the libssh handles. It is also destroyed when the constructor of TSshSession throws, so
// either handle may still be null. The channel goes first because it belongs to the session that
// ssh_free releases. The callbacks live here because libssh keeps the pointer it is given, so they
// must last as long as the session.
struct TSshSession::TState {
  ssh_session Ssh = nullptr;
  ssh_channel Channel = nullptr;
  ssh_callbacks_struct Callbacks{};
  int TimeoutSeconds = 30;
  ~TState() {
    if (Channel) {
      ssh_channel_close(Channel);
      ssh_channel_free(Channel);
    }
    if (Ssh) {
      ssh_disconnect(Ssh);
      ssh_free(Ssh);
    }
  }
};

TSshSession::TSshSession(const TSftpLocation& where, const TConnectOptions& options)
    : s_(std::make_unique<TState>()), where_(where) {
  s_->Ssh = NewSession(where, options.TimeoutSeconds);
  s_->Callbacks.userdata = options.Secrets;
  s_->Callbacks.auth_function = AskPassphrase;
  // Records the size of the struct, which libssh checks when the callbacks are set. Both calls
  // come before LogIn, the step in which a passphrase may be asked for.
  ssh_callbacks_init(&s_->Callbacks);
  ssh_set_callbacks(s_->Ssh, &s_->Callbacks);
  Connect(s_->Ssh, where);
  CheckHostKey(s_->Ssh, where);
  LogIn(s_->Ssh, where, options.Secrets);
  // The secret source is the caller's and may go now: nothing asks for a secret after login.
  s_->Callbacks.userdata = nullptr;
  s_->TimeoutSeconds = options.TimeoutSeconds;
  // Stored in TState before it is tested, so that a failure in the steps after it still gets the
  // channel closed and freed.
  s_->Channel = ssh_channel_new(s_->Ssh);
  if (!s_->Channel || ssh_channel_open_session(s_->Channel) != SSH_OK ||
      ssh_channel_request_subsystem(s_->Channel, "sftp") != SSH_OK)
    throw ERemote(TRemoteCode::Failed, where.Server() + " offers no SFTP: " + LibsshError(s_->Ssh));
}

TSshSession::~TSshSession() = default;

// Both handles stay owned by this object: a caller must not free them, nor use them once it is
// gone. As void* they keep the libssh headers out of ours.
void* TSshSession::SshHandle() const { return s_->Ssh; }
void* TSshSession::ChannelHandle() const { return s_->Channel; }
int TSshSession::TimeoutSeconds() const { return s_->TimeoutSeconds; }

void TSshSession::RaiseLost(const std::string& doing) const {
  throw ERemote(TRemoteCode::Lost,
                "connection to " + where_.Server() + " lost while " + doing + ": " + LibsshError(s_->Ssh));
}

TTrustedHost TrustHost(const TSftpLocation& where, int timeoutSeconds) {
  ssh_session s = NewSession(where, timeoutSeconds);
  // Frees the session on each way out, the throws below included. It is set up before Connect, the
  // first call that can throw while the handle is open.
  struct TFree {
    ssh_session S;
    ~TFree() {
      ssh_disconnect(S);
      ssh_free(S);
    }
  } release{s};
  Connect(s, where);
  // Read before the known_hosts check because the returned results and the refusal of a changed
  // key all carry it.
  const THostKey key = ServerKey(s);
  switch (ssh_session_is_known_server(s)) {
    case SSH_KNOWN_HOSTS_OK: return {key, false};
    case SSH_KNOWN_HOSTS_CHANGED:
    case SSH_KNOWN_HOSTS_OTHER: RaiseChanged(where, key);
    case SSH_KNOWN_HOSTS_UNKNOWN:
    case SSH_KNOWN_HOSTS_NOT_FOUND:
      // libssh writes the key of the current session, the same one ServerKey has read. A host
      // known by a different key was refused above, so this adds a line only where no key was
      // known.
      if (ssh_session_update_known_hosts(s) != SSH_OK)
        throw ERemote(TRemoteCode::Failed, "cannot add the key to ~/.ssh/known_hosts: " + LibsshError(s));
      return {key, true};
    default: throw ERemote(TRemoteCode::Failed, "cannot read ~/.ssh/known_hosts: " + LibsshError(s));
  }
}

}  // namespace kolvane::remote
