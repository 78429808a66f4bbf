// The compressor: round trips through zlib's inflate and ours at every level, and the
// encoder's observable decisions (flag bits, text/binary, the whole-entry stored fallback,
// block ends, the symbols chosen) read back from the stream itself.
#include "codec/deflate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "codec/inflate.h"
#include "zip/zip_errors.h"
#include "format/zip_format.h"
#include "codec/deflate_memory.h"
#include "codec/deflate_symbols.h"

namespace kolvane {
namespace {

using Bytes = std::vector<uint8_t>;
using testing::TDeflateBlock;
using testing::TDeflateSymbolReader;

// --- inputs ---

uint32_t Next(uint32_t& s) {
  s ^= s << 13;
  s ^= s >> 17;
  s ^= s << 5;
  return s;
}

Bytes Random(size_t n, uint32_t seed = 7) {
  Bytes b(n);
  for (auto& c : b) c = static_cast<uint8_t>(Next(seed) >> 24);
  return b;
}

// Words of varying frequency, lines of varying length: compresses like prose.
Bytes Text(size_t n, uint32_t seed = 11) {
  static const char* words[] = {"the", "backup", "archive", "of", "files", "and", "folder",
                                "restore", "to", "a", "disk", "is", "written", "with", "each",
                                "entry", "compressed", "deflate", "window", "match", "length",
                                "distance", "block", "Huffman", "tree", "code", "stored", "in"};
  Bytes b;
  while (b.size() < n) {
    uint32_t r = Next(seed);
    const char* w = words[(r % 28) * (r % 28) / 28];
    b.insert(b.end(), w, w + std::char_traits<char>::length(w));
    b.push_back((r >> 8) % 11 == 0 ? '\n' : ' ');
  }
  b.resize(n);
  return b;
}

// Records of little-endian counters, flags and noise: typical of executables and tables.
Bytes Binary(size_t n, uint32_t seed = 13) {
  Bytes b;
  uint32_t counter = 0x1000;
  while (b.size() < n) {
    uint32_t r = Next(seed);
    counter += r % 64;
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(counter >> (8 * i)));
    b.push_back(static_cast<uint8_t>(r & 0x83));
    b.push_back(0);
    b.push_back(0);
    if (r % 5 == 0) b.push_back(static_cast<uint8_t>(r >> 24));
  }
  b.resize(n);
  return b;
}

Bytes Repeat(size_t n, uint8_t c = 'a') { return Bytes(n, c); }

// Mostly literals with long copies between them: compresses well with few matches, the
// case in which a block may end early at levels 3 and up.
Bytes SparseRepeats(size_t n, uint32_t seed = 17) {
  Bytes b = Random(300, seed);
  while (b.size() < n) {
    for (int i = 0; i < 3; ++i) b.push_back(static_cast<uint8_t>(Next(seed) >> 24));
    size_t from = b.size() - 200 - Next(seed) % 50;
    for (int i = 0; i < 100; ++i) b.push_back(b[from + i]);
  }
  b.resize(n);
  return b;
}

// n distinct byte values from `first` on.
Bytes Span(uint8_t first, size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(first + i);
  return b;
}

Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// --- driving the compressor over memory ---

struct TRun {
  Bytes Out;
  int64_t Size = 0;
  TZipHeaderInfo Entry;
  size_t Writes = 0;
  size_t LargestCodedWrite = 0;  // write calls other than raw stored bytes
};

TRun Compress(TDeflater& d, const Bytes& in, int level, size_t piece = SIZE_MAX,
              uint16_t internal = kInternalUnknown) {
  TRun r;
  r.Entry.CompressionMethod = zipfmt::kMethodDeflated;
  r.Entry.InternalFileAttributes = internal;
  size_t at = 0;
  TReadEntryData read = [&](uint8_t* buf, size_t count) {
    EXPECT_LE(count, 65534u);
    size_t n = std::min({count, piece, in.size() - at});
    std::copy_n(in.data() + at, n, buf);
    at += n;
    return n;
  };
  TWriteArchiveData write = [&](const uint8_t* buf, size_t count) {
    r.Out.insert(r.Out.end(), buf, buf + count);
    ++r.Writes;
  };
  r.Size = d.Deflate(r.Entry, level, read, write);
  return r;
}

TRun Compress(const Bytes& in, int level) {
  TDeflater d;
  d.AllocateBuffers();
  return Compress(d, in, level);
}

Bytes ZlibInflate(const Bytes& c, size_t expected) {
  z_stream z{};
  EXPECT_EQ(inflateInit2(&z, -15), Z_OK);
  Bytes out(expected + 1);
  z.next_in = const_cast<Bytef*>(c.data());
  z.avail_in = static_cast<uInt>(c.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  int rc = inflate(&z, Z_FINISH);
  EXPECT_EQ(rc, Z_STREAM_END);
  EXPECT_EQ(z.avail_in, 0u) << "bytes left after the last block";
  out.resize(z.total_out);
  inflateEnd(&z);
  return out;
}

Bytes OurInflate(const Bytes& c) {
  TMemoryDecodeIO io(c.data(), c.size(), 1000);
  EXPECT_EQ(Inflate(io), kInflateOK);
  return io.Output;
}

std::vector<TDeflateBlock> Blocks(const TRun& r, const Bytes& expected) {
  TDeflateSymbolReader reader(r.Out);
  auto blocks = reader.Read();
  EXPECT_EQ(reader.Output, expected);
  return blocks;
}

// --- round trips ---

struct TInput {
  const char* Name;
  Bytes Data;
};

const std::vector<TInput>& Inputs() {
  static const std::vector<TInput> inputs = {
      {"Empty", {}},
      {"OneByte", {0x41}},
      {"Equal258", Repeat(258)},
      {"Equal259", Repeat(259)},
      {"Equal300", Repeat(300)},
      {"Random1000", Random(1000)},
      {"Random100000", Random(100000)},
      {"Text32767", Text(32767)},
      {"Text32769", Text(32769)},
      {"Text65274", Text(65274)},
      {"Text65275", Text(65275)},
      {"Text65537", Text(65537)},
      {"Text300000", Text(300000)},
      {"Binary200000", Binary(200000)},
      {"Zeros1000000", Repeat(1000000, 0)},
      {"Sparse150000", SparseRepeats(150000)},
      {"TextThenRandom", Concat(Text(70000), Random(70000))},
  };
  return inputs;
}

class DeflateRoundTrip : public ::testing::TestWithParam<std::tuple<size_t, int>> {};

TEST_P(DeflateRoundTrip, DecodesToTheInput) {
  const auto& [index, level] = GetParam();
  const Bytes& in = Inputs()[index].Data;
  TRun r = Compress(in, level);
  EXPECT_EQ(r.Size, static_cast<int64_t>(r.Out.size())) << "returned size is what was written";
  if (r.Entry.CompressionMethod == zipfmt::kMethodStored) {
    EXPECT_EQ(r.Out, in);
    return;
  }
  ASSERT_EQ(r.Entry.CompressionMethod, zipfmt::kMethodDeflated);
  EXPECT_EQ(ZlibInflate(r.Out, in.size()), in);
  EXPECT_EQ(OurInflate(r.Out), in);
}

INSTANTIATE_TEST_SUITE_P(
    AllLevels, DeflateRoundTrip,
    ::testing::Combine(::testing::Range<size_t>(0, 17), ::testing::Range(1, 10)),
    [](const auto& info) {
      return std::string(Inputs()[std::get<0>(info.param)].Name) + "_Level" +
             std::to_string(std::get<1>(info.param));
    });

TEST(DeflateRoundTripTest, InputTablesCoverEveryRow) { EXPECT_EQ(Inputs().size(), 17u); }

// Input arriving in small, uneven pieces still decodes to itself.
TEST(DeflateRoundTripTest, ShortReads) {
  Bytes in = Concat(Text(90000), Binary(90000));
  for (int level : {1, 6, 9}) {
    TDeflater d;
    TRun r = Compress(d, in, level, 777);
    EXPECT_EQ(ZlibInflate(r.Out, in.size()), in) << level;
  }
}

// A few files of the benchmark corpus, when it is there.
TEST(DeflateRoundTripTest, CorpusFiles) {
  const char* env = std::getenv("KOLVANE_CORPUS");
  std::filesystem::path tree = std::filesystem::path(env ? env : "/tmp/kolvane-corpus") / "tree";
  if (!std::filesystem::is_directory(tree)) GTEST_SKIP() << "no corpus at " << tree;
  std::vector<std::filesystem::path> files;
  for (auto& e : std::filesystem::recursive_directory_iterator(tree))
    if (e.is_regular_file() && e.file_size() < 3000000) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  ASSERT_FALSE(files.empty());
  TDeflater d;
  for (size_t i = 0; i < files.size(); i += std::max<size_t>(1, files.size() / 6)) {
    std::ifstream f(files[i], std::ios::binary);
    Bytes in((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    for (int level : {1, 7}) {
      TRun r = Compress(d, in, level);
      Bytes back = r.Entry.CompressionMethod == zipfmt::kMethodStored ? r.Out : ZlibInflate(r.Out, in.size());
      EXPECT_EQ(back, in) << files[i] << " level " << level;
    }
  }
}

// --- decisions visible in the entry record ---

struct TFlagRow {
  int Level;
  uint16_t Flags;
};

TEST(DeflateEntryTest, FlagBitsByLevel) {
  const TFlagRow rows[] = {{1, 4}, {2, 4}, {3, 0}, {4, 0}, {5, 0},
                           {6, 0}, {7, 0}, {8, 2}, {9, 2}};
  for (const auto& row : rows) {
    TRun r = Compress(Text(5000), row.Level);
    EXPECT_EQ(r.Entry.GeneralPurposeBitFlag, row.Flags) << "level " << row.Level;
  }
  // The bits are added to what the record already holds.
  TDeflater d;
  TZipHeaderInfo e;
  e.GeneralPurposeBitFlag = zipfmt::kFlagEncrypted;
  e.InternalFileAttributes = kInternalUnknown;
  d.Deflate(e, 9, [](uint8_t*, size_t) { return size_t{0}; }, [](const uint8_t*, size_t) {});
  EXPECT_EQ(e.GeneralPurposeBitFlag, zipfmt::kFlagEncrypted | zipfmt::kFlagDeflateMax);
}

// An empty entry: nothing written, stored, text; a stored level-1 entry keeps bit 2.
TEST(DeflateEntryTest, EmptyEntryBecomesStoredText) {
  for (int level = 1; level <= 9; ++level) {
    TRun r = Compress({}, level);
    EXPECT_EQ(r.Size, 0);
    EXPECT_TRUE(r.Out.empty());
    EXPECT_EQ(r.Writes, 0u);
    EXPECT_EQ(r.Entry.CompressionMethod, zipfmt::kMethodStored);
    EXPECT_EQ(r.Entry.InternalFileAttributes, zipfmt::kInternalText);
    EXPECT_EQ(r.Entry.GeneralPurposeBitFlag, level <= 2 ? 4 : level >= 8 ? 2 : 0);
  }
}

struct TClassRow {
  const char* Name;
  Bytes Data;
  int Level;
  uint16_t Before;
  uint16_t After;
};

// Classified once, from the first block's literals; a value set beforehand is kept.
TEST(DeflateEntryTest, TextOrBinary) {
  const TClassRow rows[] = {
      {"text", Text(20000), 6, kInternalUnknown, 1},
      {"binary", Binary(20000), 6, kInternalUnknown, 0},
      {"random", Random(20000), 1, kInternalUnknown, 0},
      {"one control byte", {0x01}, 6, kInternalUnknown, 0},
      {"one letter", {0x41}, 6, kInternalUnknown, 1},
      // 32767 items of text fill the first level-1 block; the random rest does not count.
      {"text first block", Concat(Text(300000), Random(200000)), 1, kInternalUnknown, 1},
      {"already known", Random(20000), 6, 1, 1},
      // At the threshold: distinct bytes (no matches), 80 printable and 20 or 21 high ones.
      {"a fifth binary", Concat(Span(32, 80), Span(128, 20)), 6, kInternalUnknown, 1},
      {"just over a fifth", Concat(Span(32, 80), Span(128, 21)), 6, kInternalUnknown, 0},
  };
  for (const auto& row : rows) {
    TDeflater d;
    TRun r = Compress(d, row.Data, row.Level, SIZE_MAX, row.Before);
    EXPECT_EQ(r.Entry.InternalFileAttributes, row.After) << row.Name;
  }
  // The whole "text first block" input would be binary.
  TRun whole = Compress(Random(200000), 1);
  EXPECT_EQ(whole.Entry.InternalFileAttributes, 0);
}

// The encoder promises the same bytes for the same input and level: each level's output
// for one fixed mixed input, as size and CRC-32, recorded once. A change in hashing, chain
// limits, lazy matching, block ends or tree building shows here even when the stream stays
// valid.
TEST(DeflateGoldenTest, EachLevelGivesTheRecordedBytes) {
  // Two-letter noise gives chains longer than any level's limit, so each limit counts.
  Bytes twoLetters = Random(60000, 23);
  for (auto& c : twoLetters) c = 'a' + (c & 1);
  const Bytes in = Concat(Concat(Concat(Text(300000), Binary(100000)), SparseRepeats(100000)), twoLetters);
  struct TGolden {
    int Level;
    int64_t Size;
    uint32_t Crc;
  };
  const TGolden golden[] = {
      {1, 147916, 0xc901ef3f},
      {2, 141924, 0x8827e468},
      {3, 130525, 0xc8c809cd},
      {4, 125853, 0xe34d6506},
      {5, 121626, 0xb8387704},
      {6, 118742, 0xe32adf08},
      {7, 117108, 0x34284a14},
      {8, 116418, 0xf2a496df},
      {9, 116351, 0x484074e7},
  };
  for (const TGolden& g : golden) {
    TRun r = Compress(in, g.Level);
    const uint32_t crc = static_cast<uint32_t>(crc32(0, r.Out.data(), static_cast<uInt>(r.Out.size())));
    EXPECT_EQ(r.Size, g.Size) << "level " << g.Level;
    EXPECT_EQ(crc, g.Crc) << "level " << g.Level << std::hex << " crc 0x" << crc;
  }
}

// Incompressible data in one (last) block is written as it is, method 0. Once a block has
// been emitted the rest can only become stored blocks, and the entry stays deflated.
TEST(DeflateEntryTest, StoredFallbackOnlyForTheWholeEntry) {
  for (int level : {1, 6, 9}) {
    Bytes small = Random(20000);
    TRun r = Compress(small, level);
    EXPECT_EQ(r.Entry.CompressionMethod, zipfmt::kMethodStored) << level;
    EXPECT_EQ(r.Size, 20000);
    EXPECT_EQ(r.Out, small);

    Bytes big = Random(100000);  // more than 32767 items: the first block ends early
    TRun s = Compress(big, level);
    EXPECT_EQ(s.Entry.CompressionMethod, zipfmt::kMethodDeflated) << level;
    auto blocks = Blocks(s, big);
    ASSERT_GE(blocks.size(), 2u);
    for (const auto& b : blocks) EXPECT_EQ(b.Type, 0u) << "stored blocks only";
    // Each stored block costs 5 header bytes at most (3 bits rounded up, LEN, NLEN).
    EXPECT_LE(s.Size, 100000 + 5 * static_cast<int64_t>(blocks.size()));
  }
  // Compressible data is never stored.
  TRun t = Compress(Text(1000), 6);
  EXPECT_EQ(t.Entry.CompressionMethod, zipfmt::kMethodDeflated);
}

// --- decisions visible in the stream ---

// 300 equal bytes at level 9: position 0 never matches, position 1 finds nothing (its only
// candidate would be 0), so two literals, then 258 and 40 at distance 1.
TEST(DeflateStreamTest, ThreeHundredEqualBytesAtLevel9) {
  Bytes in = Repeat(300, 'x');
  TRun r = Compress(in, 9);
  auto blocks = Blocks(r, in);
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].Type, 1u) << "fixed codes are cheapest for four items";
  const auto& it = blocks[0].Items;
  ASSERT_EQ(it.size(), 4u);
  EXPECT_EQ(it[0].Literal, 'x');
  EXPECT_EQ(it[1].Literal, 'x');
  EXPECT_EQ(it[2].Length, 258u);
  EXPECT_EQ(it[2].Distance, 1u);
  EXPECT_EQ(it[2].LengthSymbol, 285u);
  EXPECT_EQ(it[3].Length, 40u);
  EXPECT_EQ(it[3].Distance, 1u);
}

// Length 258 is always symbol 285, in fixed and dynamic blocks and at every level.
TEST(DeflateStreamTest, Length258IsSymbol285) {
  Bytes runs;
  for (int i = 0; i < 200; ++i) runs = Concat(runs, Concat(Repeat(600, static_cast<uint8_t>(i)), Text(50, i + 1)));
  for (const Bytes* in : std::vector<const Bytes*>{&Inputs()[14].Data, &runs}) {
    for (int level = 1; level <= 9; ++level) {
      TRun r = Compress(*in, level);
      size_t seen = 0;
      for (const auto& b : Blocks(r, *in))
        for (const auto& it : b.Items)
          if (it.Length == 258) {
            EXPECT_EQ(it.LengthSymbol, 285u);
            ++seen;
          }
      EXPECT_GT(seen, 0u) << level;
    }
  }
}

// At levels 1 and 2 a block ends only when 32767 items are tallied; from level 3 up the
// 4096-item probe may end it earlier on data that compresses well with few matches.
TEST(DeflateStreamTest, BlockEnds) {
  const Bytes in = SparseRepeats(600000);
  for (int level = 1; level <= 9; ++level) {
    TRun r = Compress(in, level);
    auto blocks = Blocks(r, in);
    ASSERT_GE(blocks.size(), 2u) << level;
    bool early = false;
    for (size_t i = 0; i + 1 < blocks.size(); ++i) {
      size_t items = blocks[i].Items.size();
      if (level <= 2) {
        EXPECT_EQ(items, 32767u) << "level " << level << " block " << i;
      } else {
        EXPECT_TRUE(items == 32767u || items % 4096 == 0) << items;
      }
      early |= items < 32767u;
    }
    if (level >= 3) {
      EXPECT_TRUE(early) << "level " << level;
    }
  }
}

// The fast loop never defers a match; the lazy loop looks one position further first.
// At position 15 of "_bcdefghXYabcZWabcdefgh" there is "abc" at distance 5; one position
// on, "bcdefgh" at distance 15.
TEST(DeflateStreamTest, Level3GreedyLevel4Lazy) {
  const std::string s = "_bcdefghXYabcZWabcdefgh";
  Bytes in(s.begin(), s.end());
  // The item that starts at each output position.
  auto itemsAt = [&](int level) {
    std::map<size_t, testing::TDeflateItem> at;
    size_t pos = 0;
    for (const auto& b : Blocks(Compress(in, level), in))
      for (const auto& it : b.Items) {
        at[pos] = it;
        pos += it.Literal >= 0 ? 1 : it.Length;
      }
    return at;
  };
  auto greedy = itemsAt(3);
  ASSERT_TRUE(greedy.count(15));
  EXPECT_EQ(greedy[15].Length, 3u);
  EXPECT_EQ(greedy[15].Distance, 5u);
  auto lazy = itemsAt(4);
  ASSERT_TRUE(lazy.count(15) && lazy.count(16));
  EXPECT_EQ(lazy[15].Literal, 'a');
  EXPECT_EQ(lazy[16].Length, 7u);
  EXPECT_EQ(lazy[16].Distance, 15u);
}

// The output buffer goes out 1024 bytes at a time; only stored data is written whole.
TEST(DeflateStreamTest, OutputInPiecesOf1024) {
  Bytes in = Text(200000);
  TDeflater d;
  std::vector<size_t> sizes;
  TZipHeaderInfo e;
  e.InternalFileAttributes = kInternalUnknown;
  size_t at = 0;
  d.Deflate(
      e, 6,
      testing::MemoryReader(in, at),
      [&](const uint8_t*, size_t count) { sizes.push_back(count); });
  ASSERT_GE(sizes.size(), 2u);
  for (size_t i = 0; i + 1 < sizes.size(); ++i) EXPECT_EQ(sizes[i], 1024u);
  EXPECT_LE(sizes.back(), 1024u);
}

// --- reuse and failures ---

// One compressor for many entries gives each the bytes a fresh one would.
TEST(DeflateReuseTest, EntriesAreIndependent) {
  TDeflater shared;
  shared.AllocateBuffers();
  const Bytes inputs[] = {Text(100000), Binary(70000), Repeat(300), Random(5000), Text(3000, 5)};
  for (int level : {1, 4, 9}) {
    for (const auto& in : inputs) {
      TRun a = Compress(shared, in, level);
      TRun b = Compress(in, level);
      EXPECT_EQ(a.Out, b.Out) << level;
      EXPECT_EQ(a.Entry.CompressionMethod, b.Entry.CompressionMethod);
    }
  }
  shared.FreeBuffers();
  EXPECT_FALSE(shared.HasBuffers());
  TRun again = Compress(shared, inputs[0], 6);  // buffers come back when needed
  EXPECT_EQ(ZlibInflate(again.Out, inputs[0].size()), inputs[0]);
}

// A write that raises (the user cancelled) ends the entry; the exception passes unchanged
// and the compressor is fit for the next entry.
TEST(DeflateReuseTest, WriteExceptionPassesThrough) {
  TDeflater d;
  Bytes in = Text(200000);
  size_t at = 0;
  TZipHeaderInfo e;
  e.InternalFileAttributes = kInternalUnknown;
  int writes = 0;
  EXPECT_THROW(
      d.Deflate(
          e, 6,
          testing::MemoryReader(in, at),
          [&](const uint8_t*, size_t) {
            if (++writes == 3) throw EUserCanceled("User Aborted Operation");
          }),
      EUserCanceled);
  TRun next = Compress(d, Text(50000, 3), 6);
  EXPECT_EQ(next.Out, Compress(Text(50000, 3), 6).Out);
}

// A reader that claims more bytes than it was asked for is refused, not trusted.
TEST(DeflateReuseTest, OverlongReadIsAnError) {
  TDeflater d;
  TZipHeaderInfo e;
  EXPECT_THROW(d.Deflate(e, 6, [](uint8_t*, size_t count) { return count + 1; },
                         [](const uint8_t*, size_t) {}),
               EStreamError);
}

}  // namespace
}  // namespace kolvane
