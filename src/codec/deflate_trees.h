// The compressor's own tables, derived at compile time from the format's tables in
// codec/deflate_tables.h: the length and distance code maps, the fixed trees with their
// canonical codes, and the encoder's buffer limits. Checked below against known values.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "codec/deflate_tables.h"

namespace kolvane::deflate {

// Buffer geometry. Positions are 16-bit: the window holds two halves of kWindowSize and
// slides by one half once the position passes kSlidePoint, so a match never reaches back
// further than kMaxDist and the search never reads past the window.
constexpr unsigned kWindowBytes = 2 * kWindowSize;              // 65536
constexpr unsigned kWindowMask = kWindowSize - 1;
constexpr unsigned kMinLookahead = kMaxMatch + kMinMatch + 1;  // 262
constexpr unsigned kMaxDist = kWindowSize - kMinLookahead;     // 32506
constexpr unsigned kSlidePoint = kWindowSize + kMaxDist;       // 65274
constexpr unsigned kHashBits = 15;
constexpr unsigned kHashSize = 1u << kHashBits;
constexpr unsigned kHashMask = kHashSize - 1;
constexpr unsigned kHashShift = 5;  // three bytes fill the 15 hash bits
constexpr unsigned kTooFar = 4096;  // a length-3 match farther away than this is dropped
constexpr unsigned kLitBufSize = 32768;
constexpr unsigned kDistBufSize = 32768;
constexpr unsigned kFlagBufSize = kLitBufSize / 8;
constexpr unsigned kMaxBlockItems = kLitBufSize - 1;  // a block ends at 32767 items
constexpr unsigned kEstimateEvery = 4096;  // from level 3 up, try a block end this often
constexpr unsigned kDeflateOutBufSize = 1024;
constexpr unsigned kMaxReadCount = 65534;  // a read never asks for more (65535 means "none")

// Alphabet sizes of the three trees. Length symbols 286 and 287 are never coded, so the
// dynamic literal/length tree has 286 leaves; the fixed tree keeps all 288 codes.
constexpr unsigned kLCodes = kMaxLitLenCodes;   // 286
constexpr unsigned kDCodes = kMaxDistCodes;     // 30
constexpr unsigned kBLCodes = kNumPrecodeSymbols;  // 19
constexpr unsigned kHeapSize = 2 * kLCodes + 1;  // 573: leaves and internal nodes
constexpr unsigned kMaxBLBits = kMaxPrecodeLength;  // 7
constexpr unsigned kLiterals = 256;

// Extra bits of the code-length alphabet: symbols 16, 17, 18 carry 2, 3 and 7 bits.
constexpr unsigned kFirstRepeatSymbol = kRepeatPrevious;
constexpr std::array<uint8_t, 3> kRepeatExtra = {2, 3, 7};

// Match length minus 3 (0-255) to length code 0-28. Length 258 has its own code 28 rather
// than code 27 with all extra bits set.
constexpr std::array<uint8_t, 256> kLengthCode = [] {
  std::array<uint8_t, 256> a{};
  unsigned length = 0;
  for (unsigned code = 0; code + 1 < kNumLengthCodes; ++code)
    for (unsigned n = 0; n < (1u << kLengthExtra[code]); ++n) a[length++] = static_cast<uint8_t>(code);
  a[kMaxMatch - kMinMatch] = static_cast<uint8_t>(kNumLengthCodes - 1);
  return a;
}();

// Distance minus 1 to distance code: entries 0-255 for values below 256, entries 256-511 for
// the value shifted right by 7 (every code from 16 up spans a multiple of 128).
constexpr std::array<uint8_t, 512> kDistCode = [] {
  std::array<uint8_t, 512> a{};
  for (unsigned code = 0; code < kNumDistSymbols; ++code) {
    unsigned first = kDistBase[code] - 1u, count = 1u << kDistExtra[code];
    for (unsigned d = first; d < first + count; ++d) {
      if (d < 256) a[d] = static_cast<uint8_t>(code);
      else a[256 + (d >> 7)] = static_cast<uint8_t>(code);
    }
  }
  return a;
}();

constexpr unsigned DistCode(unsigned distMinus1) {
  return distMinus1 < 256 ? kDistCode[distMinus1] : kDistCode[256 + (distMinus1 >> 7)];
}

// Reverses the low `len` bits of `code`: deflate sends Huffman codes most significant bit
// first into a bit stream that is otherwise filled from the least significant end.
constexpr uint16_t ReverseBits(unsigned code, unsigned len) {
  unsigned r = 0;
  for (unsigned i = 0; i < len; ++i, code >>= 1) r = (r << 1) | (code & 1);
  return static_cast<uint16_t>(r);
}

// First canonical code of each length (RFC 1951, 3.2.2) from the number of codes of each
// length; shared by the fixed trees below and every dynamic tree.
constexpr std::array<uint16_t, kMaxCodeLength + 1> FirstCodes(
    const std::array<uint16_t, kMaxCodeLength + 1>& blCount) {
  std::array<uint16_t, kMaxCodeLength + 1> next{};
  unsigned code = 0;
  for (unsigned bits = 1; bits <= kMaxCodeLength; ++bits) {
    code = (code + blCount[bits - 1]) << 1;
    next[bits] = static_cast<uint16_t>(code);
  }
  return next;
}

// One code of a tree as sent: the bit-reversed code and its length.
struct TFixedCode {
  uint16_t Code;
  uint16_t Len;
};

template <size_t N>
constexpr std::array<TFixedCode, N> CanonicalTree(const std::array<uint8_t, N>& lengths) {
  std::array<uint16_t, kMaxCodeLength + 1> count{};
  for (auto l : lengths) ++count[l];
  count[0] = 0;
  auto next = FirstCodes(count);
  std::array<TFixedCode, N> t{};
  for (size_t n = 0; n < N; ++n) {
    unsigned len = lengths[n];
    t[n].Len = static_cast<uint16_t>(len);
    if (len != 0) t[n].Code = ReverseBits(next[len]++, len);
  }
  return t;
}

// The fixed literal/length tree (288 codes) and the fixed distance tree (30 codes of 5 bits).
constexpr std::array<TFixedCode, kNumLitLenSymbols> kFixedLitTree = CanonicalTree(kFixedLitLenLengths);
constexpr std::array<TFixedCode, kNumDistSymbols> kFixedDistTree = CanonicalTree(kFixedDistLengths);

// --- checks against the published values ---
static_assert(kLengthCode[0] == 0 && kLengthCode[7] == 7 && kLengthCode[8] == 8 && kLengthCode[9] == 8);
static_assert(kLengthCode[254] == 27 && kLengthCode[255] == 28);  // 257 -> 284, 258 -> 285
static_assert(kLengthCode[227 - 3] == 27 && kLengthCode[226 - 3] == 26);
static_assert(DistCode(0) == 0 && DistCode(3) == 3 && DistCode(4) == 4 && DistCode(255) == 15);
static_assert(DistCode(256) == 16 && DistCode(384) == 17 && DistCode(24576) == 29 &&
              DistCode(32767) == 29 && DistCode(24575) == 28);
// RFC 1951, 3.2.6: literal 0 is 00110000, 144 is 110010000, 256 is 0000000, 280 is 11000000.
static_assert(kFixedLitTree[0].Code == ReverseBits(0x30, 8) && kFixedLitTree[0].Len == 8);
static_assert(kFixedLitTree[143].Code == ReverseBits(0xBF, 8));
static_assert(kFixedLitTree[144].Code == ReverseBits(0x190, 9) && kFixedLitTree[144].Len == 9);
static_assert(kFixedLitTree[255].Code == ReverseBits(0x1FF, 9));
static_assert(kFixedLitTree[256].Code == 0 && kFixedLitTree[256].Len == 7);
static_assert(kFixedLitTree[279].Code == ReverseBits(0x17, 7));
static_assert(kFixedLitTree[280].Code == ReverseBits(0xC0, 8) && kFixedLitTree[287].Code == ReverseBits(0xC7, 8));
static_assert(kFixedDistTree[1].Code == ReverseBits(1, 5) && kFixedDistTree[29].Code == ReverseBits(29, 5));
static_assert(kSlidePoint == 65274 && kMaxDist == 32506 && kHeapSize == 573);

}  // namespace kolvane::deflate
