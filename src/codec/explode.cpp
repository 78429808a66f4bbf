// Explode. The entry's data starts with two or three tree descriptions (whole bytes), then
// a bit stream read least significant bit first. Codes are Shannon-Fano codes that equal
// canonical Huffman codes with every bit inverted, so the tables come from the deflate
// table builder and every lookup indexes with the complement of the next input bits.
//
// The sliding window is the work window's first 32768 bytes, zeroed first: copies that
// reach back before the start of the entry then read zeros, as the format requires.
//
// When the compressed data runs out the bit reader supplies zero bytes, so a lookup may
// see past the last real bit as the final code of a valid stream does; decoding ends with
// kExplodeDataEnded as soon as those padding bits are actually consumed. A corrupt size
// can therefore not make the decoder run on through zeros.
#include "codec/explode.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "codec/huft.h"
#include "codec/slide_window.h"
#include "format/zip_format.h"

namespace kolvane {
namespace {

constexpr unsigned kLiteralCodes = 256;
constexpr unsigned kLengthCodes = 64;
constexpr unsigned kDistanceCodes = 64;
constexpr unsigned kLiteralLookupBits = 9;
constexpr unsigned kLengthLookupBits = 7;
constexpr unsigned kLongLengthCode = 63;  // followed by 8 more length bits
constexpr unsigned kLongLengthBits = 8;
constexpr unsigned kLowBits4K = 6;  // raw low distance bits with the 4 KiB dictionary
constexpr unsigned kLowBits8K = 7;  // and with the 8 KiB one
constexpr size_t kSlideSize = kWindowSize;

// Length codes 0..63 mean 2..65 without a literal tree and 3..66 with one.
template <unsigned MinMatch>
constexpr std::array<uint16_t, kLengthCodes> MakeLengthBase() {
  std::array<uint16_t, kLengthCodes> a{};
  for (unsigned i = 0; i < kLengthCodes; ++i) a[i] = static_cast<uint16_t>(MinMatch + i);
  return a;
}
constexpr auto kLengthBase2 = MakeLengthBase<2>();
constexpr auto kLengthBase3 = MakeLengthBase<3>();
constexpr std::array<uint8_t, kLengthCodes> MakeLengthExtra() {
  std::array<uint8_t, kLengthCodes> a{};
  a[kLongLengthCode] = kLongLengthBits;
  return a;
}
constexpr auto kLengthExtra = MakeLengthExtra();

// A distance code gives the distance's upper six bits above its 6 (4K) or 7 (8K) raw low
// bits; the base includes the + 1 of "distance + 1 bytes back".
template <unsigned LowBits>
constexpr std::array<uint16_t, kDistanceCodes> MakeDistanceBase() {
  std::array<uint16_t, kDistanceCodes> a{};
  for (unsigned i = 0; i < kDistanceCodes; ++i) a[i] = static_cast<uint16_t>((i << LowBits) + 1);
  return a;
}
constexpr auto kDistanceBase4K = MakeDistanceBase<kLowBits4K>();
constexpr auto kDistanceBase8K = MakeDistanceBase<kLowBits8K>();
constexpr std::array<uint8_t, kDistanceCodes> kDistanceExtra{};  // no extra bits
static_assert(kDistanceBase8K[63] + 127 == 8192 && kDistanceBase4K[63] + 63 == 4096);

// The bit reader: need n / drop n on a 32-bit accumulator, one byte at a time, zero bytes
// past the end of the data (counted, see above).
class TBits {
 public:
  explicit TBits(TDecodeIO& io) : io_(io) {}
  void Need(unsigned n) {
    while (count_ < n) {
      uint8_t c;
      if (!io_.NextByte(c)) {
        c = 0;
        ++padding_;
      }
      bits_ |= static_cast<uint32_t>(c) << count_;
      count_ += 8;
    }
  }
  void Drop(unsigned n) {
    bits_ >>= n;
    count_ -= n;
  }
  unsigned Peek(unsigned n) const { return bits_ & ((1u << n) - 1); }
  // The complement of the next n bits: the index of an inverted code.
  unsigned PeekInverted(unsigned n) const { return ~bits_ & ((1u << n) - 1); }
  unsigned Take(unsigned n) {
    Need(n);
    unsigned v = Peek(n);
    Drop(n);
    return v;
  }
  // Padding bytes sit above every real bit, so fewer held bits than padding bits means
  // some padding has been consumed.
  bool Overrun() const { return count_ < 8 * padding_; }

 private:
  TDecodeIO& io_;
  uint32_t bits_ = 0;
  unsigned count_ = 0;
  unsigned padding_ = 0;
};

// Decodes one code; null for an invalid one.
const THuft* Decode(TBits& in, const THuft* table, unsigned lookupBits) {
  in.Need(lookupBits);
  const THuft* e = table + in.PeekInverted(lookupBits);
  while (e->Op > kHuftOpLiteral) {
    if (e->Op == kHuftOpInvalid) return nullptr;
    in.Drop(e->Bits);
    unsigned n = e->Op - kHuftOpLiteral;
    in.Need(n);
    e = e->Sub + in.PeekInverted(n);
  }
  in.Drop(e->Bits);
  return e;
}

// Reads a tree description into `lengths`: a byte with the count of bytes that follow
// minus one, then bytes of (codes - 1) << 4 | (length - 1); they must give exactly
// lengths.size() codes.
bool ReadTree(TDecodeIO& io, std::span<uint8_t> lengths) {
  uint8_t c;
  if (!io.NextByte(c)) return false;
  size_t k = 0;
  for (unsigned bytes = c + 1u; bytes > 0; --bytes) {
    if (!io.NextByte(c)) return false;
    size_t count = (c >> 4) + 1u;
    if (k + count > lengths.size()) return false;
    std::fill_n(lengths.begin() + k, count, static_cast<uint8_t>((c & 0x0F) + 1));
    k += count;
  }
  return k == lengths.size();
}

using TSlide = TSlideWindow<kSlideSize>;

}  // namespace

int Explode(TDecodeIO& io) {
  const bool literalTree = io.GeneralPurposeBitFlag & zipfmt::kFlagImplode3Trees;
  const bool bigDictionary = io.GeneralPurposeBitFlag & zipfmt::kFlagImplode8KDict;

  std::array<uint8_t, kLiteralCodes> lengths;
  THuftTables literals, lengthCodes, distances;
  unsigned literalBits = kLiteralLookupBits;
  unsigned lengthBits = kLengthLookupBits;
  unsigned distanceBits = ExplodeDistanceLookupBits(io.CompressedSize);
  int r;
  if (literalTree) {
    if (!ReadTree(io, lengths)) return kExplodeBadTree;
    r = BuildHuft(lengths, kLiteralCodes, {}, {}, literals, literalBits, io.UI);
    if (r != kHuftComplete) return r;
  }
  std::span<uint8_t> small(lengths.data(), kLengthCodes);
  if (!ReadTree(io, small)) return kExplodeBadTree;
  r = BuildHuft(small, 0, literalTree ? kLengthBase3 : kLengthBase2, kLengthExtra, lengthCodes,
                lengthBits, io.UI);
  if (r != kHuftComplete) return r;
  if (!ReadTree(io, small)) return kExplodeBadTree;
  r = BuildHuft(small, 0, bigDictionary ? kDistanceBase8K : kDistanceBase4K, kDistanceExtra,
                distances, distanceBits, io.UI);
  if (r != kHuftComplete) return r;

  const unsigned lowBits = bigDictionary ? kLowBits8K : kLowBits4K;
  std::memset(io.Window, 0, kSlideSize);
  TBits in(io);
  TSlide out(io);
  int64_t remaining = io.UncompressedSize;
  r = kExplodeOk;
  while (remaining > 0) {
    if (in.Overrun()) {
      r = kExplodeDataEnded;
      break;
    }
    if (in.Take(1)) {
      unsigned c;
      if (literalTree) {
        const THuft* e = Decode(in, literals.Root(), literalBits);
        if (!e) {
          r = kExplodeInvalidCode;
          break;
        }
        c = e->Value;
      } else {
        c = in.Take(8);
      }
      out.Put(static_cast<uint8_t>(c));
      --remaining;
    } else {
      size_t distance = in.Take(lowBits);
      const THuft* e = Decode(in, distances.Root(), distanceBits);
      if (!e) {
        r = kExplodeInvalidCode;
        break;
      }
      distance += e->Value;
      e = Decode(in, lengthCodes.Root(), lengthBits);
      if (!e) {
        r = kExplodeInvalidCode;
        break;
      }
      size_t n = e->Value;
      if (e->Op > 0) n += in.Take(e->Op);
      n = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(n), remaining));
      out.Copy(distance, n);
      remaining -= static_cast<int64_t>(n);
    }
  }
  if (r == kExplodeOk && in.Overrun()) r = kExplodeDataEnded;
  // On an error the window's pending bytes stay back; what reached the output buffer goes.
  if (r == kExplodeOk) out.Flush();
  if (io.OutCount > 0) io.WriteOut();
  return r;
}

}  // namespace kolvane
