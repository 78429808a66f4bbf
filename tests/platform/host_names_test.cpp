// Host names that Windows could not carry: their spelling in the path space, and that such
// files are listed, reached, read and written under their real host names.
#include <gtest/gtest.h>

#include <set>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/paths.h"
#include "support/sandbox.h"

namespace kolvane::platform {
namespace {

struct SpellRow {
  const char* host;
  const char* spelled;
};

// Each character c that needs it becomes U+F000+c; a trailing '.' or ' ' only at the end.
const SpellRow kSpellRows[] = {
    {"meeting 10:30.txt", "meeting 10\xEF\x80\xBA" "30.txt"},
    {"a?b", "a\xEF\x80\xBF" "b"},
    {"x|y", "x\xEF\x81\xBCy"},
    {"q\"t\"", "q\xEF\x80\xA2t\xEF\x80\xA2"},
    {"back\\slash.txt", "back\xEF\x81\x9Cslash.txt"},
    {"tab\there", "tab\xEF\x80\x89here"},
    {"line\nfeed\r", "line\xEF\x80\x8A" "feed\xEF\x80\x8D"},
    {"<*>", "\xEF\x80\xBC\xEF\x80\xAA\xEF\x80\xBE"},
    {"\x01\x1F", "\xEF\x80\x81\xEF\x80\x9F"},
    {"trailing.", "trailing\xEF\x80\xAE"},
    {"trailing ", "trailing\xEF\x80\xA0"},
    {"...", "..\xEF\x80\xAE"},
    {"a. b", "a. b"},  // dots and blanks inside a name are fine
    {"plain.txt", "plain.txt"},
    {".bashrc", ".bashrc"},
    {"caf\xC3\xA9", "caf\xC3\xA9"},
};

TEST(HostNameSpelling, EachRowSpellsAndComesBack) {
  for (const SpellRow& r : kSpellRows) {
    EXPECT_EQ(SpellHostName(r.host), r.spelled) << r.host;
    EXPECT_EQ(HostNameOf(r.spelled), r.host) << r.host;
    EXPECT_EQ(NeedsSpelling(r.host), std::string(r.host) != r.spelled) << r.host;
  }
}

TEST(HostNameSpelling, OnlyWhatSpellingWritesIsUndone) {
  const SpellRow rows[] = {
      {"\xEF\x80\xAE", "\xEF\x80\xAE"},            // would be ".": never a name of its own
      {"\xEF\x80\xAE\xEF\x80\xAE", "\xEF\x80\xAE."},     // only the last one is a trailing '.'
      {"..\xEF\x80\xAE", "..."},
      {"\xEF\x80\xAEx", "\xEF\x80\xAEx"},          // a spelled '.' stands only at the end
      {"\xEF\x81\x81", "\xEF\x81\x81"},            // U+F041 ('A') is never written
      {"\xEF\x80\x80", "\xEF\x80\x80"},            // nor U+F000 (NUL)
      {"\xEF\x80\xAF", "\xEF\x80\xAF"},            // nor U+F02F ('/')
      {"cut\xEF\x80", "cut\xEF\x80"},              // a sequence cut short
  };
  for (const SpellRow& r : rows) EXPECT_EQ(HostNameOf(r.host), r.spelled);
}

TEST(HostNameSpelling, MaskQuestionMarkTakesASpelledCharacterWhole) {
  EXPECT_TRUE(MatchesMask("what\xEF\x80\xBF.txt", "what?.txt"));
  EXPECT_TRUE(MatchesMask("a\xEF\x80\xBF" "b", "???"));
  EXPECT_FALSE(MatchesMask("a\xEF\x80\xBF" "b", "?????"));
  EXPECT_TRUE(MatchesMask("caf\xC3\xA9.txt", "caf?.txt"));
  EXPECT_TRUE(MatchesMask("meeting 10\xEF\x80\xBA" "30.txt", "*.txt"));
}

class HostNamesTest : public testing::Sandbox {};

TEST_F(HostNamesTest, EveryHostNameIsListedReadAndWrittenUnderItsRealName) {
  std::vector<std::string> expected{".", ".."};
  for (const SpellRow& r : kSpellRows) {
    WriteHostFile(std::string("C/In/") + r.host, std::string("content of ") + r.host);
    expected.push_back(r.spelled);
  }
  std::vector<std::string> listed;
  TSearchRec rec;
  for (int rc = FindFirst("C:\\In\\*.*", faAnyFile, rec); rc == 0; rc = FindNext(rec)) listed.push_back(rec.Name);
  FindClose(rec);
  std::sort(expected.begin(), expected.end());
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, expected);

  for (const SpellRow& r : kSpellRows) {
    const std::string win = std::string("C:\\In\\") + r.spelled;
    EXPECT_TRUE(FileExists(win)) << r.host;
    EXPECT_EQ(ToHostPath(win), HostPath(std::string("C/In/") + r.host)) << r.host;
    EXPECT_EQ(ToWindowsPath(HostPath(std::string("C/In/") + r.host)), win) << r.host;
    EXPECT_EQ(FileGetAttr(win) & faHidden, 0) << r.host;
    // Written through the path space, the copy lands under the real host name.
    ASSERT_TRUE(ForceDirectories("C:\\Out\\" + std::string(r.spelled)));
    ASSERT_TRUE(CopyFileTo(win, "C:\\Out\\" + std::string(r.spelled) + "\\" + r.spelled, true)) << r.host;
    EXPECT_EQ(ReadHostFile(std::string("C/Out/") + r.host + "/" + r.host), std::string("content of ") + r.host);
  }
}

TEST_F(HostNamesTest, AHostNameHoldingAPrivateCharacterItselfIsStillReached) {
  // U+F03F would read as the spelling of '?': the listing gives the real name a spelling of
  // its own (U+F000 before it), and the name as written is still found.
  WriteHostFile("C/In/literal\xEF\x80\xBF", "literal");
  TSearchRec rec;
  ASSERT_EQ(FindFirst("C:\\In\\literal*", faAnyFile, rec), 0);
  EXPECT_EQ(rec.Name, "literal\xEF\x80\x80\xEF\x80\xBF");
  FindClose(rec);
  EXPECT_EQ(HostNameOf(rec.Name), "literal\xEF\x80\xBF");
  EXPECT_TRUE(FileExists("C:\\In\\" + rec.Name));
  EXPECT_TRUE(FileExists("C:\\In\\literal\xEF\x80\xBF"));
  EXPECT_EQ(FileSizeOf("C:\\In\\literal\xEF\x80\xBF"), 7);
}

// Two host names never become one: "a:b" is spelled a U+F03A b, so a real a U+F03A b is
// spelled with the escape U+F000 in front of its own character, and every spelling goes back
// to its own name. Either file may come first.
TEST_F(HostNamesTest, ANameAndTheSpellingOfAnotherStayTwoNames) {
  const std::string colon = "a:b", lookalike = "a\xEF\x80\xBA" "b";
  for (bool colonFirst : {true, false}) {
    SCOPED_TRACE(colonFirst ? "a:b made first" : "the look-alike made first");
    std::filesystem::remove_all(HostPath("C/Two"));
    WriteHostFile("C/Two/" + (colonFirst ? colon : lookalike), colonFirst ? "colon" : "look-alike");
    WriteHostFile("C/Two/" + (colonFirst ? lookalike : colon), colonFirst ? "look-alike" : "colon");
    std::vector<std::string> names;
    TSearchRec rec;
    for (int rc = FindFirst("C:\\Two\\*", faAnyFile, rec); rc == 0; rc = FindNext(rec))
      if (rec.Name != "." && rec.Name != "..") names.push_back(rec.Name);
    FindClose(rec);
    ASSERT_EQ(names.size(), 2u);
    EXPECT_NE(names[0], names[1]);
    std::set<std::string> hosts;
    for (const std::string& n : names) hosts.insert(HostNameOf(n));
    EXPECT_EQ(hosts, (std::set<std::string>{colon, lookalike}));
    for (const std::string& n : names) {
      EXPECT_EQ(SpellHostName(HostNameOf(n)), n);
      EXPECT_EQ(FileSizeOf("C:\\Two\\" + n), HostNameOf(n) == colon ? 5 : 10) << n;
    }
  }
  // The escape itself, and a spelled character at the end, go back byte for byte.
  for (std::string host : {std::string("x\xEF\x80\x80"), std::string("x\xEF\x80\xAE"), std::string("x."),
                           std::string("\xEF\x80\x80\xEF\x80\xBA")})
    EXPECT_EQ(HostNameOf(SpellHostName(host)), host);
}

TEST_F(HostNamesTest, ASpelledDotNeverClimbs) {
  WriteHostFile("C/In/x.txt", "x");
  // "\xEF\x80\xAE" would undo to "."; it stays a name of its own and is not found.
  EXPECT_FALSE(FileExists("C:\\In\\\xEF\x80\xAE\\x.txt"));
  EXPECT_FALSE(FileExists("C:\\In\\Sub\\\xEF\x80\xAE\xEF\x80\xAE\\x.txt"));
}

}  // namespace
}  // namespace kolvane::platform
