/*
 * Turns exclude patterns into rules and tells which of them, if any, excludes a given path. Add
 * cuts a pattern into names and sets its flags once, so Match has only to split the path and run
 * the rules over it. PartsMatch then compares name by name, and GlobFrom and SetMatches compare
 * the characters within one name. The order of Add calls matters, since a later rule overrides an
 * earlier one.
 */
#include "zip/write/exclude_rules.h"

#include <algorithm>
#include <cstddef>

namespace kolvane {

namespace {

// The names of a path or pattern, split at '/' or '\' (empty names dropped).
std::vector<std::string> Names(const std::string& text) {
  std::vector<std::string> names;
  std::string name;
  for (char c : text) {
    if (c == '/' || c == '\\') {
      if (!name.empty()) names.push_back(name);
      name.clear();
    } else {
      name += c;
    }
  }
  if (!name.empty()) names.push_back(name);
  return names;
}

// Pattern parts [pi..] against path names [ni..]; '**' takes any number of names.
bool PartsMatch(const std::vector<std::string>& parts, size_t pi, const std::vector<std::string>& names, size_t ni) {
  if (pi == parts.size()) return ni == names.size();
  if (parts[pi] == "**") {
    for (size_t skip = ni; skip <= names.size(); ++skip)
      if (PartsMatch(parts, pi + 1, names, skip)) return true;
    return false;
  }
  return ni < names.size() && NameMatchesGlob(parts[pi], names[ni]) && PartsMatch(parts, pi + 1, names, ni + 1);
}

// A character set "[...]" at glob[i] against c; `end` gets the index after it. False with
// end == npos when the set is not closed (the '[' is then an ordinary character).
bool SetMatches(const std::string& glob, size_t i, char c, size_t& end) {
  size_t j = i + 1;
  bool negate = j < glob.size() && (glob[j] == '!' || glob[j] == '^');
  if (negate) ++j;
  bool hit = false;
  bool first = true;
  // A ']' right after the opening (or after the '!' or '^') is a member, not the end: "[]a]" holds
  // ']' and 'a'.
  for (; j < glob.size() && (glob[j] != ']' || first); first = false) {
    char lo = glob[j];
    if (lo == '\\' && j + 1 < glob.size()) lo = glob[++j];
    char hi = lo;
    // A '-' just before the closing ']' is no range, so "[a-]" holds 'a' and '-'.
    if (j + 2 < glob.size() && glob[j + 1] == '-' && glob[j + 2] != ']') {
      hi = glob[j + 2];
      j += 2;
    }
    if (lo <= c && c <= hi) hit = true;
    ++j;
  }
  if (j >= glob.size()) {
    end = std::string::npos;
    return false;
  }
  end = j + 1;
  return hit != negate;
}

// A star tries every remaining start, the empty rest included, and recurses; other characters
// advance both indexes in step.
bool GlobFrom(const std::string& glob, size_t gi, const std::string& name, size_t ni) {
  while (gi < glob.size()) {
    const char g = glob[gi];
    if (g == '*') {
      while (gi < glob.size() && glob[gi] == '*') ++gi;
      if (gi == glob.size()) return true;
      for (size_t k = ni; k <= name.size(); ++k)
        if (GlobFrom(glob, gi, name, k)) return true;
      return false;
    }
    if (ni == name.size()) return false;
    if (g == '?') {
      ++gi;
      ++ni;
      continue;
    }
    if (g == '[') {
      size_t end = 0;
      const bool hit = SetMatches(glob, gi, name[ni], end);
      // An unclosed '[' falls through and is compared as itself.
      if (end != std::string::npos) {
        if (!hit) return false;
        gi = end;
        ++ni;
        continue;
      }
    }
    char want = g;
    if (g == '\\' && gi + 1 < glob.size()) want = glob[++gi];
    if (want != name[ni]) return false;
    ++gi;
    ++ni;
  }
  return ni == name.size();
}

}  // namespace

bool NameMatchesGlob(const std::string& glob, const std::string& name) { return GlobFrom(glob, 0, name, 0); }

void TExcludeRules::Add(const std::string& pattern, const std::string& home) {
  std::string text = pattern;
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.pop_back();
  if (text.empty() || text[0] == '#') return;
  TRule rule;
  rule.Text = text;
  if (text[0] == '!') {
    rule.Negated = true;
    text.erase(0, 1);
  }
  // A lone "/" is not folder-only; it yields no parts and is dropped below, as is a lone "!".
  rule.FolderOnly = text.size() > 1 && (text.back() == '/' || text.back() == '\\');
  if (text == "~" || text.rfind("~/", 0) == 0) {
    rule.Absolute = true;
    rule.Parts = Names(home);
    for (std::string& name : Names(text.substr(1))) rule.Parts.push_back(std::move(name));
  } else {
    // The trailing slash goes before the test for anchoring, or "doc/" would count as anchored;
    // "doc/x/" still does.
    std::string body = rule.FolderOnly ? text.substr(0, text.size() - 1) : text;
    rule.Anchored = body.find_first_of("/\\") != std::string::npos;
    rule.Parts = Names(body);
  }
  if (rule.Parts.empty()) return;
  rules_.push_back(std::move(rule));
}

void TExcludeRules::AddAll(const std::vector<std::string>& patterns, const std::string& home) {
  for (const std::string& p : patterns) Add(p, home);
}

std::string TExcludeRules::Match(const std::string& base, const std::string& path, bool isFolder) const {
  // With no rules the path is not even split.
  if (rules_.empty()) return std::string();
  const std::vector<std::string> whole = Names(path);
  // Anchored patterns reach only what lies below the base.
  const bool under = !base.empty() && path.compare(0, base.size(), base) == 0;
  const size_t baseNames = under ? std::min(Names(base).size(), whole.size()) : whole.size();
  const std::vector<std::string> below(whole.begin() + static_cast<std::ptrdiff_t>(baseNames), whole.end());
  const TRule* last = nullptr;
  for (const TRule& rule : rules_) {
    if (rule.FolderOnly && !isFolder) continue;
    bool hit = false;
    if (rule.Absolute)
      hit = PartsMatch(rule.Parts, 0, whole, 0);
    else if (rule.Anchored)
      hit = PartsMatch(rule.Parts, 0, below, 0);
    else
      hit = !whole.empty() && rule.Parts.size() == 1 && NameMatchesGlob(rule.Parts[0], whole.back());
    // No early exit: for keep.o, "*.o" hits first, then "!keep.o" replaces it, and the negated
    // rule gives an empty result.
    if (hit) last = &rule;
  }
  return last && !last->Negated ? last->Text : std::string();
}

}  // namespace kolvane
