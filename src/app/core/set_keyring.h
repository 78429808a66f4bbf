// An encrypted set's password kept in the desktop keyring, through the Secret Service
// (libsecret): one secret a set, found by the set's name and the host folder of its sets, so
// the sets of a development build and of an installed one stay apart. A set whose options
// say "keyring=yes" has its runs look there before they ask; the password itself never goes
// into a file, a log or the history.
#pragma once

#include <optional>
#include <string>

namespace kolvane {

inline constexpr const char* kKeyringOption = "keyring";

// The set's "keyring" option (NAME.opt beside NAME.bus).
bool SetUsesKeyring(const std::string& setPath);
// Raises platform::EOSError when the options cannot be written.
void MarkSetKeyring(const std::string& setPath, bool on);

// Each gives false or nothing with the keyring's reason in `error` (no session bus, no
// Secret Service, a locked keyring the user did not open).
bool StoreSetPassword(const std::string& setPath, const std::string& setName, const std::string& password,
                      std::string& error);
// Nothing and no error when the keyring holds no password for the set.
std::optional<std::string> LookupSetPassword(const std::string& setPath, const std::string& setName,
                                             std::string& error);
bool ForgetSetPassword(const std::string& setPath, const std::string& setName, std::string& error);

}  // namespace kolvane
