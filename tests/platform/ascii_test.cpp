// ASCII letter case: only the 52 letters change, every other byte stays as it is.
#include "platform/ascii.h"

#include <gtest/gtest.h>

#include <clocale>

namespace kolvane {
namespace {

TEST(AsciiTest, OnlyTheLettersChangeWhateverTheByte) {
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    const bool lower = b >= 'a' && b <= 'z', upper = b >= 'A' && b <= 'Z';
    EXPECT_EQ(ToUpperAscii(c), lower ? static_cast<char>(b - 32) : c) << b;
    EXPECT_EQ(ToLowerAscii(c), upper ? static_cast<char>(b + 32) : c) << b;
  }
}

TEST(AsciiTest, UnicodeLettersAreLeftAsTheyAre) {
  // Under a Latin-1 or UTF-8 locale too: the rule is the format's, not the user's.
  std::setlocale(LC_ALL, "C.UTF-8");
  EXPECT_EQ(ToUpperAscii(std::string("r\xC3\xA9sum\xC3\xA9.doc")), "R\xC3\xA9SUM\xC3\xA9.DOC");
  EXPECT_EQ(ToLowerAscii(std::string("\xC3\x89T\xC3\x89.TXT")), "\xC3\x89t\xC3\x89.txt");
  EXPECT_FALSE(EqualsIgnoreAsciiCase("\xC3\xA9", "\xC3\x89"));
  std::setlocale(LC_ALL, "C");
}

struct CompareRow {
  const char* a;
  const char* b;
  int sign;
};

class AsciiCompareTest : public testing::TestWithParam<CompareRow> {};

TEST_P(AsciiCompareTest, FoldsThenComparesBytes) {
  const CompareRow& r = GetParam();
  const int got = CompareIgnoreAsciiCase(r.a, r.b);
  EXPECT_EQ((got > 0) - (got < 0), r.sign);
  EXPECT_EQ(EqualsIgnoreAsciiCase(r.a, r.b), r.sign == 0);
  const int back = CompareIgnoreAsciiCase(r.b, r.a);
  EXPECT_EQ((back > 0) - (back < 0), -r.sign);
}

INSTANTIATE_TEST_SUITE_P(Rows, AsciiCompareTest,
                         testing::Values(CompareRow{"Report.DOC", "report.doc", 0}, CompareRow{"", "", 0},
                                         CompareRow{"a", "B", -1}, CompareRow{"abc", "ab", 1},
                                         // '_' sits between the upper and the lower letters
                                         CompareRow{"a_", "aZ", 1}, CompareRow{"\xC3\xA9", "E", 1}),
                         [](const auto& info) { return "Row" + std::to_string(info.index); });

}  // namespace
}  // namespace kolvane
