// A small test-side reader of deflate streams that keeps what a decompressor throws away:
// each block's type and the symbols it was coded with (a length of 258 sent as symbol 285
// and as 284 with extra bits decode to the same bytes). Modelled on RFC 1951 directly,
// bit by bit, so it shares nothing with the code under test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace kolvane::testing {

struct TDeflateItem {
  int Literal = -1;      // 0-255, or -1 for a match
  unsigned Length = 0;   // match length
  unsigned Distance = 0;
  unsigned LengthSymbol = 0;  // 257-285
};

struct TDeflateBlock {
  unsigned Type = 0;  // 0 stored, 1 fixed, 2 dynamic
  bool Last = false;
  size_t StoredLength = 0;
  std::vector<TDeflateItem> Items;  // end-of-block not included
  // Dynamic blocks: the code lengths as sent (HLIT and HDIST entries), the code-length
  // code's lengths by symbol, and how many of those were sent (HCLEN + 4).
  std::vector<uint8_t> LitLenLengths, DistLengths, PrecodeLengths;
  unsigned PrecodeCount = 0;
};

class TDeflateSymbolReader {
 public:
  explicit TDeflateSymbolReader(const std::vector<uint8_t>& data) : data_(data) {}

  // Every block of the stream with its items, and the decoded bytes in Output.
  std::vector<TDeflateBlock> Read() {
    std::vector<TDeflateBlock> blocks;
    bool last = false;
    while (!last) {
      TDeflateBlock b;
      b.Last = last = Bits(1) != 0;
      b.Type = Bits(2);
      if (b.Type == 0) Stored(b);
      else if (b.Type == 1) Fixed(b);
      else if (b.Type == 2) Dynamic(b);
      else throw std::runtime_error("reserved block type");
      blocks.push_back(std::move(b));
    }
    return blocks;
  }
  std::vector<uint8_t> Output;

 private:
  struct THuffman {
    std::vector<uint16_t> Count = std::vector<uint16_t>(16);
    std::vector<uint16_t> Symbol;
  };

  unsigned Bits(unsigned n) {
    unsigned v = 0;
    for (unsigned i = 0; i < n; ++i, ++bit_) {
      if (bit_ / 8 >= data_.size()) throw std::runtime_error("stream ends early");
      v |= ((data_[bit_ / 8] >> (bit_ % 8)) & 1u) << i;
    }
    return v;
  }
  static THuffman Build(const std::vector<uint8_t>& lengths) {
    THuffman h;
    for (auto l : lengths) ++h.Count[l];
    h.Count[0] = 0;
    std::vector<uint16_t> offs(16);
    for (unsigned l = 1; l < 16; ++l) offs[l] = static_cast<uint16_t>(offs[l - 1] + h.Count[l - 1]);
    h.Symbol.resize(lengths.size());
    for (size_t s = 0; s < lengths.size(); ++s)
      if (lengths[s]) h.Symbol[offs[lengths[s]]++] = static_cast<uint16_t>(s);
    return h;
  }
  // Canonical decoding: codes of one length are consecutive, most significant bit first.
  unsigned Decode(const THuffman& h) {
    int code = 0, first = 0, index = 0;
    for (unsigned len = 1; len < 16; ++len) {
      code |= static_cast<int>(Bits(1));
      int count = h.Count[len];
      if (code - count < first) return h.Symbol[index + (code - first)];
      index += count;
      first += count;
      first <<= 1;
      code <<= 1;
    }
    throw std::runtime_error("invalid code");
  }
  void Stored(TDeflateBlock& b) {
    bit_ = (bit_ + 7) / 8 * 8;
    unsigned len = Bits(16), nlen = Bits(16);
    if ((len ^ 0xFFFF) != nlen) throw std::runtime_error("stored length check");
    b.StoredLength = len;
    for (unsigned i = 0; i < len; ++i) Output.push_back(static_cast<uint8_t>(Bits(8)));
  }
  void Fixed(TDeflateBlock& b) {
    std::vector<uint8_t> l(288), d(30, 5);
    for (unsigned i = 0; i < 288; ++i) l[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
    Codes(b, Build(l), Build(d));
  }
  void Dynamic(TDeflateBlock& b) {
    static const unsigned order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    unsigned nlen = Bits(5) + 257, ndist = Bits(5) + 1, ncode = Bits(4) + 4;
    std::vector<uint8_t> cl(19);
    for (unsigned i = 0; i < ncode; ++i) cl[order[i]] = static_cast<uint8_t>(Bits(3));
    THuffman clh = Build(cl);
    std::vector<uint8_t> lengths;
    while (lengths.size() < nlen + ndist) {
      unsigned sym = Decode(clh);
      if (sym < 16) {
        lengths.push_back(static_cast<uint8_t>(sym));
      } else {
        unsigned rep, val = 0;
        if (sym == 16) {
          if (lengths.empty()) throw std::runtime_error("repeat with no length");
          val = lengths.back();
          rep = 3 + Bits(2);
        } else if (sym == 17) {
          rep = 3 + Bits(3);
        } else {
          rep = 11 + Bits(7);
        }
        lengths.insert(lengths.end(), rep, static_cast<uint8_t>(val));
      }
    }
    if (lengths.size() != nlen + ndist) throw std::runtime_error("lengths overrun");
    b.LitLenLengths.assign(lengths.begin(), lengths.begin() + nlen);
    b.DistLengths.assign(lengths.begin() + nlen, lengths.end());
    b.PrecodeLengths = cl;
    b.PrecodeCount = ncode;
    Codes(b, Build({lengths.begin(), lengths.begin() + nlen}), Build({lengths.begin() + nlen, lengths.end()}));
  }
  void Codes(TDeflateBlock& b, const THuffman& lit, const THuffman& dist) {
    static const uint16_t lbase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                       31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
    static const uint8_t lext[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                     2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
    static const uint16_t dbase[30] = {1,    2,    3,    4,    5,    7,     9,     13,    17,  25,
                                       33,   49,   65,   97,   129,  193,   257,   385,   513, 769,
                                       1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
    static const uint8_t dext[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6,
                                     6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
    for (;;) {
      unsigned sym = Decode(lit);
      if (sym < 256) {
        TDeflateItem it;
        it.Literal = static_cast<int>(sym);
        b.Items.push_back(it);
        Output.push_back(static_cast<uint8_t>(sym));
        continue;
      }
      if (sym == 256) return;
      if (sym > 285) throw std::runtime_error("bad length symbol");
      TDeflateItem it;
      it.LengthSymbol = sym;
      it.Length = lbase[sym - 257] + Bits(lext[sym - 257]);
      unsigned ds = Decode(dist);
      if (ds >= 30) throw std::runtime_error("bad distance symbol");
      it.Distance = dbase[ds] + Bits(dext[ds]);
      if (it.Distance > Output.size()) throw std::runtime_error("distance too far");
      for (unsigned i = 0; i < it.Length; ++i) Output.push_back(Output[Output.size() - it.Distance]);
      b.Items.push_back(it);
    }
  }

  const std::vector<uint8_t>& data_;
  size_t bit_ = 0;
};

}  // namespace kolvane::testing
