// The storage rules of the settings and their place in the registry.
#include "app/core/settings.h"

#include <gtest/gtest.h>

#include "app/core/engine_setup.h"
#include "platform/registry.h"
#include "support/sandbox.h"

namespace kolvane {
namespace {

// Checks how text stored in the registry becomes integers, flags and folders, and how those values
// reach the zip writer. The first test calls the parser alone with a fallback of 7, so a result of
// 7 means the text was refused. The others use the sandbox's registry: they store raw strings
// under kSettingsKey and read them through the typed functions, or write through those functions
// and look at the raw strings.
TEST(SettingIntegerTest, ParsesByTheStorageRules) {
  const struct {
    const char* Text;
    int Expected;
  } cases[] = {
      {"100", 100}, {"0x64", 100}, {"0X64", 100}, {"-8", -8},    {"abc", 7}, {"", 7},
      {"0x", 7},    {"0xZZ", 7},   {"12a", 7},    {"0x7FFFFFFF", 2147483647}, {"2147483648", 7}, {"-2147483648", INT32_MIN},
  };
  // 2147483648 is one past the largest 32-bit value and gives the fallback instead of wrapping,
  // while -2147483648 still fits. The quotes in the failure message keep the empty text visible.
  for (const auto& c : cases) EXPECT_EQ(ParseSettingInteger(c.Text, 7), c.Expected) << '"' << c.Text << '"';
}

class SettingsStoreTest : public testing::Sandbox {};

TEST_F(SettingsStoreTest, MissingKeyGivesDefaultsAndCreatesNothing) {
  const TMainSettings s = ReadMainSettings();
  EXPECT_EQ(s.Left, 0);
  EXPECT_EQ(s.Top, 0);
  EXPECT_FALSE(s.Overwrite);
  EXPECT_EQ(s.UnzipFolder, "C:\\Temp");
  EXPECT_EQ(s.Homepage, kDefaultHomepage);
  platform::TRegistry reg(platform::RootKey::HKEY_LOCAL_MACHINE);
  EXPECT_FALSE(reg.KeyExists(kSettingsKey));
}

TEST_F(SettingsStoreTest, WritesInOrderAndClampsNegativeEdges) {
  TMainSettings s;
  s.Left = -8;
  s.Top = 25;
  s.Overwrite = true;
  s.UnzipFolder = "C:\\Out";
  ASSERT_TRUE(WriteMainSettings(s));
  platform::TRegistry reg(platform::RootKey::HKEY_LOCAL_MACHINE);
  ASSERT_TRUE(reg.OpenKeyReadOnly(kSettingsKey));
  // The names are compared as a sequence, so changing the order of the writes in WriteMainSettings
  // fails here even when the values stay right.
  EXPECT_EQ(reg.GetValueNames(), (std::vector<std::string>{"Overwrite", "Left", "Top", "Unzip Folder"}));
  EXPECT_EQ(reg.ReadString("Left"), "0");
  EXPECT_EQ(reg.ReadString("Top"), "25");
  EXPECT_EQ(reg.ReadString("Overwrite"), "1");
  const TMainSettings back = ReadMainSettings();
  EXPECT_EQ(back.Top, 25);
  EXPECT_TRUE(back.Overwrite);
  EXPECT_EQ(back.UnzipFolder, "C:\\Out");
}

TEST_F(SettingsStoreTest, ReadsHexAndRejectsJunk) {
  platform::TRegistry reg(platform::RootKey::HKEY_LOCAL_MACHINE);
  ASSERT_TRUE(reg.OpenKey(kSettingsKey, true));
  reg.WriteString("Left", "0x64");
  reg.WriteString("Top", "abc");
  // A flag is not bound to the "1" that the writer stores: "2" reads as true as well.
  reg.WriteString("Overwrite", "2");
  EXPECT_EQ(ReadMainSettings().Left, 100);
  EXPECT_EQ(ReadMainSettings().Top, 0);
  EXPECT_TRUE(ReadMainSettings().Overwrite);
}

TEST_F(SettingsStoreTest, CompressThreadsAreOnePerCoreUnlessSet) {
  EXPECT_EQ(ReadCompressThreads(), 0);
  platform::TRegistry reg(platform::RootKey::HKEY_LOCAL_MACHINE);
  ASSERT_TRUE(reg.OpenKey(kSettingsKey, true));
  // 0 stands for one thread per core, and both a negative number and text that is no number end
  // there.
  for (auto [text, threads] : {std::pair{"1", 1}, {"8", 8}, {"-3", 0}, {"many", 0}}) {
    reg.WriteString("Compress Threads", text);
    EXPECT_EQ(ReadCompressThreads(), threads) << text;
  }
  TZipWriter zip;
  reg.WriteString("Compress Threads", "2");
  ConfigureBackupWriter(zip);
  EXPECT_EQ(zip.CompressThreads, 2);
}

TEST_F(SettingsStoreTest, SplitBigFilesIsOffUnlessSet) {
  EXPECT_FALSE(ReadSplitBigFiles());
  // This writer is set up while the settings key does not exist yet, so it shows the default. The
  // later one is a fresh object, so its flag can only come from the stored "1".
  TZipWriter plain;
  ConfigureBackupWriter(plain);
  EXPECT_FALSE(plain.SplitBigFiles);
  platform::TRegistry reg(platform::RootKey::HKEY_LOCAL_MACHINE);
  ASSERT_TRUE(reg.OpenKey(kSettingsKey, true));
  for (auto [text, on] : {std::pair{"1", true}, {"0", false}, {"yes", false}}) {
    reg.WriteString("Split Big Files", text);
    EXPECT_EQ(ReadSplitBigFiles(), on) << text;
  }
  reg.WriteString("Split Big Files", "1");
  TZipWriter zip;
  ConfigureBackupWriter(zip);
  EXPECT_TRUE(zip.SplitBigFiles);
}

TEST_F(SettingsStoreTest, NewFolderRoundTrip) {
  EXPECT_EQ(ReadNewFolder(), "C:\\Temp");
  ASSERT_TRUE(WriteNewFolder("D:\\"));
  EXPECT_EQ(ReadNewFolder(), "D:\\");
}

}  // namespace
}  // namespace kolvane
