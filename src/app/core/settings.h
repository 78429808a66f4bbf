// The program's settings: string values under Software\QTM\Kolvane\1.3 of
// HKEY_LOCAL_MACHINE, with the storage rules for integers and booleans.
#pragma once

#include <string>

namespace kolvane {

inline constexpr const char* kSettingsKey = "Software\\QTM\\Kolvane\\1.3";

// The homepage "&WWW Homepage" opens unless the "Homepage" value says otherwise.
inline constexpr const char* kDefaultHomepage = "https://www.example.org/kolvane/";

// An integer setting's text: "0x.."/"0X.." (longer than two characters) is hexadecimal,
// anything else decimal; text that is not a 32-bit number gives `fallback`.
int ParseSettingInteger(const std::string& text, int fallback);
// An integer as it is stored: its decimal text.
std::string FormatSettingInteger(int value);
// A boolean as it is stored: "1" or "0".
inline std::string FormatSettingBoolean(bool value) { return value ? "1" : "0"; }

// The system's temporary folder without its trailing "\" (the folder settings' default).
std::string DefaultSettingFolder();

// The settings the main window reads at start and writes at exit.
struct TMainSettings {
  int Left = 0;
  int Top = 0;
  bool Overwrite = false;
  std::string UnzipFolder;
  std::string Homepage = kDefaultHomepage;  // read only; never written
};

// Reads the settings without creating the key; missing or unreadable values give defaults.
TMainSettings ReadMainSettings();
// Writes "Overwrite", "Left" (not below 0), "Top" (not below 0) and "Unzip Folder", in that
// order, creating the key when missing; false when the registry could not be written.
bool WriteMainSettings(const TMainSettings& settings);

// A backup set's own settings that its .bus file has no room for (the file stays as every
// version reads it): values under Software\QTM\Kolvane\1.3\Sets\<set name>.
// "Follow Links" = "1": the set's backups store what symbolic links point to instead of the
// links themselves. Missing or unreadable: links are stored as links.
bool ReadSetFollowsLinks(const std::string& setName);
bool WriteSetFollowsLinks(const std::string& setName, bool follow);

// The "Compress Threads" setting: how many threads a backup deflates with (0, or no
// value, one per core; 1 a single thread). Read only; the window and kolvane-cli share it.
int ReadCompressThreads();

// The "Split Big Files" setting: "1" deflates each file above 4 MiB in pieces on all the
// compressing threads (its bytes differ from one thread's); missing or "0", off. Read only.
bool ReadSplitBigFiles();

// The "New Folder" setting, read when a new restore destination is chosen.
std::string ReadNewFolder();
bool WriteNewFolder(const std::string& folder);

}  // namespace kolvane
