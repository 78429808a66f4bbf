#include "base/wildcard.h"

#include <bitset>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

#include "platform/ascii.h"
#include "platform/paths.h"

// A recursive matcher that reports why a match failed. Each star tries the rest of the
// pattern at every later text position where it could start; the answers of those tries
// depend only on where pattern and text resume, so they are remembered, which keeps
// patterns with many stars from taking exponential time.
//
// A star without a set that finds no place for the rest of the pattern takes one text byte
// and matching goes on after it; `*?` therefore matches a two-byte text only. Callers never
// build such patterns, and stored selections may rely on the present answers, so the
// behaviour stays as it is.

namespace kolvane {
namespace {

struct TStarSet {
  std::bitset<256> bits;
  bool negated = false;
  bool Holds(unsigned char c) const { return bits.test(c) != negated; }
};

// Pattern p and text t, both lowered; indexes are absolute (a tail is given by its start).
class TMatcher {
 public:
  TMatcher(std::string p, std::string t) : p_(std::move(p)), t_(std::move(t)) {}
  TMatchResult Run() { return Core(0, 0); }

 private:
  TMatchResult Core(size_t i, size_t j);
  std::optional<TMatchResult> AfterStar(size_t q, size_t u, const TStarSet* set);
  TMatchResult Remembered(size_t i, size_t j) {
    uint64_t key = static_cast<uint64_t>(i) * (t_.size() + 1) + j;
    auto it = memo_.find(key);
    if (it != memo_.end()) return it->second;
    TMatchResult r = Core(i, j);
    memo_.emplace(key, r);
    return r;
  }

  const std::string p_;
  const std::string t_;
  std::unordered_map<uint64_t, TMatchResult> memo_;
};

// The core match of p from i against t from j.
TMatchResult TMatcher::Core(size_t i, size_t j) {
  const std::string& p = p_;
  const std::string& t = t_;
  const size_t m = p.size();
  const size_t n = t.size();
  if (m - i == 1 && p[i] == '*') return mrMatch;
  std::optional<TMatchResult> code;
  while (!code && i < m) {
    if (j >= n) return (p[i] == '*' && i == m - 1) ? mrMatch : mrTextEnded;
    switch (p[i]) {
      case '*': {
        TStarSet set;
        bool hasSet = false;
        if (i + 1 < m && p[i + 1] == '<') {
          // *<set>: items are single bytes or x-y ranges (the end may be any byte).
          hasSet = true;
          size_t k = i + 2;
          if (k < m && (p[k] == '!' || p[k] == '^')) {
            set.negated = true;
            ++k;
          }
          for (;;) {
            if (k >= m) return mrBadPattern;
            if (p[k] == '>') break;
            auto lo = static_cast<unsigned char>(p[k]);
            if (k + 1 < m && p[k + 1] == '-') {
              if (k + 2 >= m) return mrBadPattern;
              auto hi = static_cast<unsigned char>(p[k + 2]);
              for (unsigned c = lo; c <= hi; ++c) set.bits.set(c);
              k += 3;
            } else {
              set.bits.set(lo);
              k += 1;
            }
          }
          i = k + 1;  // past '>'
        }
        code = AfterStar(i, j, hasSet ? &set : nullptr);
        if (!code) {
          ++i;
          ++j;
        }
        break;
      }
      case '<': {
        ++i;
        bool negated = false;
        if (i < m && (p[i] == '!' || p[i] == '^')) {
          negated = true;
          ++i;
        }
        if (i < m && p[i] == '>') return mrBadPattern;  // <> is no set
        const auto c = static_cast<unsigned char>(t[j]);
        bool member = false;
        while (!member) {
          if (i >= m) return mrBadPattern;
          if (p[i] == '>') break;
          auto lo = static_cast<unsigned char>(p[i++]);
          if (i < m && p[i] == '-') {
            ++i;
            if (i >= m || p[i] == '>') return mrBadPattern;
            auto hi = static_cast<unsigned char>(p[i++]);
            member = c >= lo && c <= hi;  // empty when hi < lo
          } else {
            member = c == lo;
          }
        }
        if (member == negated) return mrSetMismatch;
        if (member) {
          while (i < m && p[i] != '>') ++i;
          if (i >= m) return mrBadPattern;
        }
        ++i;  // past '>'
        ++j;
        break;
      }
      case '?':
        ++i;
        j += platform::CharLengthAt(t, j);  // one character, a spelled '?' or an 'é' too
        break;
      default:
        if (p[i] != t[j]) return mrLiteralMismatch;
        ++i;
        ++j;
        break;
    }
  }
  if (code) return *code;
  return j >= n ? mrMatch : mrPatternEnded;
}

// The search after a star: the pattern from q (the star, or just after its set), the text
// from u (where the star's run begins). No answer means "let the caller go on".
std::optional<TMatchResult> TMatcher::AfterStar(size_t q, size_t u, const TStarSet* set) {
  const size_t m = p_.size();
  const size_t n = t_.size();
  const bool hasRest = q < m;
  size_t k = q;
  size_t l = u;
  if (hasRest) {
    while (k < m && (p_[k] == '*' || (p_[k] == '?' && l < n && k != m - 1))) {
      if (p_[k] == '?') l += platform::CharLengthAt(t_, l);
      ++k;
    }
  }
  if (l >= n) return mrTextEnded;
  if (hasRest && k >= m) return mrMatch;  // the stars take the rest
  std::optional<TMatchResult> code;
  do {
    if (hasRest && (p_[k] == t_[l] || p_[k] == '<')) code = Remembered(k, l);
    if (code != mrMatch && set && !set->Holds(static_cast<unsigned char>(t_[l]))) {
      code = mrTextEnded;
      break;
    }
    ++l;
  } while (code != mrMatch && l < n);
  if (k >= m && l >= n) code = mrMatch;
  return code;
}

}  // namespace

TMatchResult WildcardMatch(std::string_view pattern, std::string_view text) {
  return TMatcher(ToLowerAscii(pattern), ToLowerAscii(text)).Run();
}

bool IsMatch(std::string_view pattern, std::string_view text) {
  return WildcardMatch(pattern, text) == mrMatch;
}

}  // namespace kolvane
