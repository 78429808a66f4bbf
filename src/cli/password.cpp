/*
 * Collects password and cipher options while the command line is parsed, then turns them into one
 * password. TakePasswordOption fills a TPasswordOptions one argument at a time, and
 * ResolvePassword later picks the source, calling ReadPasswordFile or AskPasswordTwice when the
 * options name a file or the terminal. Failures travel as text in the caller's error string, so an
 * empty result with no error text means that no password was asked for.
 */
#include "cli/password.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "platform/terminal.h"

namespace kolvane::cli {

bool TakePasswordOption(const std::vector<std::string>& args, size_t& i, bool writing, TPasswordOptions& opt,
                        std::string& error) {
  const std::string& a = args[i];
  // Leaves i on the value itself, not past it: for "-P x" at i = 0, i ends at 1.
  auto value = [&](std::string& out) {
    if (i + 1 >= args.size()) {
      error = "option " + a + " needs a value";
      return false;
    }
    out = args[++i];
    return true;
  };
  if (a == "-P") {
    std::string pw;
    // True means the option was recognised, even when its value is missing; the caller has to look
    // at error as well.
    if (!value(pw)) return true;
    // An empty password would quietly give an archive without encryption.
    if (pw.empty()) error = "-P needs a password";
    opt.CommandLine = pw;
  } else if (a == "--password-file") {
    std::string file;
    if (value(file)) opt.File = file;
  } else if (a == "-e") {
    opt.Ask = true;
  } else if (a == "--cipher" && writing) {
    std::string name;
    if (!value(name)) return true;
    if (name == "aes256") opt.Cipher = zcAes256;
    else if (name == "aes192") opt.Cipher = zcAes192;
    else if (name == "aes128") opt.Cipher = zcAes128;
    else if (name == "zipcrypto") opt.Cipher = zcTraditional;
    else error = "--cipher takes aes256, aes192, aes128 or zipcrypto, not " + name;
    opt.CipherGiven = true;
  } else {
    return false;
  }
  // Each source counts as 0 or 1, so -P with -e adds up to 2 and is refused, while a repeated -P
  // stays at 1 and the last value wins. An earlier error message is kept.
  if (error.empty() && (opt.CommandLine.has_value() + opt.File.has_value() + opt.Ask) > 1)
    error = "-P, -e and --password-file exclude each other";
  return true;
}

std::optional<std::string> ReadPasswordFile(const std::string& hostPath, std::string& error) {
  std::ifstream in(hostPath, std::ios::binary);
  std::string line;
  // An empty file makes getline fail with eof set; it passes here and gets the more exact message
  // below.
  if (!in || (!std::getline(in, line) && !in.eof())) {
    error = "cannot read the password file " + hostPath;
    return std::nullopt;
  }
  // Binary mode can leave the \r of a CRLF line end in place.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line.empty()) {
    error = "the password file " + hostPath + " holds no password on its first line";
    return std::nullopt;
  }
  return line;
}

std::optional<std::string> AskPasswordTwice(const std::string& prompt, bool confirm, std::string& error) {
  if (!platform::IsTerminal(platform::StdStream::In)) {
    error = "-e needs a terminal to ask on: use --password-file or " + std::string(kPasswordVariable);
    return std::nullopt;
  }
  std::string first;
  if (!platform::ReadPasswordNoEcho(prompt, first) || first.empty()) {
    error = "no password given";
    return std::nullopt;
  }
  if (confirm) {
    std::string second;
    if (!platform::ReadPasswordNoEcho("Verify password: ", second) || second != first) {
      error = "the passwords do not match";
      return std::nullopt;
    }
  }
  return first;
}

std::optional<std::string> ResolvePassword(const TPasswordOptions& opt, bool confirm, const std::string& command,
                                           std::string& error) {
  if (opt.CommandLine) {
    std::fprintf(stderr,
                 "kolvane-cli %s: warning: a password given with -P can be read by other users of this computer; "
                 "use -e, --password-file or %s\n",
                 command.c_str(), kPasswordVariable);
    return opt.CommandLine;
  }
  if (opt.File) return ReadPasswordFile(*opt.File, error);
  if (opt.Ask) return AskPasswordTwice("Enter password: ", confirm, error);
  // A variable that is set but empty counts as unset.
  if (const char* env = std::getenv(kPasswordVariable); env && *env) return std::string(env);
  return std::nullopt;
}

}  // namespace kolvane::cli
