// The wildcard matcher on arbitrary pattern and text (split at the first 0 byte). Checks
// that the answer is a known code, that ASCII case never changes it, and that a pattern
// without wildcards matches exactly its own text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/wildcard.h"

namespace {

std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view all(reinterpret_cast<const char*>(data), size);
  size_t cut = all.find('\0');
  std::string_view pattern = all.substr(0, cut);
  std::string_view text = cut == std::string_view::npos ? std::string_view() : all.substr(cut + 1);
  using namespace kolvane;
  TMatchResult r = WildcardMatch(pattern, text);
  if (r < mrMatch || r > mrBadPattern) __builtin_trap();
  if (IsMatch(pattern, text) != (r == mrMatch)) __builtin_trap();
  if (WildcardMatch(Upper(pattern), Lower(text)) != r) __builtin_trap();
  if (pattern.find_first_of("*?<") == std::string_view::npos &&
      (r == mrMatch) != (Lower(pattern) == Lower(text)))
    __builtin_trap();
  if (!IsMatch("*", text)) __builtin_trap();
  return 0;
}
