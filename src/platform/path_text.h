// Private to the platform layer: a Windows path taken apart into its drive and names.
#pragma once

#include <string>
#include <vector>

namespace kolvane::platform::detail {

struct Parsed {
  char drive = 0;     // 'A'..'Z', 0 for UNC
  std::string share;  // "\\server\share" for UNC
  std::vector<std::string> parts;
  bool trailingSlash = false;
};

// Parses a path to its full form, relative ones taken from the current folder, with "." and
// ".." resolved and ".." stopping at the root. With `validate`, names that cannot exist on
// Windows fail with LastError.
bool ParseFull(const std::string& input, Parsed& out, bool validate);
// The full Windows path of a parsed one.
std::string JoinWin(const Parsed& p);
// A host folder and a name below it.
std::string JoinHost(const std::string& base, const std::string& name);

}  // namespace kolvane::platform::detail
