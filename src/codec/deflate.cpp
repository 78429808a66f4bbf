// The deflate compressor. Its decisions follow the classic zip encoder: a 64K window of two
// halves, a 15-bit rolling hash of three bytes with chains through `prev`, greedy parsing
// for levels 1-3 and lazy evaluation for 4-9, blocks that end on full item buffers (or,
// above level 2, when a 4096-item probe shows good compression), and per block the
// cheapest of stored, fixed and dynamic coding. The hot paths keep their state in locals
// (byte stores into the buffers would otherwise force every member to be reloaded),
// compare eight bytes at a time and, where chains are long, walk each chain as four
// interleaved sub-chains; none of that changes a candidate, a match length or an output bit.
#include "codec/deflate.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>
#include <type_traits>

#include "codec/codec_errors.h"
#include "format/zip_format.h"

namespace kolvane {

using namespace deflate;

namespace {

// good length, lazy limit (the longest match whose positions the fast loop still hashes),
// nice length, chain limit; row 0 is unused (level 0 stores).
struct TLevelParams {
  uint16_t Good, Lazy, Nice, Chain;
};
constexpr TLevelParams kLevelTable[10] = {
    {0, 0, 0, 0},        {4, 4, 8, 4},        {4, 5, 16, 8},     {4, 6, 32, 32},
    {4, 4, 16, 16},      {8, 16, 32, 32},     {8, 16, 128, 128}, {8, 32, 128, 256},
    {32, 128, 258, 1024}, {32, 258, 258, 4096}};
constexpr int kLastFastLevel = 3;  // levels 1-3 parse greedily
constexpr unsigned kWideMinChain = 32;  // from level 5 up the wide walk pays for its insert
constexpr unsigned kWays = 4;     // sub-chains of the wide walk

inline uint16_t Load16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
inline uint64_t Load64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}
inline void Store64LE(uint8_t* p, uint64_t v) {
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  std::memcpy(p, &v, 8);
}

// Length of the match between scan and match: bytes 0 and 1 are known equal and byte 2 is
// taken as equal (same hash, same first two bytes); from offset 3 the first difference
// ends it, 258 at most. Reads bytes up to offset 258, like the two-byte scan it replaces.
inline unsigned MatchLength(const uint8_t* scan, const uint8_t* match) {
  for (unsigned off = 3; off < kMaxMatch; off += 8) {
    uint64_t x = Load64(scan + off) ^ Load64(match + off);
    if (x != 0) {
      unsigned n = std::endian::native == std::endian::little ? std::countr_zero(x) >> 3
                                                              : std::countl_zero(x) >> 3;
      return std::min(off + n, kMaxMatch);
    }
  }
  return kMaxMatch;
}

// One search for a match at pos longer than best: a candidate is measured only when it
// repeats the first two bytes and the two that end the best match so far.
class TSearch {
 public:
  TSearch(const uint8_t* win, unsigned pos, unsigned best, unsigned nice, unsigned& matchStart)
      : win_(win), scan_(win + pos), scanStart_(Load16(scan_)), scanEnd_(Load16(scan_ + best - 1)),
        best_(best), nice_(nice), matchStart_(matchStart),
        limit_(pos > kMaxDist ? pos - kMaxDist : 0) {}

  // True when the search is over (a nice match).
  bool Examine(unsigned c) {
    const uint8_t* match = win_ + c;
    if (Load16(match + best_ - 1) != scanEnd_ || Load16(match) != scanStart_) return false;
    const unsigned len = MatchLength(scan_, match);
    if (len > best_) {
      matchStart_ = c;
      best_ = len;
      if (len >= nice_) return true;
      scanEnd_ = Load16(scan_ + best_ - 1);
    }
    return false;
  }
  // Candidates at or below the limit are out of reach.
  unsigned Limit() const { return limit_; }
  // The best length, unchanged when nothing longer turned up; matchStart is set when
  // something did.
  unsigned Best() const { return best_; }

 private:
  const uint8_t* win_;
  const uint8_t* scan_;
  const uint16_t scanStart_;
  uint16_t scanEnd_;
  unsigned best_;
  const unsigned nice_;
  unsigned& matchStart_;
  const unsigned limit_;
};

// Walks the hash chain from `cur` (at most `chain` candidates) for a match longer than
// `best` at `pos`.
inline unsigned LongestMatch(const uint8_t* win, const uint16_t* prev, unsigned pos,
                             unsigned cur, unsigned best, unsigned chain, unsigned nice,
                             unsigned& matchStart) {
  TSearch search(win, pos, best, nice, matchStart);
  const unsigned limit = search.Limit();
  while (!search.Examine(cur) && (cur = prev[cur & kWindowMask]) > limit && --chain != 0) {
  }
  return search.Best();
}

// The same search over the same candidates in the same order, walking the chain as kWays
// interleaved sub-chains: the links of position p are the kWays positions before it on its
// chain, the nearest first, so the next candidate of each sub-chain is one load away and
// kWays cache misses overlap where the plain walk takes them one after the other. Used
// where chains are long enough for that to pay for the wider insert.
struct TWideLinks {
  using TRecord = uint64_t;  // kWays positions of 16 bits
  static_assert(sizeof(TRecord) == 2 * kWays);
  static constexpr unsigned kLast = 16 * (kWays - 1);

  static TRecord Load(const uint16_t* links, unsigned p) {
    TRecord r;
    std::memcpy(&r, links + kWays * (p & kWindowMask), sizeof r);
    return r;
  }
  // Position s joins the chain in front of chainStart.
  static void Insert(uint16_t* links, unsigned s, unsigned chainStart) {
    const TRecord r = (Load(links, chainStart) << 16) | chainStart;
    std::memcpy(links + kWays * (s & kWindowMask), &r, sizeof r);
  }
  static unsigned Link(TRecord r, unsigned i) { return static_cast<unsigned>(r >> (16 * i)) & 0xFFFF; }
  // The next candidate of c's sub-chain. Links of positions past the end of the chain are
  // loaded too, never used.
  static unsigned Next(const uint16_t* links, unsigned c) {
    return static_cast<unsigned>(Load(links, c) >> kLast);
  }
};

inline unsigned LongestMatchWide(const uint8_t* win, const uint16_t* links, unsigned pos,
                                 unsigned cur, unsigned best, unsigned chain, unsigned nice,
                                 unsigned& matchStart) {
  TSearch search(win, pos, best, nice, matchStart);
  const unsigned limit = search.Limit();
  // The caller has checked the distance of the first candidate; each later one ends the
  // walk once it is out of reach, and the walk takes at most `chain` candidates. Written
  // out for four ways so that the candidates stay in registers.
  static_assert(kWays == 4);
  const TWideLinks::TRecord first = TWideLinks::Load(links, cur);
  unsigned c0 = cur, c1 = TWideLinks::Link(first, 0), c2 = TWideLinks::Link(first, 1),
           c3 = TWideLinks::Link(first, 2);
  for (;;) {
    const unsigned n0 = TWideLinks::Next(links, c0), n1 = TWideLinks::Next(links, c1),
                   n2 = TWideLinks::Next(links, c2), n3 = TWideLinks::Next(links, c3);
    if (search.Examine(c0) || --chain == 0 || c1 <= limit) break;
    if (search.Examine(c1) || --chain == 0 || c2 <= limit) break;
    if (search.Examine(c2) || --chain == 0 || c3 <= limit) break;
    if (search.Examine(c3) || --chain == 0 || n0 <= limit) break;
    c0 = n0;
    c1 = n1;
    c2 = n2;
    c3 = n3;
  }
  return search.Best();
}

}  // namespace

struct TDeflater::TBuffers {
  uint8_t window[kWindowBytes + 16];  // the tail is never read; it keeps wide loads in bounds
  uint16_t prev[kWindowSize];    // the chain link of each position (levels with short chains)
  uint16_t links[kWays * kWindowSize];  // the kWays links of each position (long chains)
  uint16_t head[kHashSize];
  uint8_t lit[kLitBufSize];
  uint16_t dist[kDistBufSize];
  uint8_t flags[kFlagBufSize];

  // Puts position s, of hash h, in front of its chain; returns the chain's previous head
  // (0: none).
  template <bool kWide>
  unsigned Insert(unsigned s, unsigned h) {
    const unsigned chainStart = head[h];
    if constexpr (kWide) TWideLinks::Insert(links, s, chainStart);
    else prev[s & kWindowMask] = static_cast<uint16_t>(chainStart);
    head[h] = static_cast<uint16_t>(s);
    return chainStart;
  }
};

TDeflater::TDeflater() = default;
TDeflater::~TDeflater() = default;

void TDeflater::AllocateBuffers() {
  if (!buf_) buf_ = std::make_unique<TBuffers>();  // value-initialised: a zeroed window
}

void TDeflater::FreeBuffers() noexcept { buf_.reset(); }

int64_t TDeflater::Deflate(uint16_t& generalPurposeBitFlag, uint16_t& compressionMethod,
                           uint16_t& internalFileAttributes, int packLevel,
                           const TReadEntryData& read, const TWriteArchiveData& write) {
  AllocateBuffers();
  // The level table has rows 1-9 only; anything else is brought to the nearest row.
  const int level = std::clamp(packLevel, 1, 9);
  read_ = &read;
  write_ = &write;
  methodField_ = &compressionMethod;
  internalField_ = &internalFileAttributes;
  if (level <= 2) generalPurposeBitFlag |= zipfmt::kFlagDeflateFast;
  else if (level >= 8) generalPurposeBitFlag |= zipfmt::kFlagDeflateMax;
  try {
    StartEntry(level);
    Parse();
  } catch (...) {
    // Nothing of this entry may reach the next one's stale-window reads.
    std::memset(buf_->window, 0, kWindowBytes - 1);
    read_ = nullptr;
    write_ = nullptr;
    throw;
  }
  read_ = nullptr;
  write_ = nullptr;
  return static_cast<int64_t>(compressedLen_ >> 3);
}

void TDeflater::Parse() {
  if (level_ <= kLastFastLevel) DeflateFast();
  else if (wide_) DeflateLazy<true>();
  else DeflateLazy<false>();
}

int64_t TDeflater::DeflatePiece(uint16_t& internalFileAttributes, int packLevel,
                                const uint8_t* dict, size_t dictSize, bool last,
                                const TReadEntryData& read, const TWriteArchiveData& write) {
  AllocateBuffers();
  uint16_t method = zipfmt::kMethodDeflated;
  int64_t written = 0;
  const TWriteArchiveData counted = [&](const uint8_t* p, size_t n) {
    written += static_cast<int64_t>(n);
    write(p, n);
  };
  read_ = &read;
  write_ = &counted;
  methodField_ = &method;
  internalField_ = &internalFileAttributes;
  wholeEntry_ = false;
  endsStream_ = last;
  auto done = [&] {
    read_ = nullptr;
    write_ = nullptr;
    wholeEntry_ = true;
    endsStream_ = true;
  };
  try {
    StartPiece(std::clamp(packLevel, 1, 9), dict, dictSize);
    Parse();
  } catch (...) {
    std::memset(buf_->window, 0, kWindowBytes - 1);
    done();
    throw;
  }
  done();
  return written;
}

void TDeflater::StartEntry(int level) {
  ResetEntry(level);
  auto& b = *buf_;
  size_t n = (*read_)(b.window, kWindowSize);
  if (n == 0 || n == 0xFFFF) {
    eof_ = true;
    lookahead_ = 0;
  } else {
    if (n > kWindowSize) throw EStreamError("Stream read error");
    eof_ = false;
    lookahead_ = static_cast<unsigned>(n);
    if (lookahead_ < kMinLookahead) FillWindow();
  }
  insHash_ = 0;
  insHash_ = ((insHash_ << kHashShift) ^ b.window[0]) & kHashMask;
  insHash_ = ((insHash_ << kHashShift) ^ b.window[1]) & kHashMask;
}

// The dictionary takes the window's lower half, its positions hashed into the chains as the
// parser would have put them there, and the piece's input follows it.
void TDeflater::StartPiece(int level, const uint8_t* dict, size_t dictSize) {
  if (dictSize > kWindowSize) {
    dict += dictSize - kWindowSize;
    dictSize = kWindowSize;
  }
  if (dictSize == 0) {
    StartEntry(level);
    return;
  }
  ResetEntry(level);
  auto& b = *buf_;
  const unsigned d = static_cast<unsigned>(dictSize);
  std::memcpy(b.window, dict, d);
  strStart_ = d;
  blockStart_ = d;
  lookahead_ = 0;
  eof_ = false;
  FillWindow();
  unsigned h = ((static_cast<unsigned>(b.window[0]) << kHashShift) ^ b.window[1]) & kHashMask;
  // A position's hash takes the two bytes after it; past the input it is left out.
  for (unsigned s = 0; s < d && s + 2 < d + lookahead_; ++s) {
    h = ((h << kHashShift) ^ b.window[s + 2]) & kHashMask;
    if (wide_) b.Insert<true>(s, h);
    else b.Insert<false>(s, h);
  }
  insHash_ = ((static_cast<unsigned>(b.window[d]) << kHashShift) ^ b.window[d + 1]) & kHashMask;
}

// An empty stored block: the piece ends on a byte boundary and the next one's blocks follow.
void TDeflater::EndPiece() {
  PutBits(kBlockStored << 1, 3);
  AlignBits();
  PutByte(0);
  PutByte(0);
  PutByte(0xFF);
  PutByte(0xFF);
  WriteOutBuffer();
  compressedLen_ = (compressedLen_ + 3 + 7) & ~uint64_t{7};
  compressedLen_ += 4 << 3;
}

void TDeflater::ResetEntry(int level) {
  lDesc_ = {dynLTree_, kFixedLitTree.data(), kLengthExtra.data(), kFirstLengthSymbol, kLCodes,
            kMaxCodeLength, 0};
  dDesc_ = {dynDTree_, kFixedDistTree.data(), kDistExtra.data(), 0, kDCodes, kMaxCodeLength, 0};
  blDesc_ = {blTree_, nullptr, kRepeatExtra.data(), kFirstRepeatSymbol, kBLCodes, kMaxBLBits, 0};
  bitBuf_ = 0;
  bitCount_ = 0;
  outCount_ = 0;
  compressedLen_ = 0;
  InitBlock();

  auto& b = *buf_;
  // prev is left alone: chains are only entered through head, and every position reached
  // from there was inserted during this entry.
  std::memset(b.head, 0, sizeof b.head);

  level_ = level;
  goodLength_ = kLevelTable[level].Good;
  maxLazy_ = kLevelTable[level].Lazy;
  niceLength_ = kLevelTable[level].Nice;
  maxChain_ = kLevelTable[level].Chain;
  wide_ = level > kLastFastLevel && maxChain_ >= kWideMinChain;

  strStart_ = 0;
  blockStart_ = 0;
  matchStart_ = 0;
}

void TDeflater::InitBlock() {
  for (unsigned n = 0; n < kLCodes; ++n) dynLTree_[n].Fc = 0;
  for (unsigned n = 0; n < kDCodes; ++n) dynDTree_[n].Fc = 0;
  for (unsigned n = 0; n < kBLCodes; ++n) blTree_[n].Fc = 0;
  dynLTree_[kEndOfBlock].Fc = 1;
  optLen_ = staticLen_ = 0;
  lastLit_ = lastDist_ = lastFlags_ = 0;
  flags_ = 0;
  flagBit_ = 1;
}

// Keeps at least kMinLookahead bytes ahead of the position while input lasts, sliding the
// window by one half once the position has passed kSlidePoint.
void TDeflater::FillWindow() {
  auto& b = *buf_;
  do {
    unsigned more = (kWindowBytes - lookahead_ - strStart_) & 0xFFFF;
    if (more == 0xFFFF) {
      --more;
    } else if (strStart_ >= kSlidePoint) {
      Slide();
      more += kWindowSize;
    }
    if (eof_) return;
    size_t n = (*read_)(b.window + strStart_ + lookahead_, more);
    if (n == 0 || n == 0xFFFF) {
      eof_ = true;
    } else {
      if (n > more) throw EStreamError("Stream read error");
      lookahead_ += static_cast<unsigned>(n);
    }
  } while (lookahead_ < kMinLookahead && !eof_);
}

// Positions of the lower half fall out of reach and become "none".
static void SlidePositions(uint16_t* p, unsigned count) {
  for (unsigned n = 0; n < count; ++n)
    p[n] = static_cast<uint16_t>(p[n] >= kWindowSize ? p[n] - kWindowSize : 0);
}

void TDeflater::Slide() {
  auto& b = *buf_;
  std::memcpy(b.window, b.window + kWindowSize, kWindowSize);
  matchStart_ -= kWindowSize;
  strStart_ -= kWindowSize;
  blockStart_ -= kWindowSize;
  SlidePositions(b.head, kHashSize);
  // Only the links of the entry's kind of walk are in use.
  SlidePositions(wide_ ? b.links : b.prev, wide_ ? kWays * kWindowSize : kWindowSize);
}

void TDeflater::MatchError(unsigned start, unsigned match, unsigned length) const {
  throw EInvalidMatch("Start: " + std::to_string(start) + ", Match: " + std::to_string(match) +
                      ", Length: " + std::to_string(length));
}

// From level 3 up, every 4096 items: end the block early when it is mostly literals yet
// already compresses to less than half, so the next data gets fresh trees.
bool TDeflater::TallyEstimate(unsigned pos) {
  uint32_t outLength = static_cast<uint32_t>(lastLit_) * 8u;
  for (unsigned d = 0; d < kDCodes; ++d) outLength += dynDTree_[d].Fc * (5u + kDistExtra[d]);
  outLength >>= 3;
  const int64_t inLength = static_cast<int64_t>(pos) - blockStart_;
  return lastDist_ < lastLit_ / 2 && static_cast<int64_t>(outLength) < inLength / 2;
}

// The parse loops' hot state. It lives in a local of the loop so that the compiler keeps it
// in registers: as members, every byte stored into the item buffers would force a reload.
// Load and Save move it from and to the members around the calls that need them there
// (filling the window, flushing a block, the block-end probe).
struct TDeflater::TParse {
  TDeflater& d;
  TBuffers& b;
  uint8_t* const win;
  uint16_t* const prev;
  uint16_t* const links;
  uint8_t* const litBuf;
  uint16_t* const distBuf;
  uint8_t* const flagBuf;
  TCtData* const ltree;
  TCtData* const dtree;
  const bool probe;
  unsigned pos = 0, look = 0, h = 0, mstart = 0;
  unsigned lastLit = 0, lastDist = 0, lastFlags = 0, flags = 0, flagBit = 0;

  explicit TParse(TDeflater& owner)
      : d(owner), b(*owner.buf_), win(b.window), prev(b.prev), links(b.links), litBuf(b.lit),
        distBuf(b.dist), flagBuf(b.flags), ltree(owner.dynLTree_), dtree(owner.dynDTree_),
        probe(owner.level_ > 2) {
    Load();
  }

  void Load() {
    pos = d.strStart_;
    look = d.lookahead_;
    h = d.insHash_;
    mstart = d.matchStart_;
    lastLit = d.lastLit_;
    lastDist = d.lastDist_;
    lastFlags = d.lastFlags_;
    flags = d.flags_;
    flagBit = d.flagBit_;
  }

  void Save() const {
    d.strStart_ = pos;
    d.lookahead_ = look;
    d.insHash_ = h;
    d.matchStart_ = mstart;
    d.lastLit_ = lastLit;
    d.lastDist_ = lastDist;
    d.lastFlags_ = lastFlags;
    d.flags_ = static_cast<uint8_t>(flags);
    d.flagBit_ = static_cast<uint8_t>(flagBit);
  }

  // Hashes position s into its chain; returns the previous head of the chain (0: none).
  template <bool kWide>
  unsigned Insert(unsigned s) {
    h = ((h << kHashShift) ^ win[s + 2]) & kHashMask;
    return b.Insert<kWide>(s, h);
  }

  // Hashes the positions after s up to s + n - 1 (those inside the match just taken).
  template <bool kWide>
  void InsertRun(unsigned s, unsigned n) {
    for (unsigned i = 1; i < n; ++i) Insert<kWide>(s + i);
  }

  // Ends an item; true when the block should end here.
  bool TallyEnd() {
    flagBit <<= 1;
    if ((lastLit & 7) == 0) {
      flagBuf[lastFlags++] = static_cast<uint8_t>(flags);
      flags = 0;
      flagBit = 1;
    }
    if (probe && (lastLit & (kEstimateEvery - 1)) == 0) {
      Save();
      if (d.TallyEstimate(pos)) return true;
    }
    return lastLit == kMaxBlockItems || lastDist == kDistBufSize;
  }

  bool TallyLit(unsigned c) {
    litBuf[lastLit++] = static_cast<uint8_t>(c);
    ++ltree[c].Fc;
    return TallyEnd();
  }

  // dist 1-32768, lc the match length minus 3.
  bool TallyMatch(unsigned dist, unsigned lc) {
    litBuf[lastLit++] = static_cast<uint8_t>(lc);
    --dist;
    ++ltree[kLengthCode[lc] + kFirstLengthSymbol].Fc;
    ++dtree[DistCode(dist)].Fc;
    distBuf[lastDist++] = static_cast<uint16_t>(dist);
    flags |= flagBit;
    return TallyEnd();
  }

  // A match that is not one is a fault of the encoder, never written out.
  void Verify(unsigned start, unsigned match, unsigned length) const {
    if (std::memcmp(win + start, win + match, length) != 0) d.MatchError(start, match, length);
  }

  void Flush() {
    Save();
    d.FlushBlock(false);
    d.blockStart_ = d.strStart_;
    Load();
  }

  void Fill() {
    Save();
    d.FillWindow();
    Load();
  }
};

// Levels 1-3: take each match at once; positions inside a match longer than the lazy
// limit are not hashed.
void TDeflater::DeflateFast() {
  TParse p(*this);
  const unsigned maxInsert = maxLazy_, nice = niceLength_, chainLimit = maxChain_;
  unsigned matchLength = 0;
  while (p.look != 0) {
    const unsigned chainStart = p.Insert<false>(p.pos);
    if (chainStart != 0 && p.pos - chainStart <= kMaxDist) {
      // The previous length is always 2 here, below every good length: no budget cut.
      matchLength = LongestMatch(p.win, p.prev, p.pos, chainStart, kMinMatch - 1, chainLimit,
                                 nice, p.mstart);
      if (matchLength > p.look) matchLength = p.look;
    }
    bool flush;
    if (matchLength >= kMinMatch) {
      p.Verify(p.pos, p.mstart, matchLength);
      flush = p.TallyMatch(p.pos - p.mstart, matchLength - kMinMatch);
      p.look -= matchLength;
      if (matchLength <= maxInsert) {
        p.InsertRun<false>(p.pos, matchLength);  // the current position is already in
        p.pos += matchLength;
      } else {
        p.pos += matchLength;
        p.h = p.win[p.pos];
        p.h = ((p.h << kHashShift) ^ p.win[p.pos + 1]) & kHashMask;
      }
      matchLength = 0;
    } else {
      flush = p.TallyLit(p.win[p.pos]);
      --p.look;
      ++p.pos;
    }
    if (flush) p.Flush();
    if (p.look < kMinLookahead) p.Fill();
  }
  p.Save();
  FlushBlock(true);
}

// Levels 4-9: a match found at one position is emitted only if the next position does not
// offer a longer one; otherwise its first byte goes out as a literal.
template <bool kWide>
void TDeflater::DeflateLazy() {
  TParse p(*this);
  const unsigned maxLazy = maxLazy_, nice = niceLength_, good = goodLength_, chainLimit = maxChain_;
  unsigned matchLength = kMinMatch - 1;
  bool matchAvailable = false;
  while (p.look != 0) {
    const unsigned chainStart = p.Insert<kWide>(p.pos);
    unsigned prevLength = matchLength;
    const unsigned prevMatch = p.mstart;
    matchLength = kMinMatch - 1;
    if (chainStart != 0 && prevLength < maxLazy && p.pos - chainStart <= kMaxDist) {
      // A good previous match leaves only a quarter of the chain budget.
      const unsigned chain = prevLength >= good ? chainLimit >> 2 : chainLimit;
      if constexpr (kWide)
        matchLength = LongestMatchWide(p.win, p.links, p.pos, chainStart, prevLength, chain,
                                       nice, p.mstart);
      else
        matchLength = LongestMatch(p.win, p.prev, p.pos, chainStart, prevLength, chain, nice,
                                   p.mstart);
      if (matchLength > p.look) matchLength = p.look;
      if (matchLength == kMinMatch && p.pos - p.mstart > kTooFar) matchLength = kMinMatch - 1;
    }
    if (prevLength >= kMinMatch && matchLength <= prevLength) {
      p.Verify(p.pos - 1, prevMatch, prevLength);
      const bool flush = p.TallyMatch(p.pos - 1 - prevMatch, prevLength - kMinMatch);
      p.look -= prevLength - 1;
      // pos - 1 and pos are in; hash the rest of the match.
      p.InsertRun<kWide>(p.pos, prevLength - 1);
      p.pos += prevLength - 1;
      matchAvailable = false;
      matchLength = kMinMatch - 1;
      if (flush) p.Flush();
    } else if (matchAvailable) {
      if (p.TallyLit(p.win[p.pos - 1])) p.Flush();
      ++p.pos;
      --p.look;
    } else {
      matchAvailable = true;
      ++p.pos;
      --p.look;
    }
    if (p.look < kMinLookahead) p.Fill();
  }
  if (matchAvailable) p.TallyLit(p.win[p.pos - 1]);  // at the end a block end is due anyway
  p.Save();
  FlushBlock(true);
}

// Chooses the block's coding -- the whole entry as it is, stored, fixed or dynamic -- and
// writes it. The block's bytes are window[blockStart_, strStart_) when the window has not
// slid past them.
void TDeflater::FlushBlock(bool last) {
  auto& b = *buf_;
  const uint8_t* blockBytes = blockStart_ >= 0 ? b.window + blockStart_ : nullptr;
  const uint64_t storedLen = static_cast<uint64_t>(static_cast<int64_t>(strStart_) - blockStart_);

  b.flags[lastFlags_] = flags_;
  if (*internalField_ == kInternalUnknown) SetFileType();

  BuildTree(lDesc_);
  BuildTree(dDesc_);
  const int maxBLIndex = BuildBLTree();

  // Bytes of each coding, the 3 header bits and the rounding included.
  uint64_t optLenB = (optLen_ + 3 + 7) >> 3;
  const uint64_t staticLenB = (staticLen_ + 3 + 7) >> 3;
  if (staticLenB <= optLenB) optLenB = staticLenB;

  const unsigned lastBit = last && endsStream_ ? 1u : 0u;
  if (storedLen <= optLenB && last && wholeEntry_ && compressedLen_ == 0 && blockBytes != nullptr) {
    // Nothing emitted yet and no coding beats the bytes themselves: store the entry.
    WriteRaw(blockBytes, storedLen);
    compressedLen_ = storedLen << 3;
    *methodField_ = zipfmt::kMethodStored;
  } else if (storedLen + 4 <= optLenB && blockBytes != nullptr) {
    PutBits((kBlockStored << 1) + lastBit, 3);
    compressedLen_ = (compressedLen_ + 3 + 7) & ~uint64_t{7};
    compressedLen_ += (storedLen + 4) << 3;
    AlignBits();
    const unsigned len = static_cast<unsigned>(storedLen);
    PutByte(static_cast<uint8_t>(len));
    PutByte(static_cast<uint8_t>(len >> 8));
    PutByte(static_cast<uint8_t>(~len));
    PutByte(static_cast<uint8_t>(~len >> 8));
    WriteOutBuffer();
    WriteRaw(blockBytes, storedLen);
  } else if (staticLenB == optLenB) {
    PutBits((kBlockFixed << 1) + lastBit, 3);
    CompressBlock(kFixedLitTree, kFixedDistTree);
    compressedLen_ += 3 + staticLen_;
  } else {
    PutBits((kBlockDynamic << 1) + lastBit, 3);
    SendAllTrees(lDesc_.MaxCode + 1, dDesc_.MaxCode + 1, maxBLIndex + 1);
    CompressBlock(dynLTree_, dynDTree_);
    compressedLen_ += 3 + optLen_;
  }
  InitBlock();
  if (last && !endsStream_) EndPiece();
  if (last) {
    std::memset(b.window, 0, kWindowBytes - 1);
    AlignBits();
    compressedLen_ += 7;
  }
}

// Binary when the control bytes and bytes above 127 make up more than a fifth of the
// literals, text otherwise.
void TDeflater::SetFileType() {
  unsigned n = 0, asciiFreq = 0, binFreq = 0;
  while (n < 7) binFreq += dynLTree_[n++].Fc;
  while (n < 128) asciiFreq += dynLTree_[n++].Fc;
  while (n < kLiterals) binFreq += dynLTree_[n++].Fc;
  binFreq &= 0xFFFF;
  asciiFreq &= 0xFFFF;
  *internalField_ = binFreq > (asciiFreq >> 2) ? 0 : zipfmt::kInternalText;
}

// Heap order: lower frequency first, on a tie the shallower subtree.
void TDeflater::PqDownHeap(const TCtData* tree, int k) {
  auto smaller = [&](int n, int m) {
    return tree[n].Fc < tree[m].Fc || (tree[n].Fc == tree[m].Fc && depth_[n] <= depth_[m]);
  };
  const int v = heap_[k];
  int j = k << 1;
  while (j <= heapLen_) {
    if (j < heapLen_ && smaller(heap_[j + 1], heap_[j])) ++j;
    if (smaller(v, heap_[j])) break;
    heap_[k] = heap_[j];
    k = j;
    j <<= 1;
  }
  heap_[k] = v;
}

// Builds a Huffman tree over the frequencies, adds its cost to the estimates, and assigns
// the length-limited canonical codes.
void TDeflater::BuildTree(TTreeDesc& desc) {
  TCtData* tree = desc.DynTree;
  const TFixedCode* stree = desc.StaticTree;
  const int elems = static_cast<int>(desc.Elems);
  int maxCode = -1;
  int node = elems;

  heapLen_ = 0;
  heapMax_ = kHeapSize;
  for (int n = 0; n < elems; ++n) {
    if (tree[n].Fc != 0) {
      heap_[++heapLen_] = maxCode = n;
      depth_[n] = 0;
    } else {
      tree[n].Dl = 0;
    }
  }
  // A code needs two symbols; give the lone one (or none) a partner of frequency 1.
  while (heapLen_ < 2) {
    const int added = heap_[++heapLen_] = (maxCode < 2 ? ++maxCode : 0);
    tree[added].Fc = 1;
    depth_[added] = 0;
    --optLen_;
    if (stree) staticLen_ -= stree[added].Len;
  }
  desc.MaxCode = maxCode;

  for (int n = heapLen_ / 2; n >= 1; --n) PqDownHeap(tree, n);

  // Internal nodes are numbered from elems up; the sorted area at the top of heap_ keeps
  // every node in order of removal, the root last.
  do {
    const int n = heap_[1];
    heap_[1] = heap_[heapLen_--];
    PqDownHeap(tree, 1);
    const int m = heap_[1];
    heap_[--heapMax_] = n;
    heap_[--heapMax_] = m;
    tree[node].Fc = static_cast<uint16_t>(tree[n].Fc + tree[m].Fc);
    depth_[node] = static_cast<uint8_t>(std::max(depth_[n], depth_[m]) + 1);
    tree[n].Dl = tree[m].Dl = static_cast<uint16_t>(node);
    heap_[1] = node++;
    PqDownHeap(tree, 1);
  } while (heapLen_ >= 2);
  heap_[--heapMax_] = heap_[1];

  GenBitLen(desc);
  GenCodes(tree, maxCode);
}

// Code lengths from the tree (parents' lengths overwrite the parent links as the walk goes
// from the root down), limited to the descriptor's maximum: clipped leaves are paid for by
// moving a shallower leaf down, then lengths are dealt out again from the longest.
void TDeflater::GenBitLen(TTreeDesc& desc) {
  TCtData* tree = desc.DynTree;
  const TFixedCode* stree = desc.StaticTree;
  const int maxCode = desc.MaxCode;
  const unsigned maxLength = desc.MaxLength;
  int overflow = 0;

  blCount_.fill(0);
  tree[heap_[heapMax_]].Dl = 0;  // the root
  int h;
  for (h = heapMax_ + 1; h < static_cast<int>(kHeapSize); ++h) {
    const int n = heap_[h];
    unsigned bits = tree[tree[n].Dl].Dl + 1u;
    if (bits > maxLength) {
      bits = maxLength;
      ++overflow;
    }
    tree[n].Dl = static_cast<uint16_t>(bits);
    if (n > maxCode) continue;  // not a leaf
    ++blCount_[bits];
    unsigned xbits = 0;
    if (n >= static_cast<int>(desc.ExtraBase)) xbits = desc.ExtraBits[n - desc.ExtraBase];
    const uint64_t f = tree[n].Fc;
    optLen_ += f * (bits + xbits);
    if (stree) staticLen_ += f * (stree[n].Len + xbits);
  }
  if (overflow == 0) return;

  do {
    unsigned bits = maxLength - 1;
    while (blCount_[bits] == 0) --bits;
    --blCount_[bits];
    blCount_[bits + 1] += 2;
    --blCount_[maxLength];
    overflow -= 2;
  } while (overflow > 0);

  for (unsigned bits = maxLength; bits != 0; --bits) {
    unsigned n = blCount_[bits];
    while (n != 0) {
      const int m = heap_[--h];
      if (m > maxCode) continue;
      if (tree[m].Dl != bits) {
        optLen_ += static_cast<uint64_t>((static_cast<int64_t>(bits) - tree[m].Dl) * tree[m].Fc);
        tree[m].Dl = static_cast<uint16_t>(bits);
      }
      --n;
    }
  }
}

void TDeflater::GenCodes(TCtData* tree, int maxCode) {
  auto next = FirstCodes(blCount_);
  for (int n = 0; n <= maxCode; ++n) {
    const unsigned len = tree[n].Dl;
    if (len == 0) continue;
    tree[n].Fc = ReverseBits(next[len]++, len);
  }
}

// Counts the code-length symbols (with runs) that sending this tree will take.
void TDeflater::ScanTree(TCtData* tree, int maxCode) {
  int prevLen = -1;
  int nextLen = tree[0].Dl;
  int count = 0;
  int maxCount = 7, minCount = 4;
  if (nextLen == 0) maxCount = 138, minCount = 3;
  tree[maxCode + 1].Dl = 0xFFFF;  // guard: equals no length
  for (int n = 0; n <= maxCode; ++n) {
    const int curLen = nextLen;
    nextLen = tree[n + 1].Dl;
    if (++count < maxCount && curLen == nextLen) continue;
    if (count < minCount) {
      blTree_[curLen].Fc = static_cast<uint16_t>(blTree_[curLen].Fc + count);
    } else if (curLen != 0) {
      if (curLen != prevLen) ++blTree_[curLen].Fc;
      ++blTree_[kRepeatPrevious].Fc;
    } else if (count <= 10) {
      ++blTree_[kRepeatZeroShort].Fc;
    } else {
      ++blTree_[kRepeatZeroLong].Fc;
    }
    count = 0;
    prevLen = curLen;
    if (nextLen == 0) maxCount = 138, minCount = 3;
    else if (curLen == nextLen) maxCount = 6, minCount = 3;
    else maxCount = 7, minCount = 4;
  }
}

// Sends a tree's code lengths with the same runs ScanTree counted (its guard still set).
void TDeflater::SendTree(const TCtData* tree, int maxCode) {
  auto sendCode = [&](int c) {
    PutBits(blTree_[c].Fc, blTree_[c].Dl);
    DrainBits();
  };
  int prevLen = -1;
  int nextLen = tree[0].Dl;
  int count = 0;
  int maxCount = 7, minCount = 4;
  if (nextLen == 0) maxCount = 138, minCount = 3;
  for (int n = 0; n <= maxCode; ++n) {
    const int curLen = nextLen;
    nextLen = tree[n + 1].Dl;
    if (++count < maxCount && curLen == nextLen) continue;
    if (count < minCount) {
      do sendCode(curLen);
      while (--count != 0);
    } else if (curLen != 0) {
      if (curLen != prevLen) {
        sendCode(curLen);
        --count;
      }
      sendCode(kRepeatPrevious);
      PutBits(static_cast<uint32_t>(count - 3), 2);
    } else if (count <= 10) {
      sendCode(kRepeatZeroShort);
      PutBits(static_cast<uint32_t>(count - 3), 3);
    } else {
      sendCode(kRepeatZeroLong);
      PutBits(static_cast<uint32_t>(count - 11), 7);
    }
    DrainBits();
    count = 0;
    prevLen = curLen;
    if (nextLen == 0) maxCount = 138, minCount = 3;
    else if (curLen == nextLen) maxCount = 6, minCount = 3;
    else maxCount = 7, minCount = 4;
  }
}

// Builds the code-length tree; returns the index in the transmission order of the last
// code-length code to send (at least 3, so at least 4 are sent).
int TDeflater::BuildBLTree() {
  ScanTree(dynLTree_, lDesc_.MaxCode);
  ScanTree(dynDTree_, dDesc_.MaxCode);
  BuildTree(blDesc_);
  int maxBLIndex;
  for (maxBLIndex = kBLCodes - 1; maxBLIndex >= 3; --maxBLIndex)
    if (blTree_[kPrecodeOrder[maxBLIndex]].Dl != 0) break;
  optLen_ += 3u * static_cast<unsigned>(maxBLIndex + 1) + 5 + 5 + 4;
  return maxBLIndex;
}

void TDeflater::SendAllTrees(int lcodes, int dcodes, int blcodes) {
  PutBits(static_cast<uint32_t>(lcodes - static_cast<int>(kMinLitLenCodes)), 5);
  PutBits(static_cast<uint32_t>(dcodes - static_cast<int>(kMinDistCodes)), 5);
  PutBits(static_cast<uint32_t>(blcodes - static_cast<int>(kMinPrecodeCodes)), 4);
  DrainBits();
  for (int rank = 0; rank < blcodes; ++rank) {
    PutBits(blTree_[kPrecodeOrder[rank]].Dl, 3);
    DrainBits();
  }
  SendTree(dynLTree_, lcodes - 1);
  SendTree(dynDTree_, dcodes - 1);
}

// Sends the block's items with the given trees, then end-of-block. Each length value and
// each distance code is turned into one (bits, count) pair, code and extra bits together.
template <class LTree, class DTree>
void TDeflater::CompressBlock(const LTree& ltree, const DTree& dtree) {
  auto code = [](const auto& node) -> unsigned {
    if constexpr (std::is_same_v<std::decay_t<decltype(node)>, TCtData>) return node.Fc;
    else return node.Code;
  };
  auto len = [](const auto& node) -> unsigned {
    if constexpr (std::is_same_v<std::decay_t<decltype(node)>, TCtData>) return node.Dl;
    else return node.Len;
  };
  struct TPair {
    uint32_t Bits;
    uint32_t Count;
  };
  TPair lit[kLiterals + 1];
  TPair length[256];
  TPair dist[kDCodes];
  for (unsigned c = 0; c <= kLiterals; ++c) lit[c] = {code(ltree[c]), len(ltree[c])};
  for (unsigned lc = 0; lc < 256; ++lc) {
    const unsigned lcode = kLengthCode[lc];
    const auto& node = ltree[lcode + kFirstLengthSymbol];
    const unsigned l = len(node);
    if (l > kMaxCodeLength) {  // unused symbol (the run guard): never sent
      length[lc] = {0, 0};
      continue;
    }
    const unsigned extra = lc - (kLengthBase[lcode] - kMinMatch);
    length[lc] = {code(node) | (extra << l), l + kLengthExtra[lcode]};
  }
  for (unsigned d = 0; d < kDCodes; ++d) {
    const unsigned l = len(dtree[d]);
    dist[d] = {code(dtree[d]), l > kMaxCodeLength ? 0 : l};
  }

  const auto& b = *buf_;
  const uint8_t* const litBuf = b.lit;
  const uint16_t* const distBuf = b.dist;
  const uint8_t* const flagBuf = b.flags;
  const unsigned lastLit = lastLit_;
  uint64_t bitBuf = bitBuf_;
  unsigned bitCount = bitCount_;
  size_t outCount = outCount_;
  uint8_t* const out = out_;
  auto put = [&](uint32_t bits, unsigned n) {
    bitBuf |= static_cast<uint64_t>(bits) << bitCount;
    bitCount += n;
  };
  // At most 55 bits are pending after an item; eight bytes are stored and the whole ones kept.
  auto drain = [&] {
    Store64LE(out + outCount, bitBuf);
    const unsigned bytes = bitCount >> 3;
    outCount += bytes;
    bitBuf >>= bytes << 3;
    bitCount &= 7;
    if (outCount >= kDeflateOutBufSize) {
      outCount_ = outCount;
      WriteFullBuffer();
      outCount = outCount_;
    }
  };

  unsigned lx = 0, dx = 0, fx = 0, flag = 0;
  while (lx < lastLit) {
    if ((lx & 7) == 0) flag = flagBuf[fx++];
    const unsigned lc = litBuf[lx++];
    if ((flag & 1) == 0) {
      put(lit[lc].Bits, lit[lc].Count);
    } else {
      put(length[lc].Bits, length[lc].Count);
      const unsigned d = distBuf[dx++];
      const unsigned dcode = DistCode(d);
      const unsigned dl = dist[dcode].Count;
      put(dist[dcode].Bits | ((d - (kDistBase[dcode] - 1u)) << dl), dl + kDistExtra[dcode]);
    }
    drain();
    flag >>= 1;
  }
  put(lit[kEndOfBlock].Bits, lit[kEndOfBlock].Count);
  drain();
  bitBuf_ = bitBuf;
  bitCount_ = bitCount;
  outCount_ = outCount;
}

// --- bit writer ---

void TDeflater::DrainBits() {
  Store64LE(out_ + outCount_, bitBuf_);
  const unsigned bytes = bitCount_ >> 3;
  outCount_ += bytes;
  bitBuf_ >>= bytes << 3;
  bitCount_ &= 7;
  if (outCount_ >= kDeflateOutBufSize) WriteFullBuffer();
}

// Completes the last byte with zero bits and writes the output buffer out.
void TDeflater::AlignBits() {
  DrainBits();
  if (bitCount_ > 0) PutByte(static_cast<uint8_t>(bitBuf_));
  bitBuf_ = 0;
  bitCount_ = 0;
  WriteOutBuffer();
}

void TDeflater::PutByte(uint8_t v) {
  out_[outCount_++] = v;
  if (outCount_ >= kDeflateOutBufSize) WriteFullBuffer();
}

// Hands out the first 1024 bytes once the buffer is full; wide stores may have run up to
// 7 bytes further, which move to the front.
void TDeflater::WriteFullBuffer() {
  (*write_)(out_, kDeflateOutBufSize);
  outCount_ -= kDeflateOutBufSize;
  std::memmove(out_, out_ + kDeflateOutBufSize, outCount_);
}

// Writes out whatever the output buffer holds.
void TDeflater::WriteOutBuffer() {
  if (outCount_ >= kDeflateOutBufSize) WriteFullBuffer();
  if (outCount_ != 0) (*write_)(out_, outCount_);
  outCount_ = 0;
}

void TDeflater::WriteRaw(const uint8_t* p, size_t n) {
  if (n != 0) (*write_)(p, n);
}

}  // namespace kolvane
