// Passwords for kolvane-cli: where they come from and which cipher a new archive gets.
//
// A password on the command line (-P) is readable by every user of the machine through
// /proc/PID/cmdline and ps; it still works, with a warning. The other ways keep it off the
// command line: -e asks on the terminal without echo (twice when it encrypts), --password-file
// reads the first line of a file, and the KOLVANE_PASSWORD environment variable is used when
// no option names one (for scheduled runs).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "zip/write/zip_writer.h"

namespace kolvane::cli {

inline constexpr const char* kPasswordVariable = "KOLVANE_PASSWORD";

struct TPasswordOptions {
  std::optional<std::string> CommandLine;  // -P
  std::optional<std::string> File;         // --password-file (a host path)
  bool Ask = false;                        // -e
  TZipCipher Cipher = zcAes256;            // --cipher
  bool CipherGiven = false;
};

// If args[i] is a password option, takes it (and its value, advancing i) and returns true;
// `error` then says what was wrong with it, if anything. --cipher only when `writing`.
bool TakePasswordOption(const std::vector<std::string>& args, size_t& i, bool writing, TPasswordOptions& opt,
                        std::string& error);

// The password the options (or the environment) give, nothing when none is asked for.
// `confirm` asks twice on the terminal (a new archive). `error` is set when a source fails
// (unreadable file, no terminal for -e, answers that differ, an empty password).
std::optional<std::string> ResolvePassword(const TPasswordOptions& opt, bool confirm, const std::string& command,
                                           std::string& error);

// Reads a password file: its first line without the line end.
std::optional<std::string> ReadPasswordFile(const std::string& hostPath, std::string& error);

// Asks for a password on the terminal without echo (twice when `confirm`); nothing when there
// is no terminal or the answers differ (error says which).
std::optional<std::string> AskPasswordTwice(const std::string& prompt, bool confirm, std::string& error);

}  // namespace kolvane::cli
