/*
 * Turns one server argument into an SFTP location, has the remote layer trust that server's host
 * key, and prints the key's type and fingerprint.
 */
#include "cli/cmd_trust_host.h"

#include <cstdio>

#include "cli/cli_support.h"
#include "remote/ssh_session.h"

namespace kolvane::cli {

int CmdTrustHost(const std::vector<std::string>& args, const TCommand& self) {
  if (args.size() != 1) return UsageError(self, "name one server: HOST, USER@HOST:PORT or an sftp:// location");
  // A bare server is read as the location of its root folder; only the server part is used.
  std::string text = args[0];
  if (!remote::IsSftpUrl(text)) text = "sftp://" + text + "/";
  std::string error;
  const std::optional<remote::TSftpLocation> where = remote::ParseSftpUrl(text, error);
  // Quotes the argument as typed, without the added prefix.
  if (!where) return UsageError(self, args[0] + ": " + error);
  try {
    const remote::TTrustedHost trusted = remote::TrustHost(*where);
    std::printf("%s %s: %s %s\n", where->Server().c_str(),
                trusted.Added ? "is trusted now (added to ~/.ssh/known_hosts)" : "was trusted already",
                trusted.Key.Type.c_str(), trusted.Key.Fingerprint.c_str());
    // An already trusted key also counts as success, so repeating the command is harmless.
    return kExitOK;
  } catch (const remote::ERemote& e) {
    return CommandFailed(self, e.what());
  }
}

}  // namespace kolvane::cli
