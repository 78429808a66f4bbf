#include "base/wildcard.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace kolvane {
namespace {

struct MatchRow {
  const char* pattern;
  const char* text;
  TMatchResult expected;
};

std::ostream& operator<<(std::ostream& os, const MatchRow& r) {
  return os << '"' << r.pattern << "\" vs \"" << r.text << '"';
}

class WildcardTest : public ::testing::TestWithParam<MatchRow> {};

TEST_P(WildcardTest, ResultCode) {
  const MatchRow& row = GetParam();
  EXPECT_EQ(WildcardMatch(row.pattern, row.text), row.expected);
  EXPECT_EQ(IsMatch(row.pattern, row.text), row.expected == mrMatch);
}

const MatchRow kRows[] = {
    // Plain stars.
    {"*", "", mrMatch},
    {"*", "anything at all", mrMatch},
    {"*.txt", "readme.TXT", mrMatch},
    {"*.TXT", "readme.txt", mrMatch},
    {"*.txt", "readme.doc", mrLiteralMismatch},
    {"a*", "a", mrMatch},
    {"*a", "", mrTextEnded},
    {"a*b*c", "aXXbYYc", mrMatch},
    {"a**b", "aqqb", mrMatch},
    {"*x", "ab", mrLiteralMismatch},  // the star takes one byte, then 'x' meets 'b'
    // A star crosses '\': the folder and everything below it.
    {"c:\\dir\\*", "c:\\dir\\a.txt", mrMatch},
    {"c:\\dir\\*", "c:\\dir\\sub\\deep\\b.txt", mrMatch},
    {"c:\\dir\\*", "c:\\dir\\", mrMatch},
    {"c:\\dir\\*", "c:\\dirt\\x", mrLiteralMismatch},
    {"*\\b.txt", "c:\\dir\\sub\\b.txt", mrMatch},
    // '?' is exactly one byte.
    {"a?", "a", mrTextEnded},
    {"a?", "ab", mrMatch},
    {"a?", "abc", mrPatternEnded},
    {"?", "", mrTextEnded},
    {"*?b", "xyb", mrMatch},
    // `*?` does not act as "one or more": only a two-byte text matches.
    {"*?", "ab", mrMatch},
    {"*?", "a", mrTextEnded},
    {"*?", "abc", mrPatternEnded},
    // Sets.
    {"<a-c>x", "bx", mrMatch},
    {"<a-c>x", "dx", mrSetMismatch},
    {"<!a-c>x", "dx", mrMatch},
    {"<^a-c>x", "dx", mrMatch},
    {"<!a-c>x", "ax", mrSetMismatch},
    {"<c-a>x", "bx", mrSetMismatch},
    {"<c-a>x", "cx", mrSetMismatch},
    {"<xyz>", "y", mrMatch},
    {"<xyz>", "w", mrSetMismatch},
    {"<a-cx>1", "x1", mrMatch},
    {"<A-C>", "b", mrMatch},        // lowered before matching
    {"<-a>", "-", mrMatch},         // a leading dash is a plain member
    {"[a]", "[a]", mrMatch},        // square brackets are ordinary bytes
    {"[a]", "a", mrLiteralMismatch},
    // Malformed sets.
    {"<>", "a", mrBadPattern},
    {"<!>", "a", mrBadPattern},
    {"<ab", "a", mrBadPattern},     // matched, but never closed
    {"<ab", "z", mrBadPattern},     // pattern ends inside the set
    {"<a->", "a", mrBadPattern},    // range without an end
    {"<a-", "a", mrBadPattern},
    {"x<ab", "xa", mrBadPattern},
    // Star sets.
    {"*<0-9>", "123", mrMatch},
    {"*<0-9>", "12a", mrTextEnded},
    {"*<0-9>", "", mrTextEnded},
    {"*<0-9>x", "12x", mrMatch},
    {"*<0-9>x", "1x2x", mrTextEnded},
    {"*<!0-9>", "abc", mrMatch},
    {"*<!0-9>", "ab1", mrTextEnded},
    {"*<ab>.txt", "abba.txt", mrMatch},
    {"*<ab>.txt", "abca.txt", mrTextEnded},
    {"*<0-9", "1", mrBadPattern},   // star set never closed
    {"*<", "1", mrBadPattern},
    // Literals and lengths.
    {"abc", "abc", mrMatch},
    {"abc", "abcd", mrPatternEnded},
    {"abc", "abd", mrLiteralMismatch},
    {"abc", "ab", mrTextEnded},
    {"", "", mrMatch},
    {"", "a", mrPatternEnded},
    // Only ASCII letters fold; other bytes compare by value.
    {"\xC4", "\xE4", mrLiteralMismatch},
    {"\xC4", "\xC4", mrMatch},
    // '?' takes one character: a spelled host character or a UTF-8 letter is one, so
    // "what?.txt" finds the host file what?.txt; a lone 8-bit byte is one too.
    {"what?.txt", "what\xEF\x80\xBF.txt", mrMatch},
    {"caf?.txt", "caf\xC3\xA9.txt", mrMatch},
    {"?", "\xC3\xA9", mrMatch},
    {"??", "\xC3\xA9", mrTextEnded},
    {"a?b", "a\xE9" "b", mrMatch},
    {"*?.txt", "x\xEF\x80\xBF.txt", mrMatch},
};

// Row names spell the pattern and the text: star, any (?), dot; other signs as _.
std::string RowName(const ::testing::TestParamInfo<MatchRow>& info) {
  auto spell = [](const char* s) {
    std::string out;
    for (; *s; ++s) {
      const unsigned char c = static_cast<unsigned char>(*s);
      if (std::isalnum(c)) out += static_cast<char>(c);
      else if (c == '*') out += "Star";
      else if (c == '?') out += "Any";
      else if (c == '.') out += "Dot";
      else out += '_';
    }
    return out.empty() ? std::string("Empty") : out;
  };
  return std::to_string(info.index) + "_" + spell(info.param.pattern) + "_vs_" + spell(info.param.text);
}

INSTANTIATE_TEST_SUITE_P(Rows, WildcardTest, ::testing::ValuesIn(kRows), RowName);

// Regression: every star retries the rest of the pattern at each later text position, so
// without remembering those answers twelve stars over 300 bytes would never finish.
TEST(WildcardManyStarsTest, AnswersWithoutRetryingEverything) {
  const std::string text(300, 'a');
  std::string pattern;
  for (int i = 0; i < 12; ++i) pattern += "*a";
  EXPECT_EQ(WildcardMatch(pattern, text), mrMatch);
  EXPECT_EQ(WildcardMatch(pattern + "*b", text + "b"), mrMatch);
  EXPECT_FALSE(IsMatch(pattern + "*b", text));
  EXPECT_FALSE(IsMatch(pattern + "*<0-9>", text));
}

}  // namespace
}  // namespace kolvane
