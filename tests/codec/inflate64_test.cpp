// Deflate64's own codes, in hand-built streams: length symbol 285 with its 16 extra bits,
// distance symbols 30 and 31 past deflate's window, and the refusals it shares with deflate.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "codec/inflate.h"

namespace kolvane {
namespace {

using Bytes = std::vector<uint8_t>;

// Bits least significant first, as deflate sends them; Huffman codes most significant first.
class TBitWriter {
 public:
  void Bits(uint32_t value, unsigned n) {
    for (unsigned i = 0; i < n; ++i) Bit((value >> i) & 1);
  }
  void Code(uint32_t code, unsigned n) {
    for (unsigned i = n; i-- > 0;) Bit((code >> i) & 1);
  }
  void AlignAndBytes(const Bytes& data) {
    while (used_ != 0) Bit(0);
    out_.insert(out_.end(), data.begin(), data.end());
  }
  Bytes Finish() {
    while (used_ != 0) Bit(0);
    return out_;
  }

 private:
  void Bit(unsigned b) {
    if (used_ == 0) out_.push_back(0);
    out_.back() |= static_cast<uint8_t>(b << used_);
    used_ = (used_ + 1) & 7;
  }
  Bytes out_;
  unsigned used_ = 0;
};

// The fixed literal/length code of a symbol (RFC 1951, 3.2.6).
void FixedSymbol(TBitWriter& w, unsigned sym) {
  if (sym < 144) w.Code(0x30 + sym, 8);
  else if (sym < 256) w.Code(0x190 + sym - 144, 9);
  else if (sym < 280) w.Code(sym - 256, 7);
  else w.Code(0xC0 + sym - 280, 8);
}

Bytes Random(size_t n) {
  Bytes b(n);
  uint32_t x = 88172645;
  for (auto& c : b) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<uint8_t>(x);
  }
  return b;
}

// A stored block of `history`, then a fixed block with one match.
Bytes MatchAfterHistory(const Bytes& history, unsigned lengthExtra, unsigned distSym, unsigned distExtra) {
  TBitWriter w;
  w.Bits(0, 1);  // not last
  w.Bits(0, 2);  // stored
  Bytes stored;
  const auto len = static_cast<uint16_t>(history.size());
  stored = {static_cast<uint8_t>(len), static_cast<uint8_t>(len >> 8), static_cast<uint8_t>(~len),
            static_cast<uint8_t>(~len >> 8)};
  stored.insert(stored.end(), history.begin(), history.end());
  w.AlignAndBytes(stored);
  w.Bits(1, 1);  // last
  w.Bits(1, 2);  // fixed
  FixedSymbol(w, 285);
  w.Bits(lengthExtra, 16);
  w.Code(distSym, 5);
  w.Bits(distExtra, 14);
  FixedSymbol(w, 256);
  return w.Finish();
}

TEST(Inflate64Test, LongMatchFromBeyondDeflatesWindow) {
  const Bytes history = Random(60000);
  struct TRow {
    unsigned LengthExtra, DistSym, DistExtra;
  } rows[] = {
      {1000, 31, 0},      // length 1003 from 49153 back
      {0, 30, 100},       // length 3 from 32869 back
      {60000, 31, 10000}, // length 60003 from 59153 back: the copy overlaps itself
  };
  for (const TRow& r : rows) {
    SCOPED_TRACE(r.DistExtra);
    const Bytes stream = MatchAfterHistory(history, r.LengthExtra, r.DistSym, r.DistExtra);
    Bytes expected = history;
    const size_t length = 3 + r.LengthExtra;
    const size_t distance = (r.DistSym == 30 ? 32769 : 49153) + r.DistExtra;
    for (size_t i = 0; i < length; ++i) expected.push_back(expected[expected.size() - distance]);
    TMemoryDecodeIO io(stream.data(), stream.size(), 1000);
    TInflateReason reason = irNone;
    ASSERT_EQ(Inflate64(io, &reason), kInflateOK) << InflateReasonText(reason);
    EXPECT_EQ(io.Output, expected);
    // Plain deflate reads these codes otherwise: never the same output.
    TMemoryDecodeIO plain(stream.data(), stream.size());
    if (Inflate(plain) == kInflateOK) {
      EXPECT_NE(plain.Output, expected);
    }
  }
}

TEST(Inflate64Test, RefusesWhatDeflateRefuses) {
  struct TRow {
    const char* Label;
    Bytes Stream;
    int Code;
    TInflateReason Reason;
  } rows[] = {
      {"block type 3", {0x07}, kInflateBadBlock, irBadBlockType},
      {"stored length mismatch", {0x01, 0x05, 0x00, 0x00, 0x00}, kInflateBadData, irStoredLength},
      {"empty input", {}, kInflateBadData, irTruncated},
      {"stored block cut", {0x01, 0x05, 0x00, 0xFA, 0xFF, 'a', 'b'}, kInflateBadData, irTruncated},
  };
  for (const TRow& r : rows) {
    SCOPED_TRACE(r.Label);
    TMemoryDecodeIO io(r.Stream.data(), r.Stream.size());
    TInflateReason reason = irNone;
    EXPECT_EQ(Inflate64(io, &reason), r.Code);
    EXPECT_EQ(reason, r.Reason) << InflateReasonText(reason);
  }
}

}  // namespace
}  // namespace kolvane
