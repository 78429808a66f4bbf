// Unreduce. The work window holds a 16384-byte sliding window at 0 and the 256 follower
// sets of 64 bytes each at 16384. Both are zeroed first: copies that reach back before
// the start of the entry then read zeros, as the format requires, and a corrupt index
// past the end of a follower set reads a zero rather than another entry's leftovers.
//
// The decoder stops on the entry's uncompressed size. It also stops when a read finds
// the compressed data used up, so a corrupt size cannot make it run on through zeros.
#include "codec/unreduce.h"

#include <algorithm>
#include <cstring>

#include "codec/old_bits.h"
#include "codec/slide_window.h"

namespace kolvane {
namespace {

constexpr size_t kSlideSize = 16384;
constexpr size_t kFollowersAt = kSlideSize;
constexpr size_t kFollowerSlot = 64;  // a set holds at most 63 bytes (6-bit length)
static_assert(kFollowersAt + 256 * kFollowerSlot <= kWindowAlloc);

constexpr unsigned kSetLengthBits = 6;
constexpr unsigned kDLE = 144;  // introduces a repeat; DLE 0 is a literal 144
constexpr unsigned kMinRepeat = 3;

// Bits that index a follower set of n members (n >= 1): enough to write n - 1, at least 1.
constexpr unsigned IndexBits(unsigned n) {
  unsigned b = 1;
  while ((1u << b) < n) ++b;
  return b;
}
static_assert(IndexBits(1) == 1 && IndexBits(2) == 1 && IndexBits(3) == 2 && IndexBits(33) == 6 &&
              IndexBits(63) == 6);

using TSlide = TSlideWindow<kSlideSize>;

}  // namespace

void Unreduce(TDecodeIO& io, int factor) {
  if (factor < 1 || factor > 4) return;
  const unsigned lengthMask = (1u << (8 - factor)) - 1;  // 127, 63, 31, 15
  const unsigned distanceShift = 8 - factor;             // 7, 6, 5, 4
  const unsigned distanceMask = (1u << factor) - 1;      // 1, 3, 7, 15

  std::memset(io.Window, 0, kFollowersAt + 256 * kFollowerSlot);
  uint8_t* const followers = io.Window + kFollowersAt;
  uint8_t setLength[256];
  uint8_t setBits[256];

  TOldBitReader in(io);
  TSlide out(io);
  bool ok = true;
  for (int c = 255; c >= 0 && ok; --c) {
    unsigned n = in.Read(kSetLengthBits);
    setLength[c] = static_cast<uint8_t>(n);
    setBits[c] = static_cast<uint8_t>(n > 0 ? IndexBits(n) : 0);
    for (unsigned i = 0; i < n; ++i)
      followers[c * kFollowerSlot + i] = static_cast<uint8_t>(in.Read(8));
    ok = !in.AtEnd();
  }

  int64_t remaining = ok ? io.UncompressedSize : 0;
  unsigned last = 0;
  int state = 0;
  unsigned v = 0;
  unsigned length = 0;
  while (remaining > 0) {
    unsigned c;
    if (setLength[last] == 0 || in.Read(1))
      c = in.Read(8);
    else
      c = followers[last * kFollowerSlot + in.Read(setBits[last])];
    if (in.AtEnd()) break;

    switch (state) {
      case 0:
        if (c == kDLE) {
          state = 1;
        } else {
          out.Put(static_cast<uint8_t>(c));
          --remaining;
        }
        break;
      case 1:
        if (c == 0) {
          out.Put(kDLE);
          --remaining;
          state = 0;
        } else {
          v = c;
          length = c & lengthMask;
          state = length == lengthMask ? 2 : 3;
        }
        break;
      case 2:
        length += c;
        state = 3;
        break;
      default: {
        size_t distance = ((v >> distanceShift) & distanceMask) * 256 + c + 1;
        size_t n = std::min<int64_t>(length + kMinRepeat, remaining);
        out.Copy(distance, n);
        remaining -= static_cast<int64_t>(n);
        state = 0;
        break;
      }
    }
    last = c;
  }
  out.Flush();
  if (io.OutCount > 0) io.WriteOut();
}

}  // namespace kolvane
