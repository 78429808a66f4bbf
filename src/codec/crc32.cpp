#include "codec/crc32.h"

#include <bit>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define KOLVANE_CRC_CLMUL 1
#endif

namespace kolvane {
namespace {

using crcdetail::kTables;

inline uint32_t Load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
  return v;
}

uint32_t CrcBytes(uint32_t reg, const uint8_t* p, size_t n) {
  while (n--) reg = CrcUpdateByte(reg, *p++);
  return reg;
}

// Slicing by 16: byte i of a 16-byte group still has 15 - i bytes to pass through the
// register, which is what table 15 - i holds, so the group folds in with 16 lookups.
uint32_t CrcSlice16(uint32_t reg, const uint8_t* p, size_t n) {
  while (n >= 16) {
    uint32_t a = reg ^ Load32(p);
    uint32_t b = Load32(p + 4), c = Load32(p + 8), d = Load32(p + 12);
    reg = kTables[15][a & 0xFF] ^ kTables[14][(a >> 8) & 0xFF] ^ kTables[13][(a >> 16) & 0xFF] ^
          kTables[12][a >> 24] ^ kTables[11][b & 0xFF] ^ kTables[10][(b >> 8) & 0xFF] ^
          kTables[9][(b >> 16) & 0xFF] ^ kTables[8][b >> 24] ^ kTables[7][c & 0xFF] ^
          kTables[6][(c >> 8) & 0xFF] ^ kTables[5][(c >> 16) & 0xFF] ^ kTables[4][c >> 24] ^
          kTables[3][d & 0xFF] ^ kTables[2][(d >> 8) & 0xFF] ^ kTables[1][(d >> 16) & 0xFF] ^
          kTables[0][d >> 24];
    p += 16;
    n -= 16;
  }
  return CrcBytes(reg, p, n);
}

#ifdef KOLVANE_CRC_CLMUL
// Folding with carry-less multiply (the method of Intel's "Fast CRC Computation for Generic
// Polynomials Using PCLMULQDQ"). A 128-bit lane loaded little-endian holds the message
// reflected: bit i is the coefficient of x^(127 - i), so the low quadword is the high half
// H(x) of the lane and the high quadword its low half L(x). Moving the lane D bits further
// down the message multiplies it by x^D = H * x^(D+64) + L * x^D; both factors are replaced
// by their remainders mod P (degree < 32), which leaves the CRC unchanged, and the products
// (degree < 96) are xored into the lane D bits ahead. The reflected 64x64 product comes out
// one degree low, hence the x^(n-1) in the constants.

constexpr uint32_t XPowModP(unsigned n) {  // x^n mod P, normal bit order
  uint32_t r = 1;
  for (unsigned i = 0; i < n; ++i) r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : r << 1;
  return r;
}
constexpr uint32_t Reflect32(uint32_t v) {
  uint32_t r = 0;
  for (int i = 0; i < 32; ++i) r |= ((v >> i) & 1u) << (31 - i);
  return r;
}
// The constant for a move of n bits, placed where the reflected product wants it.
constexpr uint64_t FoldConstant(unsigned n) {
  return static_cast<uint64_t>(Reflect32(XPowModP(n - 1))) << 32;
}
struct FoldPair {
  uint64_t high, low;  // multipliers of the lane's high half (low quadword) and low half
};
constexpr FoldPair Fold(unsigned distance) {
  return {FoldConstant(distance + 64), FoldConstant(distance)};
}
constexpr FoldPair kFold512 = Fold(512);  // four lanes in flight
constexpr FoldPair kFold128 = Fold(128);  // one lane onto the next

__attribute__((target("sse2,pclmul"))) inline __m128i FoldLane(__m128i x, __m128i k) {
  __m128i h = _mm_clmulepi64_si128(x, k, 0x00);
  __m128i l = _mm_clmulepi64_si128(x, k, 0x11);
  return _mm_xor_si128(h, l);
}

// n >= 64. Returns the register after all n bytes.
__attribute__((target("sse2,pclmul"))) uint32_t CrcClmul(uint32_t reg, const uint8_t* p,
                                                        size_t n) {
  const __m128i k512 = _mm_set_epi64x(static_cast<long long>(kFold512.low),
                                      static_cast<long long>(kFold512.high));
  const __m128i k128 = _mm_set_epi64x(static_cast<long long>(kFold128.low),
                                      static_cast<long long>(kFold128.high));
  auto load = [](const uint8_t* q) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q)); };

  // The pending register is xored into the first four message bytes, as the table does.
  __m128i x0 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(static_cast<int>(reg)));
  __m128i x1 = load(p + 16), x2 = load(p + 32), x3 = load(p + 48);
  p += 64;
  n -= 64;
  while (n >= 64) {
    x0 = _mm_xor_si128(FoldLane(x0, k512), load(p));
    x1 = _mm_xor_si128(FoldLane(x1, k512), load(p + 16));
    x2 = _mm_xor_si128(FoldLane(x2, k512), load(p + 32));
    x3 = _mm_xor_si128(FoldLane(x3, k512), load(p + 48));
    p += 64;
    n -= 64;
  }
  x1 = _mm_xor_si128(FoldLane(x0, k128), x1);
  x2 = _mm_xor_si128(FoldLane(x1, k128), x2);
  x3 = _mm_xor_si128(FoldLane(x2, k128), x3);
  while (n >= 16) {
    x3 = _mm_xor_si128(FoldLane(x3, k128), load(p));
    p += 16;
    n -= 16;
  }
  // The last lane is a 16-byte message with the same remainder: finish it by table.
  alignas(16) uint8_t lane[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(lane), x3);
  reg = CrcSlice16(0, lane, 16);
  return CrcBytes(reg, p, n);
}

bool DetectClmul() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse2");
}
const bool kHaveClmul = DetectClmul();
#endif

}  // namespace

uint32_t CrcUpdateTable(uint32_t reg, const void* data, size_t length) {
  return CrcSlice16(reg, static_cast<const uint8_t*>(data), length);
}

uint32_t CrcUpdate(uint32_t reg, const void* data, size_t length) {
  const auto* p = static_cast<const uint8_t*>(data);
#ifdef KOLVANE_CRC_CLMUL
  // Below a few lanes the setup costs more than the tables.
  if (kHaveClmul && length >= 128) return CrcClmul(reg, p, length);
#endif
  return CrcSlice16(reg, p, length);
}

bool CrcHasHardwarePath() {
#ifdef KOLVANE_CRC_CLMUL
  return kHaveClmul;
#else
  return false;
#endif
}

}  // namespace kolvane
