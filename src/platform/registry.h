// The registry, kept in registry.reg (REGEDIT4 text) in the configuration folder.
//
// Key names ignore letter case. Opening a key for reading never creates it; opening it for
// writing does, and the file is written when a value changes.
#pragma once

#include <string>
#include <vector>

namespace kolvane::platform {

enum class RootKey { HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, HKEY_USERS };

// One open key at a time, as the toolkit's TRegistry does.
class TRegistry {
 public:
  explicit TRegistry(RootKey root = RootKey::HKEY_CURRENT_USER);
  ~TRegistry();

  // Opens `key` ("Software\QTM\Kolvane\1.3"), relative to the open key unless it starts
  // with '\'; with canCreate a missing key is made (and saved) at once.
  bool OpenKey(const std::string& key, bool canCreate);
  // Opens an existing key; writing to it then fails with ERROR_ACCESS_DENIED.
  bool OpenKeyReadOnly(const std::string& key);
  void CloseKey();
  // Whether the key, or a key below it, is there.
  bool KeyExists(const std::string& key) const;
  // Whether the open key has the value (names ignore case).
  bool ValueExists(const std::string& name) const;
  // The string value, "" when absent (ReadString of the toolkit).
  std::string ReadString(const std::string& name) const;
  // Writes a string value into the open key and saves the file; false on failure (also for
  // a line break or NUL, which the file cannot hold). "" names the default value.
  bool WriteString(const std::string& name, const std::string& value);
  // Removes a value and saves the file; false when it was not there.
  bool DeleteValue(const std::string& name);
  // The names of the open key's values, in the file's order.
  std::vector<std::string> GetValueNames() const;

 private:
  RootKey root_;
  std::string key_;     // the open key's full name, "" when none
  bool writable_ = false;
};

// The full name of the registry file (host path).
std::string RegistryFileName();

}  // namespace kolvane::platform
