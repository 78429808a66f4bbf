/*
 * Reads and writes the program's registry settings, which are stored as text. Each function opens
 * its own registry object, and numbers and flags pass through ParseSettingInteger, so malformed
 * text turns into the caller's fallback instead of an error. Readers open the key read-only, while
 * writers ask for it to be created and report failure through their result. Folder settings share
 * ReadFolder and its default.
 */
#include "app/core/settings.h"

#include <algorithm>
#include <cstdint>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/registry.h"

namespace kolvane {
namespace {

// The digit's value from 0 to 15, or -1 for any other character, which makes the parser give its
// fallback.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads one value of an open key as a folder; a missing or empty value gives the default.
std::string ReadFolder(const platform::TRegistry& reg, bool open, const char* name) {
  if (open && reg.ValueExists(name)) {
    std::string value = reg.ReadString(name);
    if (!value.empty()) return value;
  }
  return DefaultSettingFolder();
}

}  // namespace

int ParseSettingInteger(const std::string& text, int fallback) {
  // A bare "0x" is too short for this branch; it goes on to the decimal loop and fails there at
  // the "x".
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    // Up to eight hex digits; the top bit makes the value negative, as a 32-bit cast would.
    if (text.size() > 10) return fallback;
    // Unsigned, so eight digits fill it exactly without signed overflow: "0xFFFFFFFF" ends as -1.
    uint32_t value = 0;
    for (size_t i = 2; i < text.size(); ++i) {
      int d = HexDigit(text[i]);
      if (d < 0) return fallback;
      value = value * 16 + static_cast<uint32_t>(d);
    }
    return static_cast<int32_t>(value);
  }
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // Empty text and a lone sign hold no digits, so they give the fallback, not 0.
  if (i == text.size()) return fallback;
  int64_t value = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return fallback;
    value = value * 10 + (text[i] - '0');
    // Tested after each digit, so a long run of digits cannot overflow the 64-bit value. The extra
    // 1 lets 2147483648 through, which is valid only after a minus sign.
    if (value > int64_t{INT32_MAX} + 1) return fallback;
  }
  if (negative) value = -value;
  // Turns away "2147483648", while "-2147483648" has been negated by now and passes.
  if (value > INT32_MAX || value < INT32_MIN) return fallback;
  return static_cast<int>(value);
}

std::string FormatSettingInteger(int value) { return std::to_string(value); }

std::string DefaultSettingFolder() {
  std::string temp = platform::TempFolder();
  if (!temp.empty() && temp.back() == '\\') temp.pop_back();
  return temp;
}

TMainSettings ReadMainSettings() {
  TMainSettings s;
  platform::TRegistry reg(platform::RootKey::HKEY_LOCAL_MACHINE);
  bool open = reg.OpenKeyReadOnly(kSettingsKey);
  if (open) {
    s.Left = ParseSettingInteger(reg.ReadString("Left"), 0);
    s.Top = ParseSettingInteger(reg.ReadString("Top"), 0);
    s.Overwrite = ParseSettingInteger(reg.ReadString("Overwrite"), 0) != 0;
    // An empty value leaves the default homepage that the struct was built with.
    if (reg.ValueExists("Homepage") && !reg.ReadString("Homepage").empty()) s.Homepage = reg.ReadString("Homepage");
  }
  // Outside the block above, because the folder needs its default even when the key could not be
  // opened.
  s.UnzipFolder = ReadFolder(reg, open, "Unzip Folder");
  return s;
}

bool WriteMainSettings(const TMainSettings& s) {
  platform::TRegistry reg(platform::RootKey::HKEY_LOCAL_MACHINE);
  if (!reg.OpenKey(kSettingsKey, true)) return false;
  bool ok = reg.WriteString("Overwrite", FormatSettingBoolean(s.Overwrite));
  // The write stands to the left of "&& ok", so one failed value does not stop the later ones from
  // being tried.
  ok = reg.WriteString("Left", FormatSettingInteger(std::max(0, s.Left))) && ok;
  ok = reg.WriteString("Top", FormatSettingInteger(std::max(0, s.Top))) && ok;
  ok = reg.WriteString("Unzip Folder", s.UnzipFolder) && ok;
  return ok;
}

int ReadCompressThreads() {
  platform::TRegistry reg(platform::RootKey::HKEY_LOCAL_MACHINE);
  if (!reg.OpenKeyReadOnly(kSettingsKey) || !reg.ValueExists("Compress Threads")) return 0;
  // A negative number becomes 0, so "-3" means the same as no value.
  return std::max(0, ParseSettingInteger(reg.ReadString("Compress Threads"), 0));
}

bool ReadSplitBigFiles() {
  platform::TRegistry reg(platform::RootKey::HKEY_LOCAL_MACHINE);
  // Any non-zero number turns this on, "2" as well as "1".
  return reg.OpenKeyReadOnly(kSettingsKey) && ParseSettingInteger(reg.ReadString("Split Big Files"), 0) != 0;
}

std::string ReadNewFolder() {
  platform::TRegistry reg(platform::RootKey::HKEY_LOCAL_MACHINE);
  bool open = reg.OpenKeyReadOnly(kSettingsKey);
  return ReadFolder(reg, open, "New Folder");
}

namespace {
std::string SetKey(const std::string& setName) { return std::string(kSettingsKey) + "\\Sets\\" + setName; }
constexpr const char* kFollowLinksValue = "Follow Links";
}  // namespace

bool ReadSetFollowsLinks(const std::string& setName) {
  if (setName.empty()) return false;
  platform::TRegistry reg(platform::RootKey::HKEY_LOCAL_MACHINE);
  return reg.OpenKeyReadOnly(SetKey(setName)) && ParseSettingInteger(reg.ReadString(kFollowLinksValue), 0) != 0;
}

bool WriteSetFollowsLinks(const std::string& setName, bool follow) {
  platform::TRegistry reg(platform::RootKey::HKEY_LOCAL_MACHINE);
  // The name is tested first, because OpenKey with true would otherwise create a key for an empty
  // name.
  return !setName.empty() && reg.OpenKey(SetKey(setName), true) &&
         reg.WriteString(kFollowLinksValue, FormatSettingBoolean(follow));
}

bool WriteNewFolder(const std::string& folder) {
  platform::TRegistry reg(platform::RootKey::HKEY_LOCAL_MACHINE);
  return reg.OpenKey(kSettingsKey, true) && reg.WriteString("New Folder", folder);
}

}  // namespace kolvane
