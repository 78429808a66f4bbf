// The compressor's parse, checked item by item against a slow model written the plain way:
// two-byte compares with the end test after every fourth pair, one linked hash chain, the
// window, fill and slide exactly as the encoder's rules put them. The fast code compares
// wider and walks chains two at a time; every match it finds, and so every block boundary,
// must be the model's.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include "format/zip_format.h"
#include "codec/deflate.h"
#include "codec/deflate_memory.h"
#include "codec/deflate_symbols.h"

namespace kolvane {
namespace {

using Bytes = std::vector<uint8_t>;

struct TModelItem {
  unsigned Dist;   // 0 for a literal
  unsigned Value;  // the literal, or the length minus 3
  bool operator==(const TModelItem&) const = default;
};

// The whole parse runs in the constructor: Start loads the window, then Fast or Lazy consumes it
// through Insert, Search and Tally until the lookahead is empty, leaving the result in Blocks. The
// input is held by reference, so it must outlive the constructor call.
class TParseModel {
 public:
  TParseModel(const Bytes& in, int level) : in_(in), level_(level) {
    static const unsigned table[10][4] = {{0, 0, 0, 0},      {4, 4, 8, 4},        {4, 5, 16, 8},
                                          {4, 6, 32, 32},    {4, 4, 16, 16},      {8, 16, 32, 32},
                                          {8, 16, 128, 128}, {8, 32, 128, 256},   {32, 128, 258, 1024},
                                          {32, 258, 258, 4096}};
    good_ = table[level][0];
    lazy_ = table[level][1];
    nice_ = table[level][2];
    chainLimit_ = table[level][3];
    Start();
    if (level <= 3) Fast();
    else Lazy();
  }
  std::vector<std::vector<TModelItem>> Blocks;

 private:
  // 32768 - 262: a match reaches back less than a full half window, matching the 262 bytes of
  // lookahead that Fill tries to keep.
  static constexpr unsigned kMaxDist = 32506;

  unsigned Read(unsigned at, unsigned count) {
    unsigned n = static_cast<unsigned>(std::min<size_t>(count, in_.size() - read_));
    std::copy_n(in_.begin() + static_cast<ptrdiff_t>(read_), n, window_.begin() + at);
    read_ += n;
    return n;
  }
  // Each fold shifts by 5 within 15 bits, so a byte is gone after three more folds and the hash
  // depends on the last three bytes alone.
  void Fold(unsigned c) { hash_ = ((hash_ << 5) ^ c) & 0x7FFF; }
  // Expects bytes s and s + 1 to be folded in already, so positions must be inserted consecutively
  // or the hash restarted. Returns the previous position with this hash; 0 means none, which is
  // why position 0 is never a candidate.
  unsigned Insert(unsigned s) {
    Fold(window_.at(s + 2));
    unsigned old = head_[hash_];
    prev_[s & 0x7FFF] = static_cast<uint16_t>(old);
    head_[hash_] = static_cast<uint16_t>(s);
    return old;
  }
  bool Pair(unsigned a, unsigned b) const {
    return window_.at(a) == window_.at(b) && window_.at(a + 1) == window_.at(b + 1);
  }
  // Returns the longest length above best, or best unchanged if nothing beats it; matchStart_
  // moves only on an improvement. The length may run past the valid input, so callers clamp it to
  // lookahead_.
  unsigned Search(unsigned cur, unsigned best, unsigned prevLength) {
    unsigned chain = chainLimit_;
    if (prevLength >= good_) chain >>= 2;
    const unsigned limit = pos_ > kMaxDist ? pos_ - kMaxDist : 0;
    do {
      // A longer match must agree at offsets best - 1 and best, so those are tested first. The
      // continue still evaluates the loop condition, which steps to the next candidate.
      if (!Pair(cur + best - 1, pos_ + best - 1) || !Pair(cur, pos_)) continue;
      // Both positions share a hash, so once bytes 0 and 1 agree, byte 2 must too. Example with
      // six equal bytes: pair 3-4 agrees, pair 5-6 fails, the single test below accepts byte 5,
      // and the length is 6.
      unsigned s = 1;  // offset 2 is taken as equal
      bool more = true;
      while (more) {
        for (int k = 0; k < 4 && more; ++k) {
          s += 2;
          more = Pair(cur + s, pos_ + s);
        }
        // s runs 1, 9, 17 up to 257; the final single-byte test then makes it 258, the longest
        // length.
        if (more && s >= 257) more = false;
      }
      if (window_.at(cur + s) == window_.at(pos_ + s)) ++s;
      unsigned len = s;
      // Strictly longer only, so among equal lengths the nearest candidate wins.
      if (len > best) {
        matchStart_ = cur;
        best = len;
        if (len >= nice_) break;
      }
    } while ((cur = prev_[cur & 0x7FFF]) > limit && --chain != 0);
    return best;
  }
  void Start() {
    unsigned n = Read(0, 32768);
    if (n == 0) {
      eof_ = true;
      lookahead_ = 0;
    } else {
      lookahead_ = n;
      if (lookahead_ < 262) Fill();
    }
    // Two bytes are folded ahead so that the first Insert completes a three-byte hash.
    hash_ = 0;
    Fold(window_[0]);
    Fold(window_[1]);
  }
  void Fill() {
    do {
      // Free space behind the lookahead, kept to 16 bits: a completely full window gives 0, and a
      // single loaded byte gives 65535, which is cut to 65534.
      unsigned more = (65536 - lookahead_ - pos_) & 0xFFFF;
      if (more == 65535) {
        more = 65534;
      } else if (pos_ >= 65274) {
        std::copy(window_.begin() + 32768, window_.end(), window_.begin());
        // This may wrap below zero, but matchStart_ is used only in unsigned differences with
        // pos_, which still come out right. blockStart_ is signed because a block can begin before
        // the slide.
        matchStart_ -= 32768;
        pos_ -= 32768;
        blockStart_ -= 32768;
        // Chain entries move with the data: 40000 becomes 7232, while 32768 and below become 0 and
        // end the chain.
        for (auto& v : head_) v = static_cast<uint16_t>(v >= 32768 ? v - 32768 : 0);
        for (auto& v : prev_) v = static_cast<uint16_t>(v >= 32768 ? v - 32768 : 0);
        more += 32768;
      }
      // Tested after the slide, so the window still slides once the input has ended.
      if (eof_) return;
      unsigned n = Read(pos_ + lookahead_, more);
      if (n == 0) eof_ = true;
      else lookahead_ += n;
    } while (lookahead_ < 262 && !eof_);
  }
  // Finds the last base not above the distance: distance 100 gives code 13, whose base is 97.
  static unsigned DistCode(unsigned d) {  // d = distance - 1
    static const unsigned base[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                      33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                      1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
    unsigned c = 29;
    while (base[c] > d + 1) --c;
    return c;
  }
  // Returns true when the block must end after this item. Callers tally before advancing pos_ over
  // the item, and the size probe depends on that.
  bool Tally(unsigned dist, unsigned value) {
    block_.push_back({dist, value});
    ++items_;
    if (dist != 0) {
      ++matches_;
      ++dfreq_[DistCode(dist - 1)];
    }
    if (level_ > 2 && items_ % 4096 == 0) {
      static const unsigned extra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                         6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
      // Eight bits per item plus five and the extra bits per distance. With 4096 items, 1000 of
      // them matches at distance 1, this is 37768 bits or 4721 bytes, so the block ends early only
      // if it covers at least 9444 input bytes.
      unsigned long estimate = items_ * 8ul;
      for (int c = 0; c < 30; ++c) estimate += dfreq_[c] * (5ul + extra[c]);
      estimate >>= 3;
      long input = static_cast<long>(pos_) - blockStart_;
      if (matches_ < items_ / 2 && static_cast<long>(estimate) < input / 2) return true;
    }
    return items_ == 32767 || matches_ == 32768;
  }
  // pos_ must already be the first byte not covered by a tallied item, and Fill must not have run
  // yet, since the next block is measured from here.
  void EndBlock() {
    Blocks.push_back(std::move(block_));
    block_.clear();
    items_ = matches_ = 0;
    dfreq_.fill(0);
    blockStart_ = pos_;
  }
  void Fast() {
    unsigned matchLength = 0;
    while (lookahead_ > 0) {
      unsigned chainStart = Insert(pos_);
      if (chainStart != 0 && pos_ - chainStart <= kMaxDist) {
        matchLength = std::min(Search(chainStart, 2, 2), lookahead_);
      }
      bool end;
      if (matchLength >= 3) {
        end = Tally(pos_ - matchStart_, matchLength - 3);
        lookahead_ -= matchLength;
        // At these levels lazy_ limits insertion, not deferral: longer matches leave their inner
        // positions out of the chains, and the hash is restarted from the two bytes after them.
        if (matchLength <= lazy_) {
          for (unsigned i = 1; i < matchLength; ++i) Insert(pos_ + i);
          pos_ += matchLength;
        } else {
          pos_ += matchLength;
          hash_ = window_[pos_];
          Fold(window_[pos_ + 1]);
        }
        matchLength = 0;
      } else {
        end = Tally(0, window_[pos_]);
        --lookahead_;
        ++pos_;
      }
      if (end) EndBlock();
      if (lookahead_ < 262) Fill();
    }
    EndBlock();
  }
  // Decisions lag one byte. A match found at pos_ - 1 is emitted only if pos_ has nothing longer;
  // otherwise that byte becomes a literal and the new match waits in turn. available marks a byte
  // at pos_ - 1 not yet tallied.
  void Lazy() {
    unsigned matchLength = 2;
    bool available = false;
    while (lookahead_ > 0) {
      unsigned chainStart = Insert(pos_);
      unsigned prevLength = matchLength, prevMatch = matchStart_;
      matchLength = 2;
      if (chainStart != 0 && prevLength < lazy_ && pos_ - chainStart <= kMaxDist) {
        // Starting from prevLength means only a strictly longer match can displace the waiting
        // one. Search may overwrite matchStart_, hence the copy in prevMatch.
        matchLength = std::min(Search(chainStart, prevLength, prevLength), lookahead_);
        if (matchLength == 3 && pos_ - matchStart_ > 4096) matchLength = 2;
      }
      if (prevLength >= 3 && matchLength <= prevLength) {
        bool end = Tally(pos_ - 1 - prevMatch, prevLength - 3);
        lookahead_ -= prevLength - 1;
        // The match's first two positions are already in the chains. For length 3 starting at 10,
        // pos_ is 11, only 12 is inserted, and parsing resumes at 13.
        for (unsigned s = pos_ + 1; s <= pos_ + prevLength - 2; ++s) Insert(s);
        pos_ = pos_ - 1 + prevLength;
        available = false;
        matchLength = 2;
        if (end) EndBlock();
      } else if (available) {
        if (Tally(0, window_[pos_ - 1])) EndBlock();
        ++pos_;
        --lookahead_;
      } else {
        available = true;
        ++pos_;
        --lookahead_;
      }
      if (lookahead_ < 262) Fill();
    }
    // Only a literal can still be waiting: a match is clamped to the lookahead, so it leaves bytes
    // for another turn that settles it.
    if (available) Tally(0, window_[pos_ - 1]);
    EndBlock();
  }

  const Bytes& in_;
  size_t read_ = 0;
  int level_;
  unsigned good_, lazy_, nice_, chainLimit_;
  std::vector<uint8_t> window_ = std::vector<uint8_t>(65536);
  std::vector<uint16_t> prev_ = std::vector<uint16_t>(32768);
  std::vector<uint16_t> head_ = std::vector<uint16_t>(32768);
  unsigned hash_ = 0, pos_ = 0, lookahead_ = 0, matchStart_ = 0;
  long blockStart_ = 0;
  bool eof_ = false;
  std::vector<TModelItem> block_;
  unsigned items_ = 0, matches_ = 0;
  std::array<unsigned, 30> dfreq_{};
};

// A zero state would stay zero forever, so seeds must be nonzero.
uint32_t Next(uint32_t& s) {
  s ^= s << 13;
  s ^= s >> 17;
  s ^= s << 5;
  return s;
}

// Data with matches of every length and distance: copies of earlier stretches (near and
// far, short and long, some at the edge of the window) mixed with fresh bytes from a small
// alphabet so that hash chains get long and length-3 matches are common.
Bytes Mixed(size_t n, uint32_t seed) {
  Bytes b;
  while (b.size() < n) {
    uint32_t r = Next(seed);
    if (b.size() > 1000 && r % 3 != 0) {
      // Far copies go back 30000 to 32699 bytes, on both sides of the 32506 limit.
      size_t back = r % 7 == 0 ? 30000 + Next(seed) % 2700 : 1 + Next(seed) % std::min<size_t>(b.size() - 1, 5000);
      back = std::min(back, b.size());
      size_t len = r % 5 == 0 ? 200 + Next(seed) % 100 : 3 + Next(seed) % 20;
      // Copied byte by byte, so a length above back repeats bytes just written.
      for (size_t i = 0; i < len; ++i) b.push_back(b[b.size() - back]);
    } else {
      // Alphabets of 6, 20 and 64 letters: trigrams recur every few hundred, every few
      // thousand (around the 4096 cut for length 3) and every few ten thousand bytes.
      static const unsigned alphabet[] = {6, 20, 64};
      const unsigned letters = alphabet[(b.size() / 20000) % 3];
      size_t len = 1 + r % 12;
      for (size_t i = 0; i < len; ++i) b.push_back(static_cast<uint8_t>('0' + Next(seed) % letters));
    }
  }
  b.resize(n);
  return b;
}

std::vector<std::vector<TModelItem>> Encoded(const Bytes& in, int level, bool& storedBlocks) {
  TZipHeaderInfo e;
  Bytes out = testing::DeflateInMemory(in, level, e);
  EXPECT_EQ(e.CompressionMethod, zipfmt::kMethodDeflated);
  testing::TDeflateSymbolReader reader(out);
  std::vector<std::vector<TModelItem>> blocks;
  storedBlocks = false;
  for (const auto& b : reader.Read()) {
    // Stored blocks carry no items, so the caller has to rule them out before comparing.
    storedBlocks |= b.Type == 0;
    std::vector<TModelItem> items;
    for (const auto& it : b.Items)
      items.push_back(it.Literal >= 0 ? TModelItem{0, static_cast<unsigned>(it.Literal)}
                                      : TModelItem{it.Distance, it.Length - 3});
    blocks.push_back(std::move(items));
  }
  EXPECT_EQ(reader.Output, in);
  return blocks;
}

struct TModelRow {
  const char* Name;
  size_t Size;
  uint32_t Seed;
};

class DeflateModel : public ::testing::TestWithParam<int> {};

TEST_P(DeflateModel, SameItemsAndBlocks) {
  const int level = GetParam();
  const TModelRow rows[] = {
      {"short", 700, 1},          // ends inside the first fill
      {"one window", 65536, 2},   // the slide point is passed once
      {"long", 400000, 3},        // many slides and block ends
  };
  for (const auto& row : rows) {
    Bytes in = Mixed(row.Size, row.Seed);
    TParseModel model(in, level);
    bool stored = false;
    auto blocks = Encoded(in, level, stored);
    ASSERT_FALSE(stored) << row.Name;
    ASSERT_EQ(blocks.size(), model.Blocks.size()) << row.Name;
    for (size_t i = 0; i < blocks.size(); ++i) {
      // Equal sizes are required first because std::mismatch reads as many model items as there
      // are encoded ones.
      ASSERT_EQ(blocks[i].size(), model.Blocks[i].size()) << row.Name << " block " << i;
      auto diff = std::mismatch(blocks[i].begin(), blocks[i].end(), model.Blocks[i].begin());
      ASSERT_TRUE(diff.first == blocks[i].end())
          << row.Name << " block " << i << " item " << (diff.first - blocks[i].begin()) << ": dist "
          << diff.first->Dist << " value " << diff.first->Value << ", model dist "
          << diff.second->Dist << " value " << diff.second->Value;
    }
  }
}

// The upper bound is exclusive, so levels 1 to 9 run.
INSTANTIATE_TEST_SUITE_P(Levels, DeflateModel, ::testing::Range(1, 10),
                         [](const auto& info) { return "Level" + std::to_string(info.param); });

}  // namespace
}  // namespace kolvane
