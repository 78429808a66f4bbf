// Huffman trees and the choice of coding, block by block: from the symbols a block sends,
// a plain model of the tree builder (heap order, length limit and its repair, run-length
// scan of the code lengths) must give exactly the code lengths the block's header carries,
// and its cost estimates must explain why the block is fixed or dynamic.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <numeric>
#include <vector>

#include "format/zip_format.h"
#include "codec/deflate.h"
#include "codec/deflate_memory.h"
#include "codec/deflate_symbols.h"

namespace kolvane {
namespace {

using Bytes = std::vector<uint8_t>;
using testing::TDeflateBlock;

const unsigned kLenExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
const unsigned kDistBaseRfc[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                   33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                   1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
const unsigned kDistExtraRfc[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                    6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
const unsigned kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

struct TTree {
  std::vector<unsigned> Len;
  int MaxCode = -1;
  bool Overflowed = false;  // the length limit was hit and repaired
};

// The tree builder as the encoder's rules describe it, over plain vectors.
TTree BuildModelTree(std::vector<unsigned> freq, const std::vector<unsigned>& fixedLen,
                     const std::vector<unsigned>& extra, unsigned extraBase, unsigned maxLen,
                     int64_t& dyn, int64_t& fix) {
  const int elems = static_cast<int>(freq.size());
  freq.resize(2 * elems + 1);
  std::vector<int> parent(2 * elems + 1), depth(2 * elems + 1);
  std::vector<int> heap(1);
  TTree t;
  for (int s = 0; s < elems; ++s)
    if (freq[s] != 0) heap.push_back(t.MaxCode = s);
  while (heap.size() < 3) {
    int add = t.MaxCode < 2 ? ++t.MaxCode : 0;
    heap.push_back(add);
    freq[add] = 1;
    dyn -= 1;
    if (!fixedLen.empty()) fix -= fixedLen[add];
  }
  auto less = [&](int a, int b) { return freq[a] < freq[b] || (freq[a] == freq[b] && depth[a] <= depth[b]); };
  int size = static_cast<int>(heap.size()) - 1;
  auto sink = [&](int k) {
    int v = heap[k];
    for (int j = 2 * k; j <= size; k = j, j *= 2) {
      if (j < size && less(heap[j + 1], heap[j])) ++j;
      if (less(v, heap[j])) break;
      heap[k] = heap[j];
    }
    heap[k] = v;
  };
  for (int k = size / 2; k >= 1; --k) sink(k);
  std::vector<int> removed;  // least frequent first, the root last
  int node = elems;
  while (size >= 2) {
    int n = heap[1];
    heap[1] = heap[size--];
    sink(1);
    int m = heap[1];
    removed.push_back(n);
    removed.push_back(m);
    freq[node] = freq[n] + freq[m];
    depth[node] = std::max(depth[n], depth[m]) + 1;
    parent[n] = parent[m] = node;
    heap[1] = node++;
    sink(1);
  }
  removed.push_back(heap[1]);

  std::vector<unsigned> len(2 * elems + 1), count(16);
  int overflow = 0;
  for (size_t i = removed.size(); i-- > 0;) {
    int n = removed[i];
    unsigned l = i + 1 == removed.size() ? 0 : len[parent[n]] + 1;
    if (l > maxLen) l = maxLen, ++overflow;
    len[n] = l;
    if (n >= elems) continue;
    ++count[l];
    unsigned x = n >= static_cast<int>(extraBase) ? extra[n - extraBase] : 0;
    dyn += static_cast<int64_t>(freq[n]) * (l + x);
    if (!fixedLen.empty()) fix += static_cast<int64_t>(freq[n]) * (fixedLen[n] + x);
  }
  t.Overflowed = overflow > 0;
  if (overflow > 0) {
    do {
      unsigned l = maxLen - 1;
      while (count[l] == 0) --l;
      --count[l];
      count[l + 1] += 2;
      --count[maxLen];
      overflow -= 2;
    } while (overflow > 0);
    size_t at = 0;
    for (unsigned l = maxLen; l != 0; --l) {
      for (unsigned k = count[l]; k != 0;) {
        int m = removed[at++];
        if (m >= elems) continue;
        dyn += (static_cast<int64_t>(l) - len[m]) * freq[m];
        len[m] = l;
        --k;
      }
    }
  }
  t.Len.assign(len.begin(), len.begin() + elems);
  return t;
}

// Frequencies of the code-length symbols that sending one tree's lengths takes.
void ScanModel(const std::vector<unsigned>& len, int maxCode, std::vector<unsigned>& bl) {
  int prev = -1, next = static_cast<int>(len[0]), count = 0, maxCount = 7, minCount = 4;
  if (next == 0) maxCount = 138, minCount = 3;
  for (int n = 0; n <= maxCode; ++n) {
    int cur = next;
    next = n + 1 <= maxCode ? static_cast<int>(len[n + 1]) : -1;
    if (++count < maxCount && cur == next) continue;
    if (count < minCount) {
      bl[cur] += count;
    } else if (cur != 0) {
      if (cur != prev) ++bl[cur];
      ++bl[16];
    } else if (count <= 10) {
      ++bl[17];
    } else {
      ++bl[18];
    }
    count = 0;
    prev = cur;
    if (next == 0) maxCount = 138, minCount = 3;
    else if (cur == next) maxCount = 6, minCount = 3;
    else maxCount = 7, minCount = 4;
  }
}

unsigned DistCodeOf(unsigned distance) {
  unsigned c = 29;
  while (kDistBaseRfc[c] > distance) --c;
  return c;
}

Bytes Deflated(const Bytes& in, int level, bool& stored) {
  TZipHeaderInfo e;
  Bytes out = testing::DeflateInMemory(in, level, e);
  stored = e.CompressionMethod == zipfmt::kMethodStored;
  return out;
}

struct TCheckTotals {
  int Dynamic = 0, Fixed = 0;
  int Repaired = 0, RepairedPrecode = 0;  // dynamic blocks whose trees hit the limit
};

// Checks every fixed and dynamic block of the stream against the models.
TCheckTotals CheckBlocks(const Bytes& in, int level) {
  bool stored = false;
  Bytes out = Deflated(in, level, stored);
  TCheckTotals totals;
  if (stored) return totals;
  testing::TDeflateSymbolReader reader(out);
  auto blocks = reader.Read();
  EXPECT_EQ(reader.Output, in);
  for (size_t bi = 0; bi < blocks.size(); ++bi) {
    const TDeflateBlock& b = blocks[bi];
    if (b.Type == 0) continue;
    std::vector<unsigned> lf(286), df(30);
    lf[256] = 1;
    for (const auto& it : b.Items) {
      if (it.Literal >= 0) {
        ++lf[it.Literal];
      } else {
        ++lf[it.LengthSymbol];
        ++df[DistCodeOf(it.Distance)];
      }
    }
    std::vector<unsigned> fixedLit(286), fixedDist(30, 5), lenExtra(kLenExtra, kLenExtra + 29),
        distExtra(kDistExtraRfc, kDistExtraRfc + 30);
    for (unsigned i = 0; i < 286; ++i) fixedLit[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
    int64_t dyn = 0, fix = 0;
    TTree lt = BuildModelTree(lf, fixedLit, lenExtra, 257, 15, dyn, fix);
    TTree dt = BuildModelTree(df, fixedDist, distExtra, 0, 15, dyn, fix);
    std::vector<unsigned> blf(19);
    ScanModel(lt.Len, lt.MaxCode, blf);
    ScanModel(dt.Len, dt.MaxCode, blf);
    TTree bt = BuildModelTree(blf, {}, {2, 3, 7}, 16, 7, dyn, fix);
    int maxIndex = 18;
    while (maxIndex >= 3 && bt.Len[kOrder[maxIndex]] == 0) --maxIndex;
    dyn += 3 * (maxIndex + 1) + 14;
    const int64_t dynBytes = (dyn + 10) >> 3, fixBytes = (fix + 10) >> 3;

    if (b.Type == 1) {
      ++totals.Fixed;
      EXPECT_LE(fixBytes, dynBytes) << "block " << bi << " is fixed but dynamic is cheaper";
      continue;
    }
    ++totals.Dynamic;
    EXPECT_GT(fixBytes, dynBytes) << "block " << bi << " is dynamic but fixed is not dearer";
    auto asSent = [](const std::vector<uint8_t>& v) { return std::vector<unsigned>(v.begin(), v.end()); };
    std::vector<unsigned> litModel(lt.Len.begin(), lt.Len.begin() + lt.MaxCode + 1);
    std::vector<unsigned> distModel(dt.Len.begin(), dt.Len.begin() + dt.MaxCode + 1);
    EXPECT_EQ(asSent(b.LitLenLengths), litModel) << "literal/length lengths, block " << bi;
    EXPECT_EQ(asSent(b.DistLengths), distModel) << "distance lengths, block " << bi;
    EXPECT_EQ(asSent(b.PrecodeLengths), bt.Len) << "code-length code lengths, block " << bi;
    EXPECT_EQ(b.PrecodeCount, static_cast<unsigned>(maxIndex + 1));
    totals.Repaired += lt.Overflowed || dt.Overflowed;
    totals.RepairedPrecode += bt.Overflowed;
  }
  return totals;
}

uint32_t Next(uint32_t& s) {
  s ^= s << 13;
  s ^= s >> 17;
  s ^= s << 5;
  return s;
}

// After a random base that fills the first block with literals, units of one literal and
// a 20-byte copy of something in reach. The literals' counts are the Fibonacci numbers, so
// the second block's trees are as deep and lopsided as such data makes them.
Bytes FibonacciLiterals(uint32_t seed) {
  Bytes b(32767);
  for (auto& c : b) c = static_cast<uint8_t>(Next(seed) >> 24);
  std::vector<uint8_t> literals;
  unsigned f0 = 1, f1 = 1;
  for (unsigned sym = 0; sym < 19; ++sym) {
    literals.insert(literals.end(), f0, static_cast<uint8_t>(sym * 13 + 7));
    unsigned f2 = f0 + f1;
    f0 = f1;
    f1 = f2;
  }
  for (size_t i = literals.size(); i > 1; --i) std::swap(literals[i - 1], literals[Next(seed) % i]);
  for (size_t i = 0; i < literals.size(); ++i) {
    b.push_back(literals[i]);
    // A source in reach whose neighbours differ from this unit's literal and the next
    // one's, so the copy neither swallows them nor runs on.
    const int next = i + 1 < literals.size() ? literals[i + 1] : -1;
    size_t from;
    do from = b.size() - 30000 + Next(seed) % (30000 - 21);
    while (b[from - 1] == literals[i] || b[from + 20] == next);
    b.insert(b.end(), b.begin() + static_cast<ptrdiff_t>(from), b.begin() + static_cast<ptrdiff_t>(from + 20));
  }
  return b;
}

Bytes Text(size_t n, uint32_t seed) {
  static const char* words[] = {"zip", "entry", "the", "window", "of", "deflate", "code",
                                "Tree", "block", "and", "a", "length", "distance", "match"};
  Bytes b;
  while (b.size() < n) {
    uint32_t r = Next(seed);
    const char* w = words[(r % 14) * (r % 14) / 14];
    b.insert(b.end(), w, w + std::char_traits<char>::length(w));
    b.push_back(r % 13 == 0 ? '\n' : ' ');
  }
  b.resize(n);
  return b;
}

Bytes Binary(size_t n, uint32_t seed) {
  Bytes b;
  while (b.size() < n) {
    uint32_t r = Next(seed);
    b.push_back(static_cast<uint8_t>(r));
    b.push_back(0);
    b.push_back(static_cast<uint8_t>(r >> 8 & 0x0F));
    if (r % 3 == 0) b.push_back(0xFF);
  }
  b.resize(n);
  return b;
}

TEST(DeflateTreesTest, HeadersMatchTheModel) {
  for (int level : {1, 3, 6, 9}) {
    auto text = CheckBlocks(Text(250000, level), level);
    auto bin = CheckBlocks(Binary(150000, level), level);
    EXPECT_GT(text.Dynamic + bin.Dynamic, 0) << level;
  }
}

// Short inputs: a handful of symbols, one used distance code or none -- the trees get the
// partner symbols of frequency 1 -- and fixed codes winning.
TEST(DeflateTreesTest, SmallBlocks) {
  const Bytes rows[] = {{'a'}, {'a', 'b'}, {0, 0, 0, 0, 0, 0}, {'x', 'y', 'x', 'y', 'x', 'y', 'x'},
                        Text(60, 1), Text(600, 2), Binary(400, 3)};
  int fixed = 0, dynamic = 0;
  for (const auto& in : rows) {
    for (int level : {1, 9}) {
      auto t = CheckBlocks(in, level);
      fixed += t.Fixed;
      dynamic += t.Dynamic;
    }
  }
  EXPECT_GT(fixed, 0);
  EXPECT_GT(dynamic, 0);
}

// Skewed frequencies drive a tree past its length limit (here the code-length tree's 7
// bits, the literal tree getting to 13-15): the repaired lengths must still be the model's.
TEST(DeflateTreesTest, LengthLimit) {
  int repaired = 0;
  for (int level : {1, 6}) {
    for (const Bytes& in : {FibonacciLiterals(5), Binary(150000, 3)}) {
      auto t = CheckBlocks(in, level);
      repaired += t.Repaired + t.RepairedPrecode;
    }
  }
  EXPECT_GT(repaired, 0) << "the inputs no longer reach a length limit";
}

}  // namespace
}  // namespace kolvane
