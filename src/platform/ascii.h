// ASCII letter case, as Windows compares file names and as the zip format's own names and
// tags are matched: only 'A'..'Z' and 'a'..'z' change, every other byte (UTF-8 included)
// stays as it is, whatever the locale.
#pragma once

#include <string>
#include <string_view>

namespace kolvane {

constexpr char ToUpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
constexpr char ToLowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

inline std::string ToUpperAscii(std::string_view text) {
  std::string s(text);
  for (char& c : s) c = ToUpperAscii(c);
  return s;
}
inline std::string ToLowerAscii(std::string_view text) {
  std::string s(text);
  for (char& c : s) c = ToLowerAscii(c);
  return s;
}

constexpr bool EqualsIgnoreAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (ToUpperAscii(a[i]) != ToUpperAscii(b[i])) return false;
  return true;
}

// <0, 0 or >0 as `a` sorts before, with or after `b` with letters folded to upper case.
constexpr int CompareIgnoreAsciiCase(std::string_view a, std::string_view b) {
  const size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    const auto x = static_cast<unsigned char>(ToUpperAscii(a[i]));
    const auto y = static_cast<unsigned char>(ToUpperAscii(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

}  // namespace kolvane
