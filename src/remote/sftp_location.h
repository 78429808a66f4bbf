// A remote destination written as sftp://[USER@]HOST[:PORT]/PATH. The host may be a name of
// ~/.ssh/config (its HostName, User, Port and IdentityFile then apply) or an IPv6 address in
// brackets; the path is absolute on the server, with %XX escapes for bytes a URL cannot hold.
#pragma once

#include <optional>
#include <string>

namespace kolvane::remote {

struct TSftpLocation {
  std::string User;   // empty: ~/.ssh/config's User, else the local user
  std::string Host;   // as written (a config alias or a host name or address)
  int Port = 0;       // 0: ~/.ssh/config's Port, else 22
  std::string Path;   // absolute, decoded, no trailing "/" unless it is "/"

  // The location written back in its canonical form (what a set file keeps).
  std::string ToUrl() const;
  // "HOST" or "USER@HOST:PORT", as messages name the server.
  std::string Server() const;
};

bool IsSftpUrl(const std::string& text);
// The location, or nothing with `error` saying what is wrong with the text.
std::optional<TSftpLocation> ParseSftpUrl(const std::string& text, std::string& error);

}  // namespace kolvane::remote
