#include "codec/inflate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "codec/deflate_tables.h"
#include "base/engine_ui.h"
#include "codec/huft.h"

namespace kolvane {
namespace {

using Bytes = std::vector<uint8_t>;

// Raw deflate (no zlib header) as zip method 8 stores it.
Bytes ZlibDeflate(const Bytes& data, int level, int strategy = Z_DEFAULT_STRATEGY) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, -15, 8, strategy), Z_OK);
  Bytes out(deflateBound(&z, data.size()) + 16);
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(::deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// Text-like data with repeats near and far, and some noise: every kind of match and literal.
Bytes SampleData(size_t size, uint32_t seed = 1) {
  std::mt19937 rng(seed);
  static const char* words[] = {"backup ", "archive ", "window ", "deflate ", "the ", "of ",
                                "\n", "0123456789", "Kolvane ", "entry "};
  Bytes d;
  d.reserve(size);
  while (d.size() < size) {
    unsigned pick = rng() % 16;
    if (pick < 10) {
      for (const char* p = words[pick]; *p && d.size() < size; ++p) d.push_back(static_cast<uint8_t>(*p));
    } else if (pick < 13 && d.size() > 40000) {
      size_t dist = 1 + rng() % 32768, len = 3 + rng() % 300;
      for (size_t i = 0; i < len && d.size() < size; ++i) d.push_back(d[d.size() - dist]);
    } else {
      for (int i = 0; i < 8 && d.size() < size; ++i) d.push_back(static_cast<uint8_t>(rng()));
    }
  }
  return d;
}

// Records the size of every output piece.
class TRecordingIO : public TMemoryDecodeIO {
 public:
  using TMemoryDecodeIO::TMemoryDecodeIO;
  void WriteOut() override {
    Pieces.push_back(OutCount);
    TMemoryDecodeIO::WriteOut();
  }
  std::vector<size_t> Pieces;
};

struct TResult {
  int Code;
  Bytes Output;
  size_t WriteOuts;
};

TResult Decode(const Bytes& stream, size_t pieceSize = 16000) {
  TMemoryDecodeIO io(stream.data(), stream.size(), pieceSize);
  int code = Inflate(io);
  return {code, io.Output, io.WriteOuts};
}

// Writes deflate fields least significant bit first; Huffman codes go most significant
// bit first, as RFC 1951 sends them.
class TBitWriter {
 public:
  TBitWriter& Put(uint32_t value, unsigned n) {
    for (unsigned i = 0; i < n; ++i) PutBit((value >> i) & 1);
    return *this;
  }
  TBitWriter& Code(uint32_t code, unsigned len) {
    for (unsigned i = len; i-- > 0;) PutBit((code >> i) & 1);
    return *this;
  }
  TBitWriter& Align() {
    while (bits_ != 0) PutBit(0);
    return *this;
  }
  TBitWriter& Byte(uint8_t b) { return Put(b, 8); }
  Bytes Done() const { return out_; }

 private:
  void PutBit(unsigned b) {
    if (bits_ == 0) out_.push_back(0);
    out_.back() |= static_cast<uint8_t>(b << bits_);
    bits_ = (bits_ + 1) & 7;
  }
  Bytes out_;
  unsigned bits_ = 0;
};

// Canonical codes of a set of lengths (RFC 1951, 3.2.2).
std::vector<uint32_t> Canonical(const std::vector<uint8_t>& lens) {
  unsigned count[16] = {}, next[16] = {};
  for (auto l : lens) ++count[l];
  count[0] = 0;
  for (unsigned b = 1, code = 0; b < 16; ++b) next[b] = code = (code + count[b - 1]) << 1;
  std::vector<uint32_t> codes(lens.size());
  for (size_t s = 0; s < lens.size(); ++s)
    if (lens[s]) codes[s] = next[lens[s]]++;
  return codes;
}

// Fixed code of a literal/length symbol.
void FixedSymbol(TBitWriter& w, unsigned sym) {
  static const auto codes = Canonical({deflate::kFixedLitLenLengths.begin(), deflate::kFixedLitLenLengths.end()});
  w.Code(codes[sym], deflate::kFixedLitLenLengths[sym]);
}

// A dynamic block header whose code-length code gives symbols 0-15 four bits each (code =
// symbol), so every length is sent as itself, without repeats.
void DynamicHeader(TBitWriter& w, bool last, const std::vector<uint8_t>& lit, const std::vector<uint8_t>& dist) {
  w.Put(last, 1).Put(2, 2);                   // BFINAL, BTYPE = dynamic
  w.Put(static_cast<uint32_t>(lit.size() - 257), 5);   // HLIT
  w.Put(static_cast<uint32_t>(dist.size() - 1), 5);    // HDIST
  w.Put(19 - 4, 4);                           // HCLEN: all 19 code-length code lengths
  for (auto sym : deflate::kPrecodeOrder) w.Put(sym < 16 ? 4 : 0, 3);
  for (auto l : lit) w.Code(l, 4);
  for (auto l : dist) w.Code(l, 4);
}

std::vector<uint8_t> LitLens(std::initializer_list<std::pair<unsigned, uint8_t>> set, unsigned n = 258) {
  std::vector<uint8_t> v(n, 0);
  for (auto [s, l] : set) v[s] = l;
  return v;
}

Bytes StoredBlock(bool last, const Bytes& data) {
  TBitWriter w;
  w.Put(last, 1).Put(0, 2).Align();
  uint16_t len = static_cast<uint16_t>(data.size());
  w.Put(len, 16).Put(static_cast<uint16_t>(~len), 16);
  for (auto b : data) w.Byte(b);
  return w.Done();
}

// ---- streams from zlib ----

using TLevelStrategy = std::tuple<int, int>;
class InflateZlibTest : public ::testing::TestWithParam<TLevelStrategy> {};

TEST_P(InflateZlibTest, RoundTripsExactly) {
  auto [level, strategy] = GetParam();
  const Bytes data = SampleData(300000, static_cast<uint32_t>(level * 10 + strategy));
  const Bytes stream = ZlibDeflate(data, level, strategy);
  TResult r = Decode(stream);
  ASSERT_EQ(r.Code, kInflateOK);
  EXPECT_TRUE(r.Output == data);
}

INSTANTIATE_TEST_SUITE_P(AllLevelsAndStrategies, InflateZlibTest,
                         ::testing::Combine(::testing::Range(0, 10),
                                            ::testing::Values(Z_DEFAULT_STRATEGY, Z_FILTERED,
                                                              Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED)),
                         [](const auto& info) {
                           const int strategy = std::get<1>(info.param);
                           const char* name = strategy == Z_FILTERED     ? "Filtered"
                                              : strategy == Z_HUFFMAN_ONLY ? "HuffmanOnly"
                                              : strategy == Z_RLE          ? "Rle"
                                              : strategy == Z_FIXED        ? "Fixed"
                                                                           : "Default";
                           return "Level" + std::to_string(std::get<0>(info.param)) + name;
                         });

// The kinds of bytes the benchmark corpus holds, in stretches one after the other: source
// text, machine code with tables and zero padding, and incompressible (already compressed)
// bytes.
Bytes CorpusLikeData(size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  static const char* lines[] = {"#include <vector>\n", "  return std::move(value);\n",
                                "template <typename T>\n", "    def __init__(self, name):\n",
                                "        self._items = []\n", "}  // namespace std\n",
                                "  if (__n > max_size()) __throw_length_error(__N(\"x\"));\n"};
  Bytes d;
  d.reserve(size);
  while (d.size() < size) {
    const size_t stretch = 500 + rng() % 20000;
    const unsigned kind = rng() % 4;
    for (size_t i = 0; i < stretch && d.size() < size; ++i) {
      switch (kind) {
        case 0: {  // text: lines, some with a random identifier
          const char* line = lines[rng() % 7];
          for (const char* p = line; *p; ++p) d.push_back(static_cast<uint8_t>(*p));
          if (rng() % 4 == 0) d.push_back(static_cast<uint8_t>('a' + rng() % 26));
          i += 20;
          break;
        }
        case 1:  // code: common opcodes, small immediates
          d.push_back(static_cast<uint8_t>(rng() % 3 ? "\x48\x89\x8b\xe8\x0f\xc3"[rng() % 6] : rng()));
          break;
        case 2:  // padding and tables
          d.push_back(rng() % 8 ? 0 : static_cast<uint8_t>(rng() % 16));
          break;
        default:  // compressed
          d.push_back(static_cast<uint8_t>(rng()));
      }
    }
  }
  d.resize(size);
  return d;
}

Bytes ZlibDeflateWith(const Bytes& data, int level, int windowBits, int memLevel) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, -windowBits, memLevel, Z_DEFAULT_STRATEGY), Z_OK);
  Bytes out(deflateBound(&z, data.size()) + 16);
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(::deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

struct TZlibResult {
  bool Ok;         // the last block ended
  Bytes Output;
  std::string Message;
};

TZlibResult ZlibInflate(const Bytes& stream) {
  z_stream z{};
  inflateInit2(&z, -15);
  z.next_in = const_cast<Bytef*>(stream.data());
  z.avail_in = static_cast<uInt>(stream.size());
  TZlibResult r{false, {}, {}};
  uint8_t buf[16384];
  int code = Z_OK;
  while (code == Z_OK) {
    z.next_out = buf;
    z.avail_out = sizeof buf;
    code = inflate(&z, Z_NO_FLUSH);
    r.Output.insert(r.Output.end(), buf, buf + (sizeof buf - z.avail_out));
    if (code == Z_BUF_ERROR && z.avail_in == 0) break;  // input used up mid-stream
  }
  r.Ok = code == Z_STREAM_END;
  if (z.msg) r.Message = z.msg;
  inflateEnd(&z);
  return r;
}

// Every level, window size and block size zlib can make, over corpus-like data, in input
// pieces of every kind: the bytes zlib's own inflate gives back.
TEST(InflateTest, CorpusLikeStreamsDecodeAsZlibDecodesThem) {
  struct TRow {
    int Level, WindowBits, MemLevel;
  } rows[] = {{1, 15, 8}, {6, 15, 8}, {9, 15, 8}, {9, 15, 9}, {6, 15, 1}, {1, 9, 1}, {4, 10, 8}, {9, 12, 3}};
  uint32_t seed = 1;
  for (const TRow& row : rows) {
    const Bytes data = CorpusLikeData(1'500'000, seed++);
    const Bytes stream = ZlibDeflateWith(data, row.Level, row.WindowBits, row.MemLevel);
    const TZlibResult z = ZlibInflate(stream);
    ASSERT_TRUE(z.Ok && z.Output == data);
    for (size_t piece : {size_t{16000}, size_t{8}, size_t{9}, size_t{4093}}) {
      const TResult r = Decode(stream, piece);
      ASSERT_EQ(r.Code, kInflateOK) << row.Level << "/" << row.WindowBits << "/" << row.MemLevel << " " << piece;
      EXPECT_TRUE(r.Output == z.Output) << row.Level << "/" << row.WindowBits << "/" << row.MemLevel << " " << piece;
    }
  }
}

// Damaged streams: where zlib finds a whole stream, the same bytes; where zlib refuses one,
// a refusal too, except for the two cases this decoder takes on purpose (a distance before
// the entry's first byte, a length repeat with no length before it); and the same result in
// small and large input pieces.
TEST(InflateTest, DamagedStreamsAgreeWithZlib) {
  std::mt19937 rng(5);
  int agreedOk = 0, agreedBad = 0;
  for (int level : {1, 6, 9, 0}) {
    const Bytes data = CorpusLikeData(30000, static_cast<uint32_t>(level + 100));
    const Bytes clean = level == 0 ? ZlibDeflate(data, 6, Z_FIXED) : ZlibDeflate(data, level);
    for (int variant = 0; variant < 400; ++variant) {
      Bytes stream = clean;
      switch (variant % 4) {
        case 0:  // one bit
          stream[rng() % stream.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
          break;
        case 1:  // a few bits close together
          for (int k = 0, at = static_cast<int>(rng() % stream.size()); k < 3; ++k)
            stream[std::min(stream.size() - 1, static_cast<size_t>(at) + rng() % 4)] ^= static_cast<uint8_t>(rng());
          break;
        case 2:  // a byte in the block header area
          stream[rng() % std::min<size_t>(stream.size(), 64)] = static_cast<uint8_t>(rng());
          break;
        default:  // cut short
          stream.resize(rng() % stream.size());
      }
      const TZlibResult z = ZlibInflate(stream);
      const TResult big = Decode(stream, 16000);
      const TResult small = Decode(stream, 1 + rng() % 16);
      ASSERT_EQ(big.Code, small.Code) << level << " " << variant;
      ASSERT_TRUE(big.Output == small.Output) << level << " " << variant;
      if (z.Ok) {
        ASSERT_EQ(big.Code, kInflateOK) << level << " " << variant;
        ASSERT_TRUE(big.Output == z.Output) << level << " " << variant;
        ++agreedOk;
      } else if (big.Code == kInflateOK) {
        EXPECT_TRUE(z.Message == "invalid distance too far back" || z.Message == "invalid bit length repeat")
            << level << " " << variant << ": " << z.Message;
      } else {
        ++agreedBad;
      }
    }
  }
  // Both outcomes must have turned up, or the variants tested nothing.
  EXPECT_GT(agreedOk, 400);
  EXPECT_GT(agreedBad, 400);
}

// Matches are copied by different paths by distance (a byte repeat, single bytes, one word,
// two words): runs of every short period, cut by random bytes so each length turns up.
TEST(InflateTest, EveryShortDistanceAndLengthCopiesExactly) {
  Bytes data;
  uint32_t seed = 7;
  auto next = [&] { return seed = seed * 1103515245u + 12345u; };
  for (unsigned period = 1; period <= 40; ++period) {
    for (unsigned len : {3u, 4u, 7u, 8u, 9u, 15u, 16u, 17u, 31u, 32u, 33u, 100u, 257u, 258u, 600u}) {
      Bytes unit(period);
      for (auto& b : unit) b = static_cast<uint8_t>(next() >> 16);
      for (unsigned i = 0; i < period + len; ++i) data.push_back(unit[i % period]);
      for (int i = 0; i < 5; ++i) data.push_back(static_cast<uint8_t>(next() >> 16));
    }
  }
  for (int level : {1, 6, 9}) {
    TResult r = Decode(ZlibDeflate(data, level, Z_DEFAULT_STRATEGY));
    ASSERT_EQ(r.Code, kInflateOK) << "level " << level;
    EXPECT_TRUE(r.Output == data) << "level " << level;
  }
}

TEST(InflateTest, InputInAnyPieceSize) {
  const Bytes data = SampleData(120000, 7);
  const Bytes stream = ZlibDeflate(data, 6);
  for (size_t piece : {size_t{1}, size_t{2}, size_t{7}, size_t{13}, size_t{4093}, size_t{16000}}) {
    TResult r = Decode(stream, piece);
    ASSERT_EQ(r.Code, kInflateOK) << piece;
    EXPECT_TRUE(r.Output == data) << piece;
  }
}

TEST(InflateTest, MultiMegabyteEntryIsWrittenIn16000BytePieces) {
  const Bytes data = SampleData(5'000'000, 3);
  const Bytes stream = ZlibDeflate(data, 1);
  TRecordingIO io(stream.data(), stream.size());
  ASSERT_EQ(Inflate(io), kInflateOK);
  EXPECT_TRUE(io.Output == data);
  ASSERT_EQ(io.Pieces.size(), (data.size() + kOutBufSize - 1) / kOutBufSize);
  for (size_t i = 0; i + 1 < io.Pieces.size(); ++i) ASSERT_EQ(io.Pieces[i], kOutBufSize) << i;
  EXPECT_EQ(io.Pieces.back(), data.size() % kOutBufSize);
}

TEST(InflateTest, EmptyEntryWritesOutOnce) {
  const Bytes stream = StoredBlock(true, {});  // 01 00 00 ff ff
  TMemoryDecodeIO io2(stream.data(), stream.size());
  EXPECT_EQ(Inflate(io2), kInflateOK);
  EXPECT_TRUE(io2.Output.empty());
  EXPECT_EQ(io2.WriteOuts, 1u);
}

// ---- stored blocks ----

TEST(InflateTest, StoredBlocksAcrossTheWindowEnd) {
  for (size_t size : {size_t{32767}, size_t{32768}, size_t{65535}}) {
    Bytes data = SampleData(size, static_cast<uint32_t>(size));
    Bytes a(data.begin(), data.begin() + 100);
    // Three stored blocks: 100 bytes, the big one, the 100 bytes again; then in odd pieces.
    Bytes stream = StoredBlock(false, a);
    Bytes big = StoredBlock(false, data);
    Bytes end = StoredBlock(true, a);
    stream.insert(stream.end(), big.begin(), big.end());
    stream.insert(stream.end(), end.begin(), end.end());
    Bytes want = a;
    want.insert(want.end(), data.begin(), data.end());
    want.insert(want.end(), a.begin(), a.end());
    for (size_t piece : {size_t{1}, size_t{999}, size_t{16000}}) {
      TResult r = Decode(stream, piece);
      ASSERT_EQ(r.Code, kInflateOK) << size << " " << piece;
      EXPECT_TRUE(r.Output == want) << size << " " << piece;
    }
  }
}

// Bytes of a stored block that follow a Huffman block are taken from the bit buffer first.
TEST(InflateTest, StoredBlockAfterFixedBlock) {
  TBitWriter w;
  w.Put(0, 1).Put(1, 2);              // BFINAL 0, fixed
  FixedSymbol(w, 'k');
  FixedSymbol(w, 256);                // end of block
  w.Put(1, 1).Put(0, 2).Align();      // BFINAL 1, stored, to the byte boundary
  w.Put(3, 16).Put(0xfffc, 16);       // LEN 3, NLEN
  w.Byte('a').Byte('b').Byte('c');
  for (size_t piece : {size_t{1}, size_t{3}, size_t{16000}}) {
    TResult r = Decode(w.Done(), piece);
    ASSERT_EQ(r.Code, kInflateOK);
    EXPECT_EQ(std::string(r.Output.begin(), r.Output.end()), "kabc");
  }
}

// ---- matches ----

TEST(InflateTest, Length258AtDistance1) {
  TBitWriter w;
  w.Put(1, 1).Put(1, 2);   // BFINAL 1, fixed
  FixedSymbol(w, 'x');
  FixedSymbol(w, 285);     // length 258, no extra bits
  w.Code(0, 5);            // distance code 0: distance 1
  FixedSymbol(w, 256);
  TResult r = Decode(w.Done());
  ASSERT_EQ(r.Code, kInflateOK);
  EXPECT_EQ(r.Output, Bytes(259, 'x'));
}

// A fixed-code match: length symbol and extra bits, distance code and extra bits.
void FixedMatch(TBitWriter& w, unsigned len, unsigned dist) {
  unsigned l = deflate::kNumLengthCodes - 1;
  while (deflate::kLengthBase[l] > len) --l;
  FixedSymbol(w, deflate::kFirstLengthSymbol + l);
  w.Put(len - deflate::kLengthBase[l], deflate::kLengthExtra[l]);
  unsigned d = deflate::kNumDistSymbols - 1;
  while (deflate::kDistBase[d] > dist) --d;
  w.Code(d, 5).Put(dist - deflate::kDistBase[d], deflate::kDistExtra[d]);
}

// After a stored block of 32768 + 50 bytes, W is 50 in the second window pass: matches whose
// source starts before the window's end and runs across it, overlapping ones, and the
// farthest distance.
TEST(InflateTest, CopiesAcrossTheWindowWrap) {
  const Bytes first = SampleData(32768 + 50, 11);
  Bytes stream = StoredBlock(false, first);
  const std::pair<unsigned, unsigned> matches[] = {
      {258, 150}, {258, 32768}, {3, 32768}, {100, 1000}, {258, 20000}, {258, 300}, {17, 7}};
  TBitWriter w;
  w.Put(1, 1).Put(1, 2);   // BFINAL 1, fixed
  Bytes want = first;
  for (int round = 0; round < 60; ++round)
    for (auto [len, dist] : matches) {
      FixedMatch(w, len, dist);
      for (unsigned i = 0; i < len; ++i) want.push_back(want[want.size() - dist]);
    }
  FixedSymbol(w, 256);
  const Bytes tail = w.Done();
  stream.insert(stream.end(), tail.begin(), tail.end());
  for (size_t piece : {size_t{5}, size_t{16000}}) {
    TResult r = Decode(stream, piece);
    ASSERT_EQ(r.Code, kInflateOK);
    EXPECT_TRUE(r.Output == want);
  }
}

TEST(InflateTest, DistanceBeforeTheEntryCopiesZeros) {
  TBitWriter w;
  w.Put(1, 1).Put(1, 2);       // BFINAL 1, fixed
  FixedSymbol(w, 'a');
  FixedSymbol(w, 257);         // length 3
  w.Code(3, 5);                // distance code 3: distance 4, three bytes before the entry
  FixedSymbol(w, 256);
  // A window left full of another entry's bytes must not show through.
  const Bytes stream = w.Done();
  TMemoryDecodeIO io(stream.data(), stream.size());
  std::memset(io.Window, 0x5a, kWindowAlloc);
  ASSERT_EQ(Inflate(io), kInflateOK);
  EXPECT_EQ(io.Output, (Bytes{'a', 0, 0, 0}));
}

// ---- hand-built corrupt and boundary streams ----

// Each row has exactly one fault, and its reason says which check refused it, so a check
// that is lost shows as another reason even where the code stays the same.
struct TStreamCase {
  const char* Name;
  Bytes Stream;
  int Code;
  std::string Output;  // checked when Code is 0
  TInflateReason Reason;
};

std::vector<TStreamCase> StreamCases() {
  std::vector<TStreamCase> cases;
  cases.push_back({"block type 3", {0x07}, kInflateBadBlock, "", irBadBlockType});                // BFINAL 1, BTYPE 3
  cases.push_back({"stored block, control", {0x01, 0x02, 0x00, 0xfd, 0xff, 'a', 'b'}, kInflateOK, "ab", irNone});
  cases.push_back({"stored NLEN not complement", {0x01, 0x05, 0x00, 0xff, 0xff}, kInflateBadData, "", irStoredLength});
  {
    TBitWriter w;   // fixed block with literal/length code 286, which never occurs
    w.Put(1, 1).Put(1, 2);
    FixedSymbol(w, 286);
    cases.push_back({"fixed code 286", w.Done(), kInflateBadData, "", irInvalidLitLen});
  }
  {
    TBitWriter w;   // fixed block: 'a', then length 3 with distance code 30 (unused)
    w.Put(1, 1).Put(1, 2);
    FixedSymbol(w, 'a');
    FixedSymbol(w, 257);
    w.Code(30, 5);
    cases.push_back({"fixed distance code 30", w.Done(), kInflateBadData, "", irInvalidDistance});
  }
  {
    TBitWriter w;   // dynamic header with HLIT 287
    w.Put(1, 1).Put(2, 2).Put(30, 5).Put(0, 5).Put(0, 4);
    cases.push_back({"HLIT 287", w.Done(), kInflateBadData, "", irTooManyCodes});
  }
  {
    TBitWriter w;   // dynamic header with HDIST 31
    w.Put(1, 1).Put(2, 2).Put(0, 5).Put(30, 5).Put(0, 4);
    cases.push_back({"HDIST 31", w.Done(), kInflateBadData, "", irTooManyCodes});
  }
  {
    TBitWriter w;   // code-length code: symbols 16, 17, 18 all of length 1
    w.Put(1, 1).Put(2, 2).Put(0, 5).Put(0, 5).Put(0, 4);   // HCLEN 4
    w.Put(1, 3).Put(1, 3).Put(1, 3).Put(0, 3);
    cases.push_back({"over-subscribed code-length code", w.Done(), kInflateBadBlock, "", irOverSubscribed});
  }
  {
    TBitWriter w;   // code-length code: symbols 16, 17 of length 2, two codes left free
    w.Put(1, 1).Put(2, 2).Put(0, 5).Put(0, 5).Put(0, 4);
    w.Put(2, 3).Put(2, 3).Put(0, 3).Put(0, 3);
    cases.push_back({"incomplete code-length code", w.Done(), kInflateBadData, "", irIncompleteCode});
  }
  {
    TBitWriter w;   // code-length code: 18 and 1 of length 1; three runs of 138 zeros > 258
    w.Put(1, 1).Put(2, 2).Put(0, 5).Put(0, 5).Put(18 - 4, 4);   // HLIT 257, HDIST 1, HCLEN 18
    for (unsigned i = 0; i < 18; ++i) {
      unsigned sym = deflate::kPrecodeOrder[i];
      w.Put(sym == 18 || sym == 1 ? 1 : 0, 3);
    }
    // Canonical: symbol 1 -> code 0, symbol 18 -> code 1.
    for (int i = 0; i < 3; ++i) w.Code(1, 1).Put(127, 7);
    cases.push_back({"repeat past the end of the lengths", w.Done(), kInflateBadData, "", irRepeatPastEnd});
  }
  // A run of zeros that ends exactly on the last length (the control: one zero byte), and the
  // same run one longer, past the end by one: the bound is exact, not merely present.
  for (unsigned lastRun : {3u, 4u}) {
    TBitWriter w;   // HLIT 257, HDIST 3: 260 lengths; code-length code 1:1, 17:2, 18:2
    w.Put(1, 1).Put(2, 2).Put(0, 5).Put(2, 5).Put(18 - 4, 4);
    for (unsigned i = 0; i < 18; ++i) {
      unsigned sym = deflate::kPrecodeOrder[i];
      w.Put(sym == 1 ? 1 : sym == 17 || sym == 18 ? 2 : 0, 3);
    }
    // Canonical: 1 -> 0, 17 -> 10, 18 -> 11. Literal 0 and end-of-block of length 1, the
    // 255 literals between and the three distance codes unused.
    w.Code(0, 1).Code(3, 2).Put(138 - 11, 7).Code(3, 2).Put(117 - 11, 7).Code(0, 1);
    w.Code(2, 2).Put(lastRun - 3, 3);
    w.Code(0, 1).Code(1, 1);   // literal 0, end of block
    if (lastRun == 3)
      cases.push_back({"a zero run ending on the last length", w.Done(), kInflateOK, std::string(1, '\0'), irNone});
    else
      cases.push_back({"a zero run one past the last length", w.Done(), kInflateBadData, "", irRepeatPastEnd});
  }
  {
    TBitWriter w;   // literal/length lengths 1, 1, 1: over-subscribed
    DynamicHeader(w, true, LitLens({{'a', 1}, {256, 1}, {257, 1}}), {1});
    cases.push_back({"over-subscribed literal/length code", w.Done(), kInflateBadBlock, "", irOverSubscribed});
  }
  {
    TBitWriter w;   // literal/length lengths 2, 2, 2: one code free
    DynamicHeader(w, true, LitLens({{'a', 2}, {256, 2}, {257, 2}}), {1});
    cases.push_back({"incomplete literal/length code", w.Done(), kInflateBadData, "", irIncompleteCode});
  }
  {
    // 'a' (0), length 3 (11) at distance 1 (single distance code of length 1: 0), end (10).
    TBitWriter w;
    DynamicHeader(w, true, LitLens({{'a', 1}, {256, 2}, {257, 2}}), {1});
    w.Code(0, 1).Code(3, 2).Code(0, 1).Code(2, 2);
    cases.push_back({"single distance code of length 1", w.Done(), kInflateOK, "aaaa", irNone});
  }
  {
    // The unused second code of that single-code distance set is invalid.
    TBitWriter w;
    DynamicHeader(w, true, LitLens({{'a', 1}, {256, 2}, {257, 2}}), {1});
    w.Code(0, 1).Code(3, 2).Code(1, 1);
    cases.push_back({"unused code of a single-code distance set", w.Done(), kInflateBadData, "", irInvalidDistance});
  }
  {
    // The same after a fixed block, whose distance table had an entry there: a table is
    // never left holding a previous block's codes.
    TBitWriter w;
    w.Put(0, 1).Put(1, 2);   // BFINAL 0, fixed
    FixedSymbol(w, 'b');
    FixedSymbol(w, 256);
    DynamicHeader(w, true, LitLens({{'a', 1}, {256, 2}, {257, 2}}), {1});
    // 'a', length 3, distance bit 1; then bits that would complete the fixed code 10000
    // (distance 257, 7 extra bits) and an end code, had the old entry survived.
    w.Code(0, 1).Code(3, 2).Code(1, 1).Put(0, 4).Put(0, 7).Code(2, 2);
    cases.push_back({"unused distance code after a fixed block", w.Done(), kInflateBadData, "", irInvalidDistance});
  }
  {
    TBitWriter w;   // distance set: one code of length 2 (incomplete, not the 1-bit case)
    DynamicHeader(w, true, LitLens({{'a', 1}, {256, 2}, {257, 2}}), {2});
    cases.push_back({"incomplete distance code", w.Done(), kInflateBadData, "", irIncompleteCode});
  }
  {
    TBitWriter w;   // distance set: two codes of length 2, two left free
    DynamicHeader(w, true, LitLens({{'a', 1}, {256, 2}, {257, 2}}), {2, 2});
    cases.push_back({"distance code with free codes", w.Done(), kInflateBadData, "", irIncompleteCode});
  }
  {
    // Distance lengths all zero: literals decode ('a' 0, 'a' 0, end 10) ...
    TBitWriter w;
    DynamicHeader(w, true, LitLens({{'a', 1}, {256, 2}, {257, 2}}), {0});
    w.Code(0, 1).Code(0, 1).Code(2, 2);
    cases.push_back({"empty distance set, literals only", w.Done(), kInflateOK, "aa", irNone});
  }
  {
    // ... but a length code with the empty distance set is a data error.
    TBitWriter w;
    DynamicHeader(w, true, LitLens({{'a', 1}, {256, 2}, {257, 2}}), {0});
    w.Code(0, 1).Code(3, 2);
    cases.push_back({"length code with empty distance set", w.Done(), kInflateBadData, "", irInvalidDistance});
  }
  {
    TBitWriter w;   // every literal/length length zero: any code is an error
    DynamicHeader(w, true, LitLens({}), {1});
    cases.push_back({"empty literal/length set", w.Done(), kInflateBadData, "", irInvalidLitLen});
  }
  cases.push_back({"no input at all", {}, kInflateBadData, "", irTruncated});
  cases.push_back({"stored header cut short", {0x01, 0x05}, kInflateBadData, "", irTruncated});
  cases.push_back({"stored data cut short", {0x01, 0x05, 0x00, 0xfa, 0xff, 'a', 'b'}, kInflateBadData, "", irTruncated});
  // A fixed block of all zero bits ends at once (code 0000000 is end of block), then the
  // zeros fed past the end would read as a stored block header: the input ended first.
  cases.push_back({"fixed block in zero bits", {0x02}, kInflateBadData, "", irTruncated});
  {
    // Last block ends inside bits that were never sent (the end code is cut off).
    TBitWriter w;
    w.Put(1, 1).Put(1, 2);
    FixedSymbol(w, 'a');
    Bytes b = w.Done();   // 'a' fills the first byte and one bit of the second
    cases.push_back({"end code missing", b, kInflateBadData, "", irTruncated});
  }
  return cases;
}

TEST(InflateTest, HandBuiltStreams) {
  for (const auto& c : StreamCases()) {
    for (size_t piece : {size_t{1}, size_t{16000}}) {
      TMemoryDecodeIO io(c.Stream.data(), c.Stream.size(), piece);
      TInflateReason reason = irNone;
      TResult r{Inflate(io, &reason), io.Output, io.WriteOuts};
      EXPECT_EQ(r.Code, c.Code) << c.Name << " piece " << piece;
      EXPECT_EQ(reason, c.Reason) << c.Name << ": " << InflateReasonText(reason);
      if (c.Code == kInflateOK)
        EXPECT_EQ(std::string(r.Output.begin(), r.Output.end()), c.Output) << c.Name;
      else
        EXPECT_EQ(r.WriteOuts, 0u) << c.Name;  // stops without writing the window out
    }
  }
}

// Every cut of a valid stream ends with an error code, never as a complete entry.
TEST(InflateTest, TruncatedStreamsEndWithAnError) {
  const Bytes data = SampleData(70000, 5);
  for (int level : {0, 1, 9}) {
    const Bytes stream = ZlibDeflate(data, level);
    for (size_t cut = 0; cut < stream.size(); cut += cut < 300 ? 1 : 97) {
      Bytes part(stream.begin(), stream.begin() + cut);
      TResult r = Decode(part, 16000);
      EXPECT_TRUE(r.Code == kInflateBadData || r.Code == kInflateBadBlock) << level << " " << cut;
    }
  }
}

TEST(InflateTest, ErrorStopsWithoutWritingTheWindow) {
  // 40000 stored bytes (one window written out: two pieces of 16000), then block type 3.
  Bytes data = SampleData(40000, 9);
  Bytes stream = StoredBlock(false, data);
  stream.push_back(0x07);
  TRecordingIO io(stream.data(), stream.size());
  EXPECT_EQ(Inflate(io), kInflateBadBlock);
  EXPECT_EQ(io.Pieces, (std::vector<size_t>{16000, 16000}));
  EXPECT_TRUE(std::equal(io.Output.begin(), io.Output.end(), data.begin()));
}

TEST(InflateTest, WriteOutExceptionsPassThrough) {
  const Bytes data = SampleData(100000, 2);
  const Bytes stream = ZlibDeflate(data, 6);
  TMemoryDecodeIO io(stream.data(), stream.size(), 16000, 50000);
  EXPECT_THROW(Inflate(io), TMemoryDecodeIO::TOutputLimit);
  EXPECT_TRUE(io.LimitHit);
}

// The decoder lends pieces of its own buffer as OutBuf; the driver's buffer must be back in
// place however the entry ends, since the next entry (a stored one, say) fills it directly.
// A driver whose buffer already holds bytes gets every piece copied in behind them.
TEST(InflateTest, DriverBufferIsBackAfterEveryEnd) {
  const Bytes data = SampleData(100000, 2);
  const Bytes stream = ZlibDeflate(data, 6);
  Bytes damaged = stream;
  damaged.resize(stream.size() / 2);
  struct TRow {
    const char* Name;
    const Bytes* Stream;
    size_t Limit;
  } rows[] = {{"whole", &stream, SIZE_MAX}, {"cut", &damaged, SIZE_MAX}, {"thrown", &stream, 50000}};
  for (const TRow& row : rows) {
    TRecordingIO io(row.Stream->data(), row.Stream->size(), 16000, row.Limit);
    uint8_t* const own = io.OutBuf;
    try {
      Inflate(io);
    } catch (const TMemoryDecodeIO::TOutputLimit&) {
    }
    EXPECT_EQ(io.OutBuf, own) << row.Name;
  }
  TRecordingIO io(stream.data(), stream.size());
  io.OutBuf[0] = 'x';
  io.OutCount = 1;
  ASSERT_EQ(Inflate(io), kInflateOK);
  Bytes want{'x'};
  want.insert(want.end(), data.begin(), data.end());
  EXPECT_TRUE(io.Output == want);
  for (size_t i = 0; i + 1 < io.Pieces.size(); ++i) ASSERT_EQ(io.Pieces[i], kOutBufSize) << i;
}

// ---- table allocation failure ----

class TBoxRecorder : public TEngineUI {
 public:
  TEngineAnswer MessageBox(const std::string& text, const std::string& caption, TEngineButtons b) override {
    Boxes.push_back({text, caption, b});
    return TEngineAnswer::eaOK;
  }
  std::vector<std::tuple<std::string, std::string, TEngineButtons>> Boxes;
};

TEST(InflateTest, TableAllocationFailureShowsTheBoxAndReturns3) {
  const Bytes data = SampleData(50000, 4);
  struct TRow {
    int Strategy;
    int FailAfter;  // allocations that succeed first
  } rows[] = {{Z_FIXED, 0}, {Z_FIXED, 1}, {Z_DEFAULT_STRATEGY, 0}, {Z_DEFAULT_STRATEGY, 2}};
  for (auto row : rows) {
    const Bytes stream = ZlibDeflate(data, 6, row.Strategy);
    TBoxRecorder ui;
    TMemoryDecodeIO io(stream.data(), stream.size());
    io.UI = &ui;
    FailTableAllocationAfter(row.FailAfter);
    EXPECT_EQ(Inflate(io), kInflateOutOfMemory);
    FailTableAllocationAfter(-1);
    ASSERT_EQ(ui.Boxes.size(), 1u);
    EXPECT_EQ(std::get<0>(ui.Boxes[0]), "*** inflate out of memory ***");
    EXPECT_EQ(std::get<1>(ui.Boxes[0]), "Error");
    EXPECT_EQ(std::get<2>(ui.Boxes[0]), TEngineButtons::ebOK);
    EXPECT_EQ(io.WriteOuts, 0u);
  }
  // Disarmed, the same decoder state is fine again.
  const Bytes stream = ZlibDeflate(data, 6);
  EXPECT_EQ(Decode(stream).Output, data);
}

}  // namespace
}  // namespace kolvane
