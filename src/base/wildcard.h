// The engine's one wildcard matcher: '*', '?' and character sets written between '<' and
// '>' (square brackets are ordinary characters in file names). Matching folds ASCII A-Z
// only; every other byte compares by value. '*' also crosses '\'.
#pragma once

#include <string_view>

namespace kolvane {

// Why a match succeeded or failed; the numbers are the matcher's own result codes.
enum TMatchResult : int {
  mrMatch = 1,            // pattern and text used up together
  mrPatternEnded = 2,     // the pattern ended while text remained
  mrTextEnded = 3,        // the text ended first, or a star's run met a byte outside its set
  mrSetMismatch = 4,      // a <set> did not match the text byte
  mrLiteralMismatch = 5,  // a literal byte did not match
  mrBadPattern = 6,       // empty set, set not closed, range without an end
};

// The core match with its result code (what IsMatch builds on; tests and diagnostics).
TMatchResult WildcardMatch(std::string_view pattern, std::string_view text);

// True when `text` matches `pattern`.
bool IsMatch(std::string_view pattern, std::string_view text);

}  // namespace kolvane
