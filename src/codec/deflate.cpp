// The deflate compressor. Its decisions follow the classic zip encoder: a 64K window of two
// halves, a 15-bit rolling hash of three bytes with chains through `prev`, greedy parsing
// for levels 1-3 and lazy evaluation for 4-9, blocks that end on full item buffers (or,
// above level 2, when a 4096-item probe shows good compression), and per block the
// cheapest of stored, fixed and dynamic coding. The hot paths keep their state in locals
// (byte stores into the buffers would otherwise force every member to be reloaded),
// compare eight bytes at a time and, where chains are long, walk each chain as two
// interleaved halves; none of that changes a candidate, a match length or an output bit.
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
constexpr unsigned kTwoChainMinChain = 128;  // from level 6 up the chain walk dominates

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

// Walks the hash chain from `cur` looking for a match longer than `best` at `pos`.
// Returns the best length (unchanged when nothing longer turned up) and sets matchStart
// when it found one.
inline unsigned LongestMatch(const uint8_t* win, const uint16_t* prev, unsigned pos,
                             unsigned cur, unsigned best, unsigned chain, unsigned nice,
                             unsigned& matchStart) {
  const unsigned limit = pos > kMaxDist ? pos - kMaxDist : 0;
  const uint8_t* scan = win + pos;
  const uint16_t scanStart = Load16(scan);
  uint16_t scanEnd = Load16(scan + best - 1);
  do {
    const uint8_t* match = win + cur;
    if (Load16(match + best - 1) != scanEnd || Load16(match) != scanStart) continue;
    unsigned len = MatchLength(scan, match);
    if (len > best) {
      matchStart = cur;
      best = len;
      if (len >= nice) break;
      scanEnd = Load16(scan + best - 1);
    }
  } while ((cur = prev[cur & kWindowMask]) > limit && --chain != 0);
  return best;
}

// The same search over the same candidates in the same order, walking the chain as two
// interleaved halves: prev2 holds the candidate two steps back, so the loads of the next
// two candidates are independent and their cache misses overlap. Used where chains are
// long enough for that to pay for keeping prev2.
inline unsigned LongestMatch2(const uint8_t* win, const uint16_t* prev, const uint16_t* prev2,
                              unsigned pos, unsigned cur, unsigned best, unsigned chain,
                              unsigned nice, unsigned& matchStart) {
  const unsigned limit = pos > kMaxDist ? pos - kMaxDist : 0;
  const uint8_t* scan = win + pos;
  const uint16_t scanStart = Load16(scan);
  uint16_t scanEnd = Load16(scan + best - 1);
  // True when the search is over (a nice match).
  auto examine = [&](unsigned c) {
    const uint8_t* match = win + c;
    if (Load16(match + best - 1) != scanEnd || Load16(match) != scanStart) return false;
    const unsigned len = MatchLength(scan, match);
    if (len > best) {
      matchStart = c;
      best = len;
      if (len >= nice) return true;
      scanEnd = Load16(scan + best - 1);
    }
    return false;
  };
  unsigned x = cur, y = prev[cur & kWindowMask];
  for (;;) {
    const unsigned nx = prev2[x & kWindowMask];
    if (examine(x) || y <= limit || --chain == 0) break;
    const unsigned ny = prev2[y & kWindowMask];
    if (examine(y) || nx <= limit || --chain == 0) break;
    x = nx;
    y = ny;
  }
  return best;
}

}  // namespace

struct TDeflater::TBuffers {
  uint8_t window[kWindowBytes + 16];  // the tail is never read; it keeps wide loads in bounds
  uint16_t prev[kWindowSize];
  uint16_t prev2[kWindowSize];  // prev of prev, kept at the levels with long chains
  uint16_t head[kHashSize];
  uint8_t lit[kLitBufSize];
  uint16_t dist[kDistBufSize];
  uint8_t flags[kFlagBufSize];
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
  else if (maxChain_ >= kTwoChainMinChain) DeflateLazy<true>();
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
    const unsigned chainStart = b.head[h];
    b.prev2[s & kWindowMask] = b.prev[chainStart & kWindowMask];
    b.prev[s & kWindowMask] = static_cast<uint16_t>(chainStart);
    b.head[h] = static_cast<uint16_t>(s);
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

void TDeflater::Slide() {
  auto& b = *buf_;
  std::memcpy(b.window, b.window + kWindowSize, kWindowSize);
  matchStart_ -= kWindowSize;
  strStart_ -= kWindowSize;
  blockStart_ -= kWindowSize;
  // Positions of the lower half fall out of reach and become "none".
  for (unsigned n = 0; n < kHashSize; ++n) {
    unsigned v = b.head[n];
    b.head[n] = static_cast<uint16_t>(v >= kWindowSize ? v - kWindowSize : 0);
  }
  for (unsigned n = 0; n < kWindowSize; ++n) {
    unsigned v = b.prev[n];
    b.prev[n] = static_cast<uint16_t>(v >= kWindowSize ? v - kWindowSize : 0);
    v = b.prev2[n];
    b.prev2[n] = static_cast<uint16_t>(v >= kWindowSize ? v - kWindowSize : 0);
  }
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

// The two parsing loops share their hot state as locals; Sync* moves it to and from the
// members around the calls that need it (filling, flushing, the block-end probe).
#define KOLVANE_DEFLATE_LOCALS                                                       \
  auto& b = *buf_;                                                                   \
  uint8_t* const win = b.window;                                                     \
  uint16_t* const prev = b.prev;                                                     \
  uint16_t* const prev2 = b.prev2;                                                   \
  uint16_t* const head = b.head;                                                     \
  uint8_t* const litBuf = b.lit;                                                     \
  uint16_t* const distBuf = b.dist;                                                  \
  uint8_t* const flagBuf = b.flags;                                                  \
  TCtData* const ltree = dynLTree_;                                                  \
  TCtData* const dtree = dynDTree_;                                                  \
  const bool probe = level_ > 2;                                                     \
  unsigned pos, look, h, mstart, lastLit, lastDist, lastFlags, flags, flagBit;      \
  auto SyncIn = [&] {                                                                \
    pos = strStart_;                                                                 \
    look = lookahead_;                                                               \
    h = insHash_;                                                                    \
    mstart = matchStart_;                                                            \
    lastLit = lastLit_;                                                              \
    lastDist = lastDist_;                                                            \
    lastFlags = lastFlags_;                                                          \
    flags = flags_;                                                                  \
    flagBit = flagBit_;                                                              \
  };                                                                                 \
  auto SyncOut = [&] {                                                               \
    strStart_ = pos;                                                                 \
    lookahead_ = look;                                                               \
    insHash_ = h;                                                                    \
    matchStart_ = mstart;                                                            \
    lastLit_ = lastLit;                                                              \
    lastDist_ = lastDist;                                                            \
    lastFlags_ = lastFlags;                                                          \
    flags_ = static_cast<uint8_t>(flags);                                            \
    flagBit_ = static_cast<uint8_t>(flagBit);                                        \
  };                                                                                 \
  SyncIn();                                                                          \
  auto Insert = [&](unsigned s) -> unsigned {                                        \
    h = ((h << kHashShift) ^ win[s + 2]) & kHashMask;                                \
    unsigned chainStart = head[h];                                                   \
    if constexpr (kTwoChains) prev2[s & kWindowMask] = prev[chainStart & kWindowMask]; \
    prev[s & kWindowMask] = static_cast<uint16_t>(chainStart);                       \
    head[h] = static_cast<uint16_t>(s);                                              \
    return chainStart;                                                               \
  };                                                                                 \
  /* Ends an item; true when the block should end here. */                           \
  auto TallyEnd = [&]() -> bool {                                                    \
    flagBit <<= 1;                                                                   \
    if ((lastLit & 7) == 0) {                                                        \
      flagBuf[lastFlags++] = static_cast<uint8_t>(flags);                            \
      flags = 0;                                                                     \
      flagBit = 1;                                                                   \
    }                                                                                \
    if (probe && (lastLit & (kEstimateEvery - 1)) == 0) {                            \
      SyncOut();                                                                     \
      if (TallyEstimate(pos)) return true;                                           \
    }                                                                                \
    return lastLit == kMaxBlockItems || lastDist == kDistBufSize;                    \
  };                                                                                 \
  auto TallyLit = [&](unsigned c) -> bool {                                          \
    litBuf[lastLit++] = static_cast<uint8_t>(c);                                     \
    ++ltree[c].Fc;                                                                   \
    return TallyEnd();                                                               \
  };                                                                                 \
  auto TallyMatch = [&](unsigned dist, unsigned lc) -> bool {                        \
    litBuf[lastLit++] = static_cast<uint8_t>(lc);                                    \
    --dist;                                                                          \
    ++ltree[kLengthCode[lc] + kFirstLengthSymbol].Fc;                                \
    ++dtree[DistCode(dist)].Fc;                                                      \
    distBuf[lastDist++] = static_cast<uint16_t>(dist);                               \
    flags |= flagBit;                                                                \
    return TallyEnd();                                                               \
  };                                                                                 \
  auto Verify = [&](unsigned start, unsigned match, unsigned length) {               \
    if (std::memcmp(win + start, win + match, length) != 0)                          \
      MatchError(start, match, length);                                              \
  };                                                                                 \
  auto Flush = [&] {                                                                 \
    SyncOut();                                                                       \
    FlushBlock(false);                                                               \
    blockStart_ = strStart_;                                                         \
    SyncIn();                                                                        \
  };                                                                                 \
  auto Fill = [&] {                                                                  \
    SyncOut();                                                                       \
    FillWindow();                                                                    \
    SyncIn();                                                                        \
  }

// Levels 1-3: take each match at once; positions inside a match longer than the lazy
// limit are not hashed.
void TDeflater::DeflateFast() {
  constexpr bool kTwoChains = false;
  KOLVANE_DEFLATE_LOCALS;
  (void)prev2;
  const unsigned maxInsert = maxLazy_, nice = niceLength_, chainLimit = maxChain_;
  unsigned matchLength = 0;
  while (look != 0) {
    unsigned chainStart = Insert(pos);
    if (chainStart != 0 && pos - chainStart <= kMaxDist) {
      // The previous length is always 2 here, below every good length: no budget cut.
      matchLength = LongestMatch(win, prev, pos, chainStart, kMinMatch - 1, chainLimit, nice, mstart);
      if (matchLength > look) matchLength = look;
    }
    bool flush;
    if (matchLength >= kMinMatch) {
      Verify(pos, mstart, matchLength);
      flush = TallyMatch(pos - mstart, matchLength - kMinMatch);
      look -= matchLength;
      if (matchLength <= maxInsert) {
        --matchLength;  // the current position is already in
        do {
          ++pos;
          Insert(pos);
        } while (--matchLength != 0);
        ++pos;
      } else {
        pos += matchLength;
        matchLength = 0;
        h = win[pos];
        h = ((h << kHashShift) ^ win[pos + 1]) & kHashMask;
      }
    } else {
      flush = TallyLit(win[pos]);
      --look;
      ++pos;
    }
    if (flush) Flush();
    if (look < kMinLookahead) Fill();
  }
  SyncOut();
  FlushBlock(true);
}

// Levels 4-9: a match found at one position is emitted only if the next position does not
// offer a longer one; otherwise its first byte goes out as a literal.
template <bool kTwoChains>
void TDeflater::DeflateLazy() {
  KOLVANE_DEFLATE_LOCALS;
  const unsigned maxLazy = maxLazy_, nice = niceLength_, good = goodLength_, chainLimit = maxChain_;
  unsigned matchLength = kMinMatch - 1;
  bool matchAvailable = false;
  while (look != 0) {
    unsigned chainStart = Insert(pos);
    unsigned prevLength = matchLength;
    const unsigned prevMatch = mstart;
    matchLength = kMinMatch - 1;
    if (chainStart != 0 && prevLength < maxLazy && pos - chainStart <= kMaxDist) {
      // A good previous match leaves only a quarter of the chain budget.
      const unsigned chain = prevLength >= good ? chainLimit >> 2 : chainLimit;
      if constexpr (kTwoChains)
        matchLength = LongestMatch2(win, prev, prev2, pos, chainStart, prevLength, chain, nice, mstart);
      else
        matchLength = LongestMatch(win, prev, pos, chainStart, prevLength, chain, nice, mstart);
      if (matchLength > look) matchLength = look;
      if (matchLength == kMinMatch && pos - mstart > kTooFar) matchLength = kMinMatch - 1;
    }
    if (prevLength >= kMinMatch && matchLength <= prevLength) {
      Verify(pos - 1, prevMatch, prevLength);
      const bool flush = TallyMatch(pos - 1 - prevMatch, prevLength - kMinMatch);
      look -= prevLength - 1;
      prevLength -= 2;
      do {
        ++pos;
        Insert(pos);
      } while (--prevLength != 0);
      matchAvailable = false;
      matchLength = kMinMatch - 1;
      ++pos;
      if (flush) Flush();
    } else if (matchAvailable) {
      if (TallyLit(win[pos - 1])) Flush();
      ++pos;
      --look;
    } else {
      matchAvailable = true;
      ++pos;
      --look;
    }
    if (look < kMinLookahead) Fill();
  }
  if (matchAvailable) TallyLit(win[pos - 1]);  // at the end a block end is due anyway
  SyncOut();
  FlushBlock(true);
}

#undef KOLVANE_DEFLATE_LOCALS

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
