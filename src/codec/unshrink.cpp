// Unshrink. Codes 0-255 stand for themselves, 256 announces a control code (1: one bit
// wider, 2: partial clear) and 257 up are strings, each a prefix code plus a suffix byte.
// A string is decoded backwards onto a stack by following prefixes down to a byte.
//
// The tables live in the driver's window:
//   prefix codes, 16 bits each, codes 0..8192   at     0
//   suffix bytes, codes 0..8192                 at 16390
//   decode stack, 8192 bytes, filled downwards  at 24585
// 8192 bytes hold the longest string a valid stream can build (one per code, plus the
// KwKwK byte); a longer chain means a loop in corrupt data, and decoding ends there.
// Codes never exceed 13 bits: a request to widen past 13 ends decoding as well, so no
// code can index past the tables.
#include "codec/unshrink.h"

#include <cstring>

#include "codec/old_bits.h"

namespace kolvane {
namespace {

constexpr unsigned kFirstCodeSize = 9;
constexpr unsigned kMaxCodeSize = 13;
constexpr unsigned kControl = 256;  // followed by kWiden or kPartialClear
constexpr unsigned kWiden = 1;
constexpr unsigned kPartialClear = 2;
constexpr unsigned kFirstString = 257;              // the first code that names a string
constexpr unsigned kTableEnd = 1u << kMaxCodeSize;  // 8192: no code reaches it; "table full"
constexpr uint16_t kFree = 0xFFFF;                  // prefix of a code that names no string
constexpr uint16_t kLeafMark = 0x8000;  // partial clear's mark; real prefixes are below 8192

constexpr size_t kPrefixAt = 0;
constexpr size_t kSuffixAt = 16390;
constexpr size_t kStackAt = 24585;
constexpr size_t kStackSize = 8192;
static_assert(kPrefixAt + 2 * (kTableEnd + 1) <= kSuffixAt);
static_assert(kSuffixAt + kTableEnd + 1 <= kStackAt);
static_assert(kStackAt + kStackSize <= kWindowAlloc);

class TShrinkTables {
 public:
  explicit TShrinkTables(uint8_t* work) : work_(work) {}
  // The window has no alignment promise, so prefixes go through memcpy.
  uint16_t Prefix(unsigned code) const {
    uint16_t v;
    std::memcpy(&v, work_ + kPrefixAt + 2 * code, 2);
    return v;
  }
  void SetPrefix(unsigned code, uint16_t v) { std::memcpy(work_ + kPrefixAt + 2 * code, &v, 2); }
  uint8_t& Suffix(unsigned code) { return work_[kSuffixAt + code]; }

  // Every leaf of the string tree (a string code no other code extends) becomes free.
  void PartialClear() {
    for (unsigned c = kFirstString; c < kTableEnd; ++c)
      if (uint16_t p = Prefix(c); p != kFree) SetPrefix(c, p | kLeafMark);
    for (unsigned c = kFirstString; c < kTableEnd; ++c) {
      uint16_t p = Prefix(c);
      if (p == kFree) continue;
      unsigned parent = p & ~kLeafMark;
      if (parent >= kFirstString)
        if (uint16_t pp = Prefix(parent); pp != kFree) SetPrefix(parent, pp & ~kLeafMark);
    }
    for (unsigned c = kFirstString; c < kTableEnd; ++c)
      if (uint16_t p = Prefix(c); p != kFree && (p & kLeafMark)) SetPrefix(c, kFree);
  }
  // The first free code at or above `from`, or kTableEnd.
  unsigned NextFree(unsigned from) const {
    while (from < kTableEnd && Prefix(from) != kFree) ++from;
    return from;
  }

 private:
  uint8_t* work_;
};

}  // namespace

void Unshrink(TDecodeIO& io) {
  TOldBitReader in(io);
  TShrinkTables t(io.Window);
  for (unsigned c = 0; c < kControl; ++c) {
    t.SetPrefix(c, 0);
    t.Suffix(c) = static_cast<uint8_t>(c);
  }
  // Suffixes of free codes are never used for output, but a corrupt first code may make
  // 256 a prefix; zeros keep that (and every other corrupt case) deterministic.
  for (unsigned c = kControl; c <= kTableEnd; ++c) {
    t.SetPrefix(c, kFree);
    t.Suffix(c) = 0;
  }
  uint8_t* const stackBottom = io.Window + kStackAt;
  uint8_t* const stackTop = stackBottom + kStackSize;

  unsigned codeSize = kFirstCodeSize;
  unsigned nextFree = kFirstString;
  unsigned code = in.Read(codeSize);
  if (!in.AtEnd()) {
    unsigned previous = code;
    uint8_t last = static_cast<uint8_t>(code);
    io.Put(&last, 1);
    for (;;) {
      code = in.Read(codeSize);
      if (in.AtEnd()) break;
      bool stop = false;
      while (code == kControl && !stop) {
        unsigned what = in.Read(codeSize);
        if (in.AtEnd()) {
          stop = true;
        } else if (what == kWiden) {
          stop = codeSize == kMaxCodeSize;  // corrupt: beyond the tables
          if (!stop) ++codeSize;
        } else if (what == kPartialClear) {
          t.PartialClear();
          nextFree = t.NextFree(kFirstString);
        }
        if (!stop) {
          code = in.Read(codeSize);
          stop = in.AtEnd();
        }
      }
      if (stop) break;

      const unsigned incoming = code;
      uint8_t* sp = stackTop;
      // KwKwK: a code not defined yet is the previous string plus its own first byte.
      if (t.Prefix(code) == kFree) {
        *--sp = last;
        code = previous;
      }
      while (code >= kFirstString && sp != stackBottom) {
        if (uint16_t p = t.Prefix(code); p == kFree) {
          *--sp = last;
          code = previous;
        } else {
          *--sp = t.Suffix(code);
          code = p;
        }
      }
      if (sp == stackBottom) break;  // chain longer than any valid string: corrupt
      last = t.Suffix(code);
      *--sp = last;
      io.Put(sp, static_cast<size_t>(stackTop - sp));

      if (nextFree < kTableEnd) {
        t.SetPrefix(nextFree, static_cast<uint16_t>(previous));
        t.Suffix(nextFree) = last;
        nextFree = t.NextFree(nextFree + 1);
      }
      previous = incoming;
    }
  }
  if (io.OutCount > 0) io.WriteOut();
}

}  // namespace kolvane
