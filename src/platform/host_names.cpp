// Host names in the Windows path space: which names Windows could carry as they are, and the
// private-use spelling of those it could not (undone byte for byte).
#include "platform/host.h"
#include "platform/paths.h"

namespace kolvane::platform {

bool detail::IsRepresentableName(std::string_view name) {
  if (name.empty()) return false;
  for (unsigned char c : name) {
    if (c < 0x20) return false;
    switch (c) {
      case '\\': case '/': case '<': case '>': case ':': case '"': case '|': case '?': case '*':
        return false;
      default:
        break;
    }
  }
  return true;
}

namespace {

// A character no Windows name can hold, anywhere in it (NUL and '/' cannot be in a host name).
bool IsSpelledAnywhere(unsigned char c) {
  if (c < 0x20) return c != 0;
  switch (c) {
    case '\\': case ':': case '*': case '?': case '"': case '<': case '>': case '|':
      return true;
    default:
      return false;
  }
}

// Windows drops a trailing '.' or ' ' from a name, and entry lines are trimmed of blanks.
bool IsSpelledAtEnd(unsigned char c) { return c == '.' || c == ' '; }

constexpr unsigned char kSpellLead = 0xEF;  // U+F000..U+F07F is EF 80 80 .. EF 81 BF
constexpr size_t kSpelledSize = 3;

// The character a spelling at name[i] stands for, when the three bytes there are one that
// HostNameOf undoes; -1 otherwise. U+F000 (the spelling of NUL, which no name holds) is the
// escape: it stands before a host name's own private character that would read as a spelling,
// so that `a:b` (spelled a U+F03A b) and a real a U+F03A b stay two names.
constexpr int kEscape = 0;
int SpelledAt(std::string_view name, size_t i) {
  if (i + kSpelledSize > name.size() || static_cast<unsigned char>(name[i]) != kSpellLead) return -1;
  const auto b1 = static_cast<unsigned char>(name[i + 1]);
  const auto b2 = static_cast<unsigned char>(name[i + 2]);
  if ((b1 & 0xFE) != 0x80 || (b2 & 0xC0) != 0x80) return -1;
  const auto c = static_cast<unsigned char>(((b1 & 1) << 6) | (b2 & 0x3F));
  if (c == kEscape || IsSpelledAnywhere(c) || (i + kSpelledSize == name.size() && IsSpelledAtEnd(c))) return c;
  return -1;
}

void AppendSpelling(std::string& out, unsigned char c) {
  out += static_cast<char>(kSpellLead);
  out += static_cast<char>(0x80 | (c >> 6));
  out += static_cast<char>(0x80 | (c & 0x3F));
}

}  // namespace

bool NeedsSpelling(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (size_t i = 0; i < name.size(); ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (IsSpelledAnywhere(c) || SpelledAt(name, i) >= 0) return true;
  }
  return IsSpelledAtEnd(static_cast<unsigned char>(name.back()));
}

size_t CharLengthAt(std::string_view s, size_t i) {
  const auto b = static_cast<unsigned char>(s[i]);
  const size_t want = b >= 0xF0 && b < 0xF8 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 ? 2 : 1;
  if (want == 1 || i + want > s.size()) return 1;
  for (size_t k = 1; k < want; ++k)
    if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 1;
  return want;
}

std::string SpellHostName(std::string_view name) {
  if (!NeedsSpelling(name)) return std::string(name);
  std::string out;
  out.reserve(name.size() + 8);
  for (size_t i = 0; i < name.size(); ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (SpelledAt(name, i) >= 0) {
      // The host name's own private character: escaped, then kept as it is.
      AppendSpelling(out, kEscape);
      out.append(name.substr(i, kSpelledSize));
      i += kSpelledSize - 1;
    } else if (IsSpelledAnywhere(c) || (i + 1 == name.size() && IsSpelledAtEnd(c))) {
      AppendSpelling(out, c);
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

bool HasSpelledCharacter(std::string_view name) {
  return name.find(static_cast<char>(kSpellLead)) != std::string_view::npos;
}

std::string HostNameOf(std::string_view name) {
  if (name.find(static_cast<char>(kSpellLead)) == std::string_view::npos) return std::string(name);
  std::string out;
  out.reserve(name.size());
  for (size_t i = 0; i < name.size();) {
    // Only what SpellHostName writes is undone, so every other private character stays.
    const int c = SpelledAt(name, i);
    if (c == kEscape && SpelledAt(name, i + kSpelledSize) >= 0) {
      out.append(name.substr(i + kSpelledSize, kSpelledSize));
      i += 2 * kSpelledSize;
    } else if (c > kEscape) {
      out += static_cast<char>(c);
      i += kSpelledSize;
    } else {
      out += name[i];
      ++i;
    }
  }
  // "." and ".." are never names of their own: a spelled one stays as written.
  if (out == "." || out == "..") return std::string(name);
  return out;
}

}  // namespace kolvane::platform
