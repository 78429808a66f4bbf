// The non-empty pieces of a text between separators: "a;;b;" split at ';' is "a", "b". The
// names of a Windows path between '\' and the items of a ';'-separated list are both read so.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kolvane {

inline std::vector<std::string> SplitNonEmpty(std::string_view text, char separator) {
  std::vector<std::string> pieces;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(separator, start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start) pieces.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return pieces;
}

}  // namespace kolvane
