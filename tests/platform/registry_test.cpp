// The registry file: read, write and create semantics, the file's exact text, and the shell
// folders that come from the desktop's conventions.
#include "platform/registry.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/exception.h"
#include "support/sandbox.h"

namespace kolvane::platform {
namespace {

// Exercises TRegistry against one text file, config/registry.reg, inside the fixture's sandbox. A
// test opens a key under a root, reads or writes values through it, and then compares the file's
// raw text or reads back through another accessor. The file is the state the accessors share. A
// key has to be open before a value can be written, and one opened read-only refuses writes. The
// last test covers the shell-folder key, whose values are worked out from desktop settings unless
// the file stores its own.
constexpr const char* kSettings = "Software\\QTM\\Kolvane\\1.3";
constexpr const char* kShellFolders = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

class RegistryTest : public testing::Sandbox {
 protected:
  // Reads the raw bytes from the host side, so the text checks do not depend on TRegistry's own
  // reader.
  std::string RegText() { return ReadHostFile("config/registry.reg"); }
  bool RegExists() { return HostExists("config/registry.reg"); }
};

TEST_F(RegistryTest, ReadingNeverCreates) {
  TRegistry reg(RootKey::HKEY_LOCAL_MACHINE);
  EXPECT_FALSE(reg.OpenKey(kSettings, false));
  EXPECT_FALSE(reg.OpenKeyReadOnly(kSettings));
  EXPECT_FALSE(reg.KeyExists(kSettings));
  EXPECT_EQ(reg.ReadString("Left"), "");
  EXPECT_FALSE(reg.WriteString("Left", "1"));  // no key open
  EXPECT_FALSE(RegExists());
  EXPECT_EQ(RegistryFileName(), Root + "/config/registry.reg");
}

TEST_F(RegistryTest, WritingCreatesTheKeyAndTheFileText) {
  {
    TRegistry reg(RootKey::HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(reg.OpenKey(kSettings, true));
    // Opening with create set writes the section header at once, before any value exists.
    EXPECT_EQ(RegText(), "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\QTM\\Kolvane\\1.3]\n\n");
    ASSERT_TRUE(reg.WriteString("Left", "120"));
    ASSERT_TRUE(reg.WriteString("Unzip Folder", "C:\\Data\\\"quoted\""));
    // Replaces the value in place: the line stays first and keeps the spelling "Left" from the
    // first write, with the new data 130.
    ASSERT_TRUE(reg.WriteString("left", "130"));  // value names ignore case too
  }
  // The stored data is C:\Data\"quoted"; in the file a backslash goes before each backslash and
  // each quote, and reading takes them off again.
  EXPECT_EQ(RegText(),
            "REGEDIT4\n"
            "\n"
            "[HKEY_LOCAL_MACHINE\\Software\\QTM\\Kolvane\\1.3]\n"
            "\"Left\"=\"130\"\n"
            "\"Unzip Folder\"=\"C:\\\\Data\\\\\\\"quoted\\\"\"\n"
            "\n");
  TRegistry reg(RootKey::HKEY_LOCAL_MACHINE);
  ASSERT_TRUE(reg.OpenKeyReadOnly("SOFTWARE\\qtm\\KOLVANE\\1.3"));
  EXPECT_EQ(reg.ReadString("LEFT"), "130");
  EXPECT_EQ(reg.ReadString("Unzip Folder"), "C:\\Data\\\"quoted\"");
  EXPECT_TRUE(reg.ValueExists("unzip folder"));
  EXPECT_FALSE(reg.ValueExists("Top"));
  EXPECT_EQ(reg.GetValueNames(), (std::vector<std::string>{"Left", "Unzip Folder"}));
  EXPECT_FALSE(reg.WriteString("Top", "5"));  // opened read-only
  EXPECT_EQ(LastError(), ERROR_ACCESS_DENIED);
  // A parent of an existing key exists; another root does not share it.
  EXPECT_TRUE(reg.KeyExists("\\Software\\QTM"));
  TRegistry user(RootKey::HKEY_CURRENT_USER);
  EXPECT_FALSE(user.KeyExists(kSettings));
}

TEST_F(RegistryTest, ValuesSurviveOtherAccessorsAndDelete) {
  TRegistry a(RootKey::HKEY_LOCAL_MACHINE), b(RootKey::HKEY_LOCAL_MACHINE);
  ASSERT_TRUE(a.OpenKey(kSettings, true));
  ASSERT_TRUE(b.OpenKey(kSettings, true));
  // Both accessors have the key open, so neither may write back a stale copy: Top from b must not
  // drop Left from a.
  ASSERT_TRUE(a.WriteString("Left", "1"));
  ASSERT_TRUE(b.WriteString("Top", "2"));
  EXPECT_EQ(a.ReadString("Top"), "2");
  EXPECT_TRUE(a.DeleteValue("TOP"));
  // "TOP" has already removed the value "Top", and deleting a missing value reports false.
  EXPECT_FALSE(a.DeleteValue("Top"));
  EXPECT_EQ(b.GetValueNames(), (std::vector<std::string>{"Left"}));
  // A relative key opens below the open one.
  ASSERT_TRUE(a.OpenKey("Sub", true));
  // An empty name is the key's default value, which the file spells as @ without quotes.
  ASSERT_TRUE(a.WriteString("", "default"));
  EXPECT_NE(RegText().find("[HKEY_LOCAL_MACHINE\\Software\\QTM\\Kolvane\\1.3\\Sub]\n@=\"default\"\n"), std::string::npos);
  // Data holding a line break would split the one-line entry, so it is refused.
  EXPECT_FALSE(a.WriteString("Bad", "two\nlines"));
  EXPECT_EQ(LastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(RegistryTest, ForeignValuesAreKeptAndForeignFilesNotOverwritten) {
  WriteHostFile("config/registry.reg",
                "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\QTM\\Kolvane\\1.3]\r\n"
                "\"Count\"=dword:00000010\r\n\"Blob\"=hex:01,02,\\\r\n  03\r\n\"Left\"=\"7\"\r\n");
  TRegistry reg(RootKey::HKEY_LOCAL_MACHINE);
  ASSERT_TRUE(reg.OpenKey(kSettings, false));
  EXPECT_EQ(reg.ReadString("Left"), "7");
  // A dword is not converted to text; it reads as "", just like a missing value.
  EXPECT_EQ(reg.ReadString("Count"), "");
  ASSERT_TRUE(reg.WriteString("Top", "8"));
  // A rewrite turns CRLF into LF, keeps the dword and the two-line hex value as they were, and
  // appends Top at the end of its section.
  EXPECT_EQ(RegText(),
            "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\QTM\\Kolvane\\1.3]\n"
            "\"Count\"=dword:00000010\n\"Blob\"=hex:01,02,\\\n  03\n\"Left\"=\"7\"\n\"Top\"=\"8\"\n\n");

  WriteHostFile("config/registry.reg", "not a registry file\n");
  // Without the REGEDIT4 heading the write fails and the file keeps its text, although the key was
  // opened earlier.
  EXPECT_FALSE(reg.WriteString("Top", "9"));
  EXPECT_EQ(RegText(), "not a registry file\n");
}

TEST_F(RegistryTest, ShellFoldersComeFromTheDesktopConventions) {
  TRegistry reg;  // HKEY_CURRENT_USER
  ASSERT_TRUE(reg.OpenKeyReadOnly(kShellFolders));
  // No user-dirs.dirs: ~/Desktop and ~/.local/share/applications.
  EXPECT_EQ(reg.ReadString("Desktop"), "C:\\Users\\tester\\Desktop");
  EXPECT_EQ(reg.ReadString("Programs"), "C:\\Users\\tester\\.local\\share\\applications");
  EXPECT_EQ(reg.ReadString("Personal"), "");
  EXPECT_EQ(reg.GetValueNames(), (std::vector<std::string>{"Desktop", "Programs"}));

  WriteHostFile("C/Users/tester/.config/user-dirs.dirs",
                "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n");
  ::setenv("XDG_DATA_HOME", (Root + "/C/Data").c_str(), 1);
  // The key was opened before the settings changed, so the folders must be looked up at each read,
  // not when the key is opened.
  EXPECT_EQ(reg.ReadString("Desktop"), "C:\\Users\\tester\\Schreibtisch");
  EXPECT_EQ(reg.ReadString("Programs"), "C:\\Data\\applications");

  // A value in the file wins; reading the defaults wrote nothing.
  EXPECT_FALSE(RegExists());
  TRegistry w;
  ASSERT_TRUE(w.OpenKey(kShellFolders, true));
  ASSERT_TRUE(w.WriteString("Desktop", "C:\\MyDesk"));
  EXPECT_EQ(reg.ReadString("Desktop"), "C:\\MyDesk");
  // Only the stored name is overridden; Programs still follows XDG_DATA_HOME.
  EXPECT_EQ(reg.ReadString("Programs"), "C:\\Data\\applications");
}

}  // namespace
}  // namespace kolvane::platform
