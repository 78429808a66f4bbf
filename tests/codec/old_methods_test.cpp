// Unshrink, unreduce and explode: every shrunk, reduced and imploded entry of the peers'
// archives (made by PKZIP 0.80 to 2.04g and early Info-ZIP) against its recorded size,
// CRC-32 and SHA-256, whole and in one-byte input pieces; hand-built streams for the cases
// the format leaves to the decoder; corrupt input that must end cleanly.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/sandbox.h"
#include "support/zip_fixture.h"
#include "base/engine_ui.h"
#include "codec/explode.h"
#include "codec/huft.h"
#include "codec/unreduce.h"
#include "codec/unshrink.h"
#include "format/zip_format.h"

namespace kolvane::testing {
// Failure messages name the row, not its bytes.
void PrintTo(const TExpectedEntry& r, std::ostream* os) { *os << r.Archive << ": " << r.Entry; }
}  // namespace kolvane::testing

namespace kolvane {
namespace {

using testing::ZipFixture;
namespace zf = zipfmt;

struct TDecoded {
  std::vector<uint8_t> Output;
  int Code = 0;  // Explode's result; 0 for the others
  bool LimitHit = false;
};

// Runs the decoder of `method` over `data` through the memory driver.
TDecoded Decode(int method, uint16_t flags, std::string_view data, int64_t uncompressedSize,
                size_t pieceSize = 16000, int64_t compressedSize = -1,
                size_t outputLimit = SIZE_MAX) {
  TMemoryDecodeIO io(reinterpret_cast<const uint8_t*>(data.data()), data.size(), pieceSize,
                     outputLimit);
  io.UncompressedSize = uncompressedSize;
  io.CompressedSize = compressedSize < 0 ? static_cast<int64_t>(data.size()) : compressedSize;
  io.GeneralPurposeBitFlag = flags;
  // The window is lent for a whole run: the previous entry's bytes are still in it.
  std::memset(io.Window, 0xA5, kWindowAlloc);
  TDecoded d;
  try {
    if (method == zf::kMethodShrunk)
      Unshrink(io);
    else if (method >= zf::kMethodReduced1 && method <= zf::kMethodReduced4)
      Unreduce(io, method - 1);
    else if (method == zf::kMethodImploded)
      d.Code = Explode(io);
  } catch (const TMemoryDecodeIO::TOutputLimit&) {
  }
  d.Output = std::move(io.Output);
  d.LimitHit = io.LimitHit;
  return d;
}

std::string AsString(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

uint32_t Crc(const std::vector<uint8_t>& v) {
  return static_cast<uint32_t>(crc32(0, v.data(), static_cast<uInt>(v.size())));
}

// --- every old-method entry of the peers' archives ---

std::vector<testing::TExpectedEntry> OldMethodRows() {
  std::vector<testing::TExpectedEntry> rows;
  for (auto& r : testing::ReadExpectedEntries())
    if (r.Method >= zf::kMethodShrunk && r.Method <= zf::kMethodImploded) rows.push_back(r);
  return rows;
}

const ZipFixture& Archive(const std::string& name) {
  static std::map<std::string, std::unique_ptr<ZipFixture>> cache;
  auto& z = cache[name];
  if (!z) {
    z = std::make_unique<ZipFixture>();
    EXPECT_TRUE(z->Open(testing::TestDataPath("peers/" + name))) << name << ": " << z->Error;
  }
  return *z;
}

class PeerEntryTest : public ::testing::TestWithParam<testing::TExpectedEntry> {};

TEST_P(PeerEntryTest, DecodesToTheRecordedBytes) {
  const auto& row = GetParam();
  const ZipFixture& z = Archive(row.Archive);
  const testing::TFixtureEntry* e = z.Find(row.Entry);
  ASSERT_NE(e, nullptr) << row.Entry;
  ASSERT_EQ(e->Method, row.Method);
  if (e->Flags & zf::kFlagEncrypted) GTEST_SKIP() << "encrypted";
  TDecoded d = Decode(e->Method, e->Flags, z.Data(*e), e->UncompressedSize);
  EXPECT_EQ(d.Code, 0);
  ASSERT_EQ(d.Output.size(), row.Size);
  EXPECT_EQ(Crc(d.Output), row.Crc32);
  EXPECT_EQ(testing::Sha256Hex(AsString(d.Output)), row.Sha256);
}

// Input handed over one byte at a time gives the same bytes.
TEST_P(PeerEntryTest, OneBytePiecesGiveTheSameOutput) {
  const auto& row = GetParam();
  const ZipFixture& z = Archive(row.Archive);
  const testing::TFixtureEntry* e = z.Find(row.Entry);
  ASSERT_NE(e, nullptr);
  if (e->Flags & zf::kFlagEncrypted) GTEST_SKIP() << "encrypted";
  TDecoded d = Decode(e->Method, e->Flags, z.Data(*e), e->UncompressedSize, 1);
  EXPECT_EQ(d.Code, 0);
  ASSERT_EQ(d.Output.size(), row.Size);
  EXPECT_EQ(Crc(d.Output), row.Crc32);
}

std::string RowName(const ::testing::TestParamInfo<testing::TExpectedEntry>& info) {
  std::string s = std::to_string(info.index) + "_" + info.param.Archive + "_" + info.param.Entry;
  for (char& c : s)
    if (!isalnum(static_cast<unsigned char>(c))) c = '_';
  return s;
}

INSTANTIATE_TEST_SUITE_P(Peers, PeerEntryTest, ::testing::ValuesIn(OldMethodRows()), RowName);

TEST(PeerCoverage, EveryOldMethodAndImplodeVariantIsPresent) {
  std::map<int, int> methods;
  int implode8K3 = 0, implode4K2 = 0;
  for (const auto& r : OldMethodRows()) {
    ++methods[r.Method];
    if (r.Method != zf::kMethodImploded) continue;
    const testing::TFixtureEntry* e = Archive(r.Archive).Find(r.Entry);
    ASSERT_NE(e, nullptr);
    const uint16_t both = zf::kFlagImplode8KDict | zf::kFlagImplode3Trees;
    if ((e->Flags & both) == both) ++implode8K3;
    if ((e->Flags & both) == 0) ++implode4K2;
  }
  for (int m = zf::kMethodShrunk; m <= zf::kMethodImploded; ++m) EXPECT_GT(methods[m], 0) << m;
  EXPECT_GT(implode8K3, 0);
  EXPECT_GT(implode4K2, 0);
}

// --- hand-built streams ---

// Packs fields least significant bit first, as every one of these formats reads them.
class TBitWriter {
 public:
  void Put(unsigned value, unsigned bits) {
    for (unsigned i = 0; i < bits; ++i) PutBit((value >> i) & 1);
  }
  // A Huffman-style code, its most significant bit first.
  void PutCode(unsigned code, unsigned bits) {
    for (unsigned i = bits; i-- > 0;) PutBit((code >> i) & 1);
  }
  void Bytes(std::initializer_list<uint8_t> bytes) {  // whole bytes; only at a byte boundary
    for (uint8_t b : bytes) Put(b, 8);
  }
  std::string Data() const { return std::string(bytes_.begin(), bytes_.end()); }

 private:
  void PutBit(unsigned b) {
    if (n_ % 8 == 0) bytes_.push_back(0);
    bytes_.back() |= static_cast<uint8_t>(b << (n_ % 8));
    ++n_;
  }
  std::vector<uint8_t> bytes_;
  size_t n_ = 0;
};

// Shrink: a code and the code size it is sent with.
struct TShrinkCode {
  unsigned Code;
  unsigned Bits;
};
struct TShrinkCase {
  const char* Name;
  std::vector<TShrinkCode> Codes;
  unsigned TrailingBits;  // extra zero bits after the codes (a cut-off code)
  std::string Expected;
};

void PrintTo(const TShrinkCase& c, std::ostream* os) { *os << c.Name; }

class ShrinkStreamTest : public ::testing::TestWithParam<TShrinkCase> {};

TEST_P(ShrinkStreamTest, Decodes) {
  const TShrinkCase& c = GetParam();
  TBitWriter w;
  for (auto [code, bits] : c.Codes) w.Put(code, bits);
  w.Put(0, c.TrailingBits);
  for (size_t piece : {size_t(16000), size_t(1)}) {
    TDecoded d = Decode(zf::kMethodShrunk, 0, w.Data(), 0, piece);
    EXPECT_EQ(AsString(d.Output), c.Expected) << "pieces of " << piece;
  }
}

// clang-format off
const unsigned a = 'a', b = 'b', c_ = 'c', d_ = 'd';
const TShrinkCase kShrinkCases[] = {
    {"Empty", {}, 0, ""},
    {"OneLiteral", {{a, 9}}, 0, "a"},
    // 257 is read before it is defined: it is "a" plus its own first byte.
    {"KwKwK", {{a, 9}, {257, 9}}, 0, "aaa"},
    {"KwKwKTwice", {{a, 9}, {257, 9}, {258, 9}}, 0, "aaaaaa"},
    // 256,1 four times widens 9 -> 13 bits; 257 = "ab" sent with 13 bits.
    {"WidensToThirteenBits",
     {{a, 9}, {256, 9}, {1, 9}, {b, 10}, {256, 10}, {1, 10}, {c_, 11}, {256, 11}, {1, 11},
      {d_, 12}, {256, 12}, {1, 12}, {257, 13}},
     0, "abcdab"},
    // A fifth widening would pass 13 bits, beyond the tables: decoding ends there.
    {"WideningPastThirteenBitsStops",
     {{a, 9}, {256, 9}, {1, 9}, {256, 10}, {1, 10}, {256, 11}, {1, 11}, {256, 12}, {1, 12},
      {b, 13}, {256, 13}, {1, 13}, {c_, 13}, {c_, 13}},
     0, "ab"},
    // 257 "ab", 258 "ba", 259 "abc"; the clear frees the leaves 258 and 259 but keeps 257
    // (prefix of 259). The next codes reuse 258 ("ca"), then 259 ("abc" again).
    {"PartialClearFreesLeavesOnly",
     {{a, 9}, {b, 9}, {257, 9}, {c_, 9}, {256, 9}, {2, 9}, {257, 9}, {258, 9}, {259, 9}},
     0, "ab" "ab" "c" "ab" "ca" "abc"},
    // 257 "ab", 258 "ba", 259 "ab", 260 "bac". The first clear frees 257, 259, 260 and keeps
    // 258 (prefix of 260), the next free code becoming 257; the second clear finds 258 a
    // leaf and frees it too, although it lies above the next free code. So after "a"
    // defines 257, 258 is the next free code and reads as KwKwK: "aa".
    {"SecondPartialClearFreesLeavesAboveTheNextFreeCode",
     {{a, 9}, {b, 9}, {a, 9}, {258, 9}, {c_, 9}, {256, 9}, {2, 9}, {256, 9}, {2, 9}, {a, 9},
      {258, 9}},
     0, "ababac" "a" "aa"},
    // Corrupt: after the clear the previous code 257 is free again, so "a" makes 257 its
    // own prefix. Reading 257 then loops; the bounded stack ends decoding.
    {"PrefixLoopStops", {{a, 9}, {b, 9}, {257, 9}, {256, 9}, {2, 9}, {a, 9}, {257, 9}, {b, 9}},
     0, "ababa"},
    // The data ends 4 bits into the next code: that code is not decoded.
    {"CodeCutShortByTheEnd", {{a, 9}, {b, 9}}, 5, "ab"},
    // 256 followed by an unknown control code is skipped.
    {"UnknownControlCodeIgnored", {{a, 9}, {256, 9}, {7, 9}, {b, 9}}, 0, "ab"},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Rows, ShrinkStreamTest, ::testing::ValuesIn(kShrinkCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// A peer entry really exercises widening to 13 bits and partial clearing (it decodes
// exactly in PeerEntryTest). Counted with a scanner that only tracks
// the code size, independent of the decoder.
TEST(ShrinkCoverage, PeerEntryWidensToThirteenBitsAndClearsPartially) {
  const ZipFixture& z = Archive("d2-HWSHRINK.ZIP");
  const testing::TFixtureEntry* e = z.Find("TESTDAT3.TXT");
  ASSERT_NE(e, nullptr);
  std::string_view data = z.Data(*e);
  size_t bit = 0;
  auto read = [&](unsigned n) {
    unsigned v = 0;
    for (unsigned i = 0; i < n; ++i, ++bit)
      v |= ((static_cast<uint8_t>(data[bit / 8]) >> (bit % 8)) & 1u) << i;
    return v;
  };
  unsigned size = 9, clears = 0;
  while ((bit + size) <= data.size() * 8 && size <= 13) {
    if (read(size) != 256) continue;
    unsigned what = read(size);
    if (what == 1) ++size;
    if (what == 2) ++clears;
  }
  EXPECT_EQ(size, 13u);
  EXPECT_GT(clears, 0u);
}

// Reduce: 256 empty follower sets (6 zero bits each), then raw 8-bit characters.
std::string ReducedRaw(std::initializer_list<uint8_t> chars) {
  TBitWriter w;
  for (int i = 0; i < 256; ++i) w.Put(0, 6);
  for (uint8_t c : chars) w.Put(c, 8);
  return w.Data();
}

class ReduceFactorTest : public ::testing::TestWithParam<int> {};

// For each factor: a DLE-escaped 144; a match at distance 3 from position 1 (two bytes
// before the start: zeros); a length escape (length = mask, plus the next byte) from the
// farthest distance the factor can name, all before the start: zeros.
TEST_P(ReduceFactorTest, MatchesBeforeTheStartGiveZeros) {
  const int f = GetParam();
  const uint8_t mask = static_cast<uint8_t>((1 << (8 - f)) - 1);
  const uint8_t high = static_cast<uint8_t>(((1 << f) - 1) << (8 - f));
  std::string data = ReducedRaw({'x', 144, 2, 2,  // length 2 + 3, distance 0 * 256 + 2 + 1
                                 144, 0,          // a literal 144
                                 144, uint8_t(high | mask), 10, 255,  // length mask + 10 + 3
                                 'y'});
  std::string expected = std::string("x") + std::string("\0\0x\0\0", 5) + "\x90" +
                         std::string(mask + 10 + 3, '\0') + "y";
  TDecoded d = Decode(zf::kMethodReduced1 + f - 1, 0, data, static_cast<int64_t>(expected.size()));
  EXPECT_EQ(AsString(d.Output), expected);
}

// The farthest distance lands exactly on the first byte written.
TEST_P(ReduceFactorTest, FarthestDistance) {
  const int f = GetParam();
  const size_t farthest = ((1u << f) - 1) * 256 + 255 + 1;  // 512, 1024, 2048, 4096
  std::string text(farthest, '\0');
  for (size_t i = 0; i < farthest; ++i) text[i] = static_cast<char>('A' + i % 23);
  TBitWriter w;
  for (int i = 0; i < 256; ++i) w.Put(0, 6);
  for (char ch : text) w.Put(static_cast<uint8_t>(ch), 8);
  w.Put(144, 8);
  w.Put((((1u << f) - 1) << (8 - f)) | 1, 8);  // length 1 + 3
  w.Put(255, 8);
  TDecoded d = Decode(zf::kMethodReduced1 + f - 1, 0, w.Data(), farthest + 4);
  EXPECT_EQ(AsString(d.Output), text + text.substr(0, 4));
}

INSTANTIATE_TEST_SUITE_P(Factors, ReduceFactorTest, ::testing::Values(1, 2, 3, 4),
                         [](const auto& info) { return "Factor" + std::to_string(info.param); });

TEST(Reduce, FollowerSetsPickTheirMembers) {
  TBitWriter w;
  for (int i = 255; i >= 1; --i) w.Put(0, 6);  // sets of 255 .. 1 empty
  w.Put(3, 6);                                 // set of 0: 'a', 'b', 'c' (2 index bits)
  w.Put('a', 8);
  w.Put('b', 8);
  w.Put('c', 8);
  w.Put(0, 1);    // last character 0: from the set ...
  w.Put(2, 2);    // ... member 2: 'c'
  w.Put('z', 8);  // the set of 'c' is empty: 8 raw bits
  w.Put(1, 1);    // unused
  TDecoded d = Decode(zf::kMethodReduced4, 0, w.Data(), 2);
  EXPECT_EQ(AsString(d.Output), "cz");
}

TEST(Reduce, StopsWhenTheDataEndsBeforeTheSize) {
  TDecoded d = Decode(zf::kMethodReduced2, 0, ReducedRaw({'x', 'y'}), 4'000'000'000LL);
  EXPECT_EQ(AsString(d.Output), "xy");
}

TEST(Reduce, UnknownFactorDecodesNothing) {
  std::string data = ReducedRaw({'x'});
  for (int factor : {0, 5}) {
    TMemoryDecodeIO io(reinterpret_cast<const uint8_t*>(data.data()), data.size());
    io.UncompressedSize = 1;
    Unreduce(io, factor);
    EXPECT_TRUE(io.Output.empty()) << factor;
  }
}

// --- implode ---

// Tree descriptions: `n` codes all of `length` bits, in bytes of up to 16 codes each.
void PutUniformTree(TBitWriter& w, unsigned n, unsigned length) {
  unsigned bytes = (n + 15) / 16;
  w.Put(bytes - 1, 8);
  for (unsigned i = 0; i < bytes; ++i) {
    unsigned k = std::min(16u, n - 16 * i);
    w.Put(((k - 1) << 4) | (length - 1), 8);
  }
}
// A symbol of a uniform tree of `length` bits: canonical code = symbol, sent inverted.
void PutUniformSymbol(TBitWriter& w, unsigned symbol, unsigned length) {
  w.PutCode(~symbol & ((1u << length) - 1), length);
}

class ImplodeStreamTest : public ::testing::TestWithParam<uint16_t> {};

// 'x'; a match of 5 from distance 3 (zeros before the start); a match of length code 63
// plus 8 extra bits from the farthest distance (all zeros); 'y'.
TEST_P(ImplodeStreamTest, LiteralsAndMatchesBeforeTheStart) {
  const uint16_t flags = GetParam();
  const bool lit = flags & zf::kFlagImplode3Trees;
  const bool big = flags & zf::kFlagImplode8KDict;
  const unsigned minMatch = lit ? 3 : 2, lowBits = big ? 7 : 6;
  TBitWriter w;
  if (lit) PutUniformTree(w, 256, 8);
  PutUniformTree(w, 64, 6);  // lengths
  PutUniformTree(w, 64, 6);  // distances
  auto literal = [&](uint8_t c) {
    w.Put(1, 1);
    if (lit)
      PutUniformSymbol(w, c, 8);
    else
      w.Put(c, 8);
  };
  literal('x');
  w.Put(0, 1);                           // a match:
  w.Put(2, lowBits);                     //   distance low bits 2,
  PutUniformSymbol(w, 0, 6);             //   high part 0: distance 2 + 1
  PutUniformSymbol(w, 5 - minMatch, 6);  //   length 5
  w.Put(0, 1);
  w.Put((1u << lowBits) - 1, lowBits);  // the farthest distance: 4096 or 8192
  PutUniformSymbol(w, 63, 6);
  PutUniformSymbol(w, 63, 6);  // length 63 + minMatch + 200
  w.Put(200, 8);
  literal('y');
  std::string expected =
      "x" + std::string("\0\0x\0\0", 5) + std::string(63 + minMatch + 200, '\0') + "y";
  for (size_t piece : {size_t(16000), size_t(1)}) {
    TDecoded d = Decode(zf::kMethodImploded, flags, w.Data(), expected.size(), piece);
    EXPECT_EQ(d.Code, kExplodeOk);
    EXPECT_EQ(AsString(d.Output), expected) << "pieces of " << piece;
  }
}

INSTANTIATE_TEST_SUITE_P(Flags, ImplodeStreamTest,
                         ::testing::Values(0, zf::kFlagImplode8KDict, zf::kFlagImplode3Trees,
                                           zf::kFlagImplode8KDict | zf::kFlagImplode3Trees),
                         [](const auto& info) {
                           const bool big = info.param & zf::kFlagImplode8KDict;
                           const bool trees = info.param & zf::kFlagImplode3Trees;
                           return std::string(big ? "Dictionary8K" : "Dictionary4K") + (trees ? "ThreeTrees" : "TwoTrees");
                         });

// Rows of corrupt tree descriptions (flags 0: length tree, then distance tree).
struct TBadTree {
  const char* Name;
  std::string Data;
  int Code;
};
void PrintTo(const TBadTree& t, std::ostream* os) { *os << t.Name; }

// 64 codes of 6 bits: 4 bytes of (16 codes, 6 bits).
std::string Uniform64x6() { return std::string("\x03\xF5\xF5\xF5\xF5", 5); }

class ImplodeBadTreeTest : public ::testing::TestWithParam<TBadTree> {};
TEST_P(ImplodeBadTreeTest, EndsWithCode) {
  TDecoded d = Decode(zf::kMethodImploded, 0, GetParam().Data, 100);
  EXPECT_EQ(d.Code, GetParam().Code);
  EXPECT_TRUE(d.Output.empty());
}
const TBadTree kBadTrees[] = {
    {"NoData", "", kExplodeBadTree},
    {"DescriptionCutShort", std::string("\x03\xF5\xF5", 3), kExplodeBadTree},
    {"TooFewCodes", std::string("\x02\xF5\xF5\xF5", 4) + Uniform64x6(), kExplodeBadTree},
    {"TooManyCodes", std::string("\x04\xF5\xF5\xF5\xF5\x05", 6) + Uniform64x6(), kExplodeBadTree},
    {"OverSubscribed", std::string("\x03\xF0\xF0\xF0\xF0", 5) + Uniform64x6(),  // 64 of 1 bit
     kExplodeOverSubscribed},
    {"Incomplete", std::string("\x03\xF6\xF6\xF6\xF6", 5) + Uniform64x6(),  // 64 of 7 bits
     kExplodeInvalidCode},
    {"DistanceTreeMissing", Uniform64x6(), kExplodeBadTree},
};
INSTANTIATE_TEST_SUITE_P(Rows, ImplodeBadTreeTest, ::testing::ValuesIn(kBadTrees),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(Implode, DistanceLookupBitsFollowTheCompressedSize) {
  static_assert(ExplodeDistanceLookupBits(200000) == 7);
  static_assert(ExplodeDistanceLookupBits(200001) == 8);
  // Real trees decode the same with either: the larger first-level table only saves
  // sub-table steps. No peer entry is that large, so the size is set by hand.
  for (const char* name : {"cc-lorem-ipsum-implode.zip", "sc-Zip.implode.zip"}) {
    const ZipFixture& z = Archive(name);
    for (const auto& e : z.Entries()) {
      if (e.Method != zf::kMethodImploded) continue;
      TDecoded small = Decode(e.Method, e.Flags, z.Data(e), e.UncompressedSize, 16000, 200000);
      TDecoded large = Decode(e.Method, e.Flags, z.Data(e), e.UncompressedSize, 16000, 200001);
      EXPECT_EQ(large.Code, kExplodeOk);
      EXPECT_EQ(Crc(small.Output), e.Crc32) << e.Name;
      EXPECT_EQ(Crc(large.Output), e.Crc32) << e.Name;
    }
  }
}

// A table that cannot be allocated ends decoding with code 3 after the out-of-memory box,
// whichever of the three trees it belongs to; nothing is written.
TEST(Implode, TableAllocationFailureShowsTheBoxAndStops) {
  struct TRecordingUI : TEngineUI {
    TEngineAnswer MessageBox(const std::string& text, const std::string& caption,
                             TEngineButtons) override {
      Boxes.push_back(caption + ": " + text);
      return TEngineAnswer::eaOK;
    }
    std::vector<std::string> Boxes;
  };
  const ZipFixture& z = Archive("cc-lorem-ipsum-implode.zip");
  const testing::TFixtureEntry* e = z.Find("LOREM.TXT");
  ASSERT_NE(e, nullptr);
  std::string_view data = z.Data(*e);
  // Fail each allocation in turn, until there are none left to fail.
  int okBefore = 0;
  for (; okBefore < 1000; ++okBefore) {
    TRecordingUI ui;
    TMemoryDecodeIO io(reinterpret_cast<const uint8_t*>(data.data()), data.size());
    io.UncompressedSize = e->UncompressedSize;
    io.CompressedSize = e->CompressedSize;
    io.GeneralPurposeBitFlag = e->Flags;
    io.UI = &ui;
    FailTableAllocationAfter(okBefore);
    int r = Explode(io);
    FailTableAllocationAfter(-1);
    if (r == kExplodeOk) break;  // all tables came before the failure point
    EXPECT_EQ(r, kExplodeOutOfMemory) << okBefore;
    EXPECT_TRUE(io.Output.empty());
    ASSERT_EQ(ui.Boxes.size(), 1u);
    EXPECT_EQ(ui.Boxes[0], "Error: *** inflate out of memory ***");
  }
  EXPECT_GE(okBefore, 3);  // at least one table for each of the three trees
  EXPECT_LT(okBefore, 1000);
}

// A cut-off entry ends with kExplodeDataEnded: what reached the output buffer is written
// (whole 32 KiB window loads), the window's last part is not; a huge recorded size does
// not make it run on.
TEST(Implode, DataEndingEarlyStops) {
  const ZipFixture& z = Archive("cc-lorem-ipsum-implode.zip");
  const testing::TFixtureEntry* e = z.Find("LOREM.TXT");
  ASSERT_NE(e, nullptr);
  std::string_view data = z.Data(*e);
  TDecoded full = Decode(e->Method, e->Flags, data, e->UncompressedSize);
  for (int64_t size : {int64_t(e->UncompressedSize), int64_t(4'000'000'000LL)}) {
    TDecoded d = Decode(e->Method, e->Flags, data.substr(0, data.size() / 2), size);
    EXPECT_EQ(d.Code, kExplodeDataEnded);
    EXPECT_GT(d.Output.size(), 0u);
    EXPECT_EQ(d.Output.size() % kWindowSize, 0u);
    EXPECT_TRUE(std::equal(d.Output.begin(), d.Output.end(), full.Output.begin()));
  }
  // The whole data with a larger recorded size: the end is noticed the same way.
  TDecoded d = Decode(e->Method, e->Flags, data, int64_t(e->UncompressedSize) + 100000);
  EXPECT_EQ(d.Code, kExplodeDataEnded);
}

// Output goes in pieces of the output buffer and stops when the driver raises.
TEST(OldMethods, WriteOutExceptionsPassThrough) {
  for (const char* name : {"sc-Zip.shrink.zip", "sc-Zip.reduce3.zip", "sc-Zip.implode.zip"}) {
    const ZipFixture& z = Archive(name);
    for (const auto& e : z.Entries()) {
      if (e.Method == zf::kMethodStored || e.UncompressedSize < 2 * kOutBufSize) continue;
      TDecoded d = Decode(e.Method, e.Flags, z.Data(e), e.UncompressedSize, 16000, -1, kOutBufSize);
      EXPECT_TRUE(d.LimitHit) << e.Name;
      EXPECT_EQ(d.Output.size(), kOutBufSize) << e.Name;
    }
  }
}

}  // namespace
}  // namespace kolvane
