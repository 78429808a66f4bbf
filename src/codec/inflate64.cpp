// Deflate64 (zip method 9, PKWARE's "enhanced deflate"): deflate's block format with a
// 64 KiB window, length symbol 285 taking 16 extra bits on a base of 3 (lengths up to
// 65538) and distance symbols 30 and 31 (bases 32769 and 49153, 14 extra bits each).
// Everything else (block types, the dynamic header, the code rules) is RFC 1951's, with the
// same results and reasons as Inflate. Rare enough that a plain decoder serves: a 10-bit
// first-level table and a canonical walk for longer codes.
#include <array>
#include <cstring>
#include <vector>

#include "codec/deflate_tables.h"
#include "codec/huft.h"
#include "codec/inflate.h"

namespace kolvane {

namespace {

using namespace deflate;

constexpr unsigned kWindow64 = 65536;
constexpr unsigned kNumDist64 = 32;
constexpr unsigned kTableBits = 10;

constexpr std::array<uint16_t, kNumLengthCodes> kLengthBase64 = [] {
  std::array<uint16_t, kNumLengthCodes> a = kLengthBase;
  a[kNumLengthCodes - 1] = 3;
  return a;
}();
constexpr std::array<uint8_t, kNumLengthCodes> kLengthExtra64 = [] {
  std::array<uint8_t, kNumLengthCodes> a = kLengthExtra;
  a[kNumLengthCodes - 1] = 16;
  return a;
}();
constexpr std::array<uint32_t, kNumDist64> kDistBase64 = [] {
  std::array<uint32_t, kNumDist64> a{};
  for (unsigned i = 0; i < kNumDistSymbols; ++i) a[i] = kDistBase[i];
  a[30] = 32769;
  a[31] = 49153;
  return a;
}();
constexpr std::array<uint8_t, kNumDist64> kDistExtra64 = [] {
  std::array<uint8_t, kNumDist64> a{};
  for (unsigned i = 0; i < kNumDistSymbols; ++i) a[i] = kDistExtra[i];
  a[30] = a[31] = 14;
  return a;
}();
static_assert(kDistBase64[29] + (1u << kDistExtra64[29]) == kDistBase64[30]);
static_assert(kDistBase64[31] + (1u << kDistExtra64[31]) == kWindow64 + 1);

// A canonical code: the first-level table (symbol << 4 | length, 0 for a longer code or
// none) and, for the walk, the count per length and the symbols in code order.
struct TCode {
  std::array<uint16_t, 1u << kTableBits> Table{};
  std::array<uint16_t, kMaxCodeLength + 1> Count{};
  std::array<uint16_t, kNumLitLenSymbols> Symbols{};
  bool Empty = true;
};

class TInflater64 {
 public:
  explicit TInflater64(TDecodeIO& io) : io_(io), window_(kWindow64, 0) {}
  int Run();
  TInflateReason Reason() const { return reason_; }

 private:
  int Fail(int code, TInflateReason reason) {
    reason_ = reason;
    return code;
  }
  // Makes at least n (<= 32) bits available; false when the input is used up for good
  // (after the few zero bytes a last code may need to be looked up).
  bool Need(unsigned n) {
    while (bitsleft_ < n) {
      uint8_t b = 0;
      if (!io_.NextByte(b) && ++phantom_ > 4) return false;
      bitbuf_ |= uint64_t{b} << bitsleft_;
      bitsleft_ += 8;
    }
    return true;
  }
  unsigned Bits(unsigned n) const { return static_cast<unsigned>(bitbuf_ & ((uint64_t{1} << n) - 1)); }
  void Drop(unsigned n) {
    bitbuf_ >>= n;
    bitsleft_ -= n;
  }
  bool UsedPhantom() const { return phantom_ * 8 > bitsleft_; }

  // kHuftComplete, kHuftIncomplete (free codes, and not one code of length 1) or
  // kHuftOverSubscribed.
  static int Build(TCode& code, const uint8_t* lengths, unsigned n);
  // The next symbol, or -1 for a code the set does not have (or the input's end).
  int Decode(const TCode& code);
  int StoredBlock();
  int Codes(const TCode& lit, const TCode& dist);
  int DynamicBlock();
  int FixedBlock();

  void Put(uint8_t b) {
    window_[w_++] = b;
    if (w_ == kWindow64) Flush();
  }
  void Flush() {
    io_.Put(window_.data() + sent_, w_ - sent_);
    sent_ = w_ == kWindow64 ? 0 : w_;
    if (w_ == kWindow64) w_ = 0;
  }

  TDecodeIO& io_;
  std::vector<uint8_t> window_;  // zeros at first: a distance before the entry's start reads zeros
  unsigned w_ = 0;               // next window position
  unsigned sent_ = 0;            // first window byte not yet handed on
  uint64_t bitbuf_ = 0;
  unsigned bitsleft_ = 0;
  unsigned phantom_ = 0;
  TInflateReason reason_ = irNone;
  TCode lit_, dist_;
};

int TInflater64::Build(TCode& code, const uint8_t* lengths, unsigned n) {
  code.Count.fill(0);
  code.Table.fill(0);
  for (unsigned s = 0; s < n; ++s) ++code.Count[lengths[s]];
  code.Empty = code.Count[0] == n;
  if (code.Empty) return kHuftComplete;
  int left = 1;
  unsigned maxLen = 0;
  for (unsigned len = 1; len <= kMaxCodeLength; ++len) {
    left = (left << 1) - code.Count[len];
    if (left < 0) return kHuftOverSubscribed;
    if (code.Count[len]) maxLen = len;
  }
  std::array<uint16_t, kMaxCodeLength + 2> offset{};
  for (unsigned len = 1; len <= kMaxCodeLength; ++len) offset[len + 1] = offset[len] + code.Count[len];
  std::array<uint16_t, kMaxCodeLength + 2> next = offset;
  for (unsigned s = 0; s < n; ++s)
    if (lengths[s]) code.Symbols[next[lengths[s]]++] = static_cast<uint16_t>(s);
  // Codes of up to kTableBits bits go into the table at their bit-reversed place.
  unsigned value = 0, k = 0;
  for (unsigned len = 1; len <= kMaxCodeLength; ++len, value <<= 1) {
    for (unsigned c = 0; c < code.Count[len]; ++c, ++k, ++value) {
      if (len > kTableBits) continue;
      unsigned rev = 0;
      for (unsigned b = 0; b < len; ++b) rev |= ((value >> b) & 1u) << (len - 1 - b);
      for (unsigned slot = rev; slot < (1u << kTableBits); slot += 1u << len)
        code.Table[slot] = static_cast<uint16_t>((code.Symbols[k] << 4) | len);
    }
  }
  return left > 0 && maxLen != 1 ? kHuftIncomplete : kHuftComplete;
}

int TInflater64::Decode(const TCode& code) {
  if (code.Empty || !Need(kMaxCodeLength)) return -1;
  if (const uint16_t e = code.Table[Bits(kTableBits)]) {
    Drop(e & 15);
    return e >> 4;
  }
  // The canonical walk: codes of each length follow those of the length before.
  int first = 0, index = 0, value = 0;
  for (unsigned len = 1; len <= kMaxCodeLength; ++len) {
    value |= static_cast<int>(Bits(len) >> (len - 1)) & 1;
    const int count = code.Count[len];
    if (value - first < count) {
      Drop(len);
      return code.Symbols[static_cast<size_t>(index + value - first)];
    }
    index += count;
    first = (first + count) << 1;
    value <<= 1;
  }
  return -1;
}

int TInflater64::StoredBlock() {
  Drop(bitsleft_ & 7);
  if (!Need(32)) return Fail(kInflateBadData, irTruncated);
  const unsigned len = Bits(16);
  const unsigned nlen = (static_cast<unsigned>(bitbuf_) >> 16) & 0xffff;
  Drop(32);
  if (UsedPhantom()) return Fail(kInflateBadData, irTruncated);
  if (nlen != (~len & 0xffff)) return Fail(kInflateBadData, irStoredLength);
  for (unsigned i = 0; i < len; ++i) {
    if (!Need(8) || UsedPhantom()) return Fail(kInflateBadData, irTruncated);
    Put(static_cast<uint8_t>(Bits(8)));
    Drop(8);
  }
  return kInflateOK;
}

int TInflater64::Codes(const TCode& lit, const TCode& dist) {
  for (;;) {
    const int sym = Decode(lit);
    if (sym < 0) return Fail(kInflateBadData, UsedPhantom() ? irTruncated : irInvalidLitLen);
    if (sym < static_cast<int>(kEndOfBlock)) {
      Put(static_cast<uint8_t>(sym));
      continue;
    }
    if (sym == static_cast<int>(kEndOfBlock)) return UsedPhantom() ? Fail(kInflateBadData, irTruncated) : kInflateOK;
    const unsigned l = static_cast<unsigned>(sym) - kFirstLengthSymbol;
    if (l >= kNumLengthCodes) return Fail(kInflateBadData, irInvalidLitLen);
    if (!Need(kLengthExtra64[l])) return Fail(kInflateBadData, irTruncated);
    const unsigned len = kLengthBase64[l] + Bits(kLengthExtra64[l]);
    Drop(kLengthExtra64[l]);
    const int d = Decode(dist);
    if (d < 0) return Fail(kInflateBadData, UsedPhantom() ? irTruncated : irInvalidDistance);
    if (!Need(kDistExtra64[d])) return Fail(kInflateBadData, irTruncated);
    const unsigned distance = kDistBase64[d] + Bits(kDistExtra64[d]);
    Drop(kDistExtra64[d]);
    if (UsedPhantom()) return Fail(kInflateBadData, irTruncated);
    unsigned from = (w_ + kWindow64 - distance) & (kWindow64 - 1);
    for (unsigned i = 0; i < len; ++i) {
      Put(window_[from]);
      from = (from + 1) & (kWindow64 - 1);
    }
  }
}

int TInflater64::FixedBlock() {
  uint8_t lengths[kNumLitLenSymbols + kNumDist64];
  std::memcpy(lengths, kFixedLitLenLengths.data(), kNumLitLenSymbols);
  std::memset(lengths + kNumLitLenSymbols, static_cast<int>(kFixedDistLength), kNumDist64);
  Build(lit_, lengths, kNumLitLenSymbols);
  Build(dist_, lengths + kNumLitLenSymbols, kNumDist64);
  return Codes(lit_, dist_);
}

int TInflater64::DynamicBlock() {
  if (!Need(14)) return Fail(kInflateBadData, irTruncated);
  const unsigned hlit = kMinLitLenCodes + Bits(5);
  Drop(5);
  const unsigned hdist = kMinDistCodes + Bits(5);
  Drop(5);
  const unsigned hclen = kMinPrecodeCodes + Bits(4);
  Drop(4);
  // All 32 distance codes are in use here; 286 and 287 still never occur.
  if (hlit > kMaxLitLenCodes) return Fail(kInflateBadData, irTooManyCodes);
  uint8_t pre[kNumPrecodeSymbols] = {};
  for (unsigned i = 0; i < hclen; ++i) {
    if (!Need(3)) return Fail(kInflateBadData, irTruncated);
    pre[kPrecodeOrder[i]] = static_cast<uint8_t>(Bits(3));
    Drop(3);
  }
  TCode precode;
  int r = Build(precode, pre, kNumPrecodeSymbols);
  if (r == kHuftOverSubscribed) return Fail(kInflateBadBlock, irOverSubscribed);
  if (r != kHuftComplete || precode.Empty) return Fail(kInflateBadData, irIncompleteCode);
  uint8_t lengths[kMaxLitLenCodes + kNumDist64] = {};
  const unsigned total = hlit + hdist;
  unsigned prev = 0;
  for (unsigned i = 0; i < total;) {
    const int sym = Decode(precode);
    if (sym < 0) return Fail(kInflateBadData, UsedPhantom() ? irTruncated : irIncompleteCode);
    if (sym < static_cast<int>(kRepeatPrevious)) {
      lengths[i++] = static_cast<uint8_t>(prev = static_cast<unsigned>(sym));
      continue;
    }
    unsigned rep, value = 0;
    if (!Need(7)) return Fail(kInflateBadData, irTruncated);
    if (sym == static_cast<int>(kRepeatPrevious)) {
      rep = 3 + Bits(2);
      Drop(2);
      value = prev;
    } else if (sym == static_cast<int>(kRepeatZeroShort)) {
      rep = 3 + Bits(3);
      Drop(3);
      prev = 0;
    } else {
      rep = 11 + Bits(7);
      Drop(7);
      prev = 0;
    }
    if (i + rep > total) return Fail(kInflateBadData, irRepeatPastEnd);
    std::memset(lengths + i, static_cast<int>(value), rep);
    i += rep;
  }
  r = Build(lit_, lengths, hlit);
  if (r == kHuftOverSubscribed) return Fail(kInflateBadBlock, irOverSubscribed);
  if (r != kHuftComplete) return Fail(kInflateBadData, irIncompleteCode);
  r = Build(dist_, lengths + hlit, hdist);
  if (r == kHuftOverSubscribed) return Fail(kInflateBadBlock, irOverSubscribed);
  if (r != kHuftComplete) return Fail(kInflateBadData, irIncompleteCode);
  return Codes(lit_, dist_);
}

int TInflater64::Run() {
  for (;;) {
    if (!Need(3)) return Fail(kInflateBadData, irTruncated);
    const bool last = Bits(1);
    const unsigned type = Bits(3) >> 1;
    Drop(3);
    int r;
    switch (type) {
      case kBlockStored: r = StoredBlock(); break;
      case kBlockFixed: r = FixedBlock(); break;
      case kBlockDynamic: r = DynamicBlock(); break;
      default: r = Fail(kInflateBadBlock, irBadBlockType); break;
    }
    if (r != kInflateOK) return r;
    if (last) break;
  }
  if (UsedPhantom()) return Fail(kInflateBadData, irTruncated);
  Flush();
  io_.WriteOut();
  return kInflateOK;
}

}  // namespace

int Inflate64(TDecodeIO& io, TInflateReason* reason) {
  TInflater64 inflater(io);
  const int code = inflater.Run();
  if (reason) *reason = inflater.Reason();
  return code;
}

}  // namespace kolvane
