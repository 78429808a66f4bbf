// The code tables of the deflate format (RFC 1951, section 3.2.5 to 3.2.7): the one home of
// these values for the compressor and every decoder. All constexpr, checked below against
// the properties the RFC states.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace kolvane::deflate {

// Block types of the 2-bit BTYPE field; 3 is reserved (an error).
constexpr unsigned kBlockStored = 0;
constexpr unsigned kBlockFixed = 1;
constexpr unsigned kBlockDynamic = 2;
constexpr unsigned kBlockReserved = 3;

constexpr unsigned kMaxCodeLength = 15;      // longest literal/length or distance code
constexpr unsigned kMaxPrecodeLength = 7;    // longest code-length code (3-bit fields)
constexpr unsigned kNumLitLenSymbols = 288;  // 0-255 literals, 256 end, 257-287 lengths
constexpr unsigned kNumDistSymbols = 30;     // distance codes 30 and 31 never occur
constexpr unsigned kNumPrecodeSymbols = 19;  // code-length alphabet
constexpr unsigned kEndOfBlock = 256;
constexpr unsigned kFirstLengthSymbol = 257;
constexpr unsigned kNumLengthCodes = 29;     // symbols 257-285; 286 and 287 never occur
constexpr unsigned kMinMatch = 3;
constexpr unsigned kMaxMatch = 258;
constexpr unsigned kWindowSize = 32768;      // farthest distance

// Dynamic block header: HLIT = 257 + 5 bits, HDIST = 1 + 5 bits, HCLEN = 4 + 4 bits.
constexpr unsigned kMinLitLenCodes = 257;
constexpr unsigned kMaxLitLenCodes = 286;    // HLIT above this is an error
constexpr unsigned kMinDistCodes = 1;
constexpr unsigned kMaxDistCodes = 30;       // HDIST above this is an error
constexpr unsigned kMinPrecodeCodes = 4;

// Code-length repeat codes: 16 repeats the previous length 3-6 times (2 extra bits), 17
// writes 3-10 zeros (3 bits), 18 writes 11-138 zeros (7 bits).
constexpr unsigned kRepeatPrevious = 16;
constexpr unsigned kRepeatZeroShort = 17;
constexpr unsigned kRepeatZeroLong = 18;

// Length symbols 257-285: base length and extra bits.
constexpr std::array<uint16_t, kNumLengthCodes> kLengthBase = {
    3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
    31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<uint8_t, kNumLengthCodes> kLengthExtra = {
    0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};

// Distance symbols 0-29: base distance and extra bits.
constexpr std::array<uint16_t, kNumDistSymbols> kDistBase = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::array<uint8_t, kNumDistSymbols> kDistExtra = {
    0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// The order in which a dynamic header sends the code-length code's 3-bit lengths.
constexpr std::array<uint8_t, kNumPrecodeSymbols> kPrecodeOrder = {
    16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// Fixed Huffman codes (BTYPE 1): literal/length lengths 8, 9, 7, 8 over 0-143, 144-255,
// 256-279, 280-287; all 30 distance codes of length 5.
constexpr std::array<uint8_t, kNumLitLenSymbols> kFixedLitLenLengths = [] {
  std::array<uint8_t, kNumLitLenSymbols> a{};
  for (unsigned i = 0; i < kNumLitLenSymbols; ++i)
    a[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
  return a;
}();
constexpr unsigned kFixedDistLength = 5;
constexpr std::array<uint8_t, kNumDistSymbols> kFixedDistLengths = [] {
  std::array<uint8_t, kNumDistSymbols> a{};
  for (auto& l : a) l = kFixedDistLength;
  return a;
}();

namespace detail {
// Base values run without gaps: each code starts where the previous one's range ends.
template <size_t N>
constexpr bool Contiguous(const std::array<uint16_t, N>& base, const std::array<uint8_t, N>& extra,
                          size_t count) {
  for (size_t i = 0; i + 1 < count; ++i)
    if (base[i] + (1u << extra[i]) != base[i + 1]) return false;
  return true;
}
// Kraft sum of a set of lengths, in units of 2^-15: 32768 means a complete code.
template <size_t N>
constexpr unsigned KraftSum(const std::array<uint8_t, N>& lengths) {
  unsigned s = 0;
  for (auto l : lengths) s += l ? 1u << (kMaxCodeLength - l) : 0;
  return s;
}
constexpr bool IsPermutation(const std::array<uint8_t, kNumPrecodeSymbols>& order) {
  unsigned seen = 0;
  for (auto v : order) seen |= 1u << v;
  return seen == (1u << kNumPrecodeSymbols) - 1;
}
}  // namespace detail

// Length 258 has its own code (285, no extra bits) instead of following 227 + 31 = 258.
static_assert(detail::Contiguous(kLengthBase, kLengthExtra, kNumLengthCodes - 1));
static_assert(kLengthBase[27] + (1u << kLengthExtra[27]) - 1 == kMaxMatch);
static_assert(kLengthBase[0] == kMinMatch && kLengthBase[28] == kMaxMatch && kLengthExtra[28] == 0);
static_assert(detail::Contiguous(kDistBase, kDistExtra, kNumDistSymbols));
static_assert(kDistBase[29] + (1u << kDistExtra[29]) - 1 == kWindowSize);
static_assert(kDistBase[0] == 1);
static_assert(detail::IsPermutation(kPrecodeOrder) && kPrecodeOrder[0] == 16 && kPrecodeOrder[18] == 15);
// The fixed literal/length code is complete; the fixed distance code leaves two codes unused.
static_assert(detail::KraftSum(kFixedLitLenLengths) == 1u << kMaxCodeLength);
static_assert(detail::KraftSum(kFixedDistLengths) == (1u << kMaxCodeLength) - 2 * (1u << 10));
static_assert(kFixedLitLenLengths[143] == 8 && kFixedLitLenLengths[144] == 9 &&
              kFixedLitLenLengths[256] == 7 && kFixedLitLenLengths[280] == 8);

}  // namespace kolvane::deflate
