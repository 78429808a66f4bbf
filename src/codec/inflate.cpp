#include "codec/inflate.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>

#include "codec/deflate_tables.h"
#include "codec/huft.h"
#include "platform/scope_guard.h"

// Inflate keeps its own table form for speed: one 32-bit word per entry in fixed arrays of
// the decoder (no allocation per entry), two levels, a 64-bit bit buffer refilled eight bytes
// at a time while the input piece has them. Results are those of the multi-level tables of
// huft.h: the same codes accepted, the same error codes, the same output.
//
// Choices where the format leaves the decoder free:
// - Input used up before the last block ends: the bit reader feeds zero bytes, counting
//   them; a valid stream never needs more than the bit buffer's worth of them, so needing a
//   ninth ends the entry with code 1, and a stream whose last block ends inside the fed
//   zeros also gets code 1 (a truncated entry never passes as complete).
// - A distance reaching before the entry's first byte copies zeros for those bytes: nothing
//   of an earlier entry leaks into this one, and the window is never read outside.

namespace kolvane {

namespace {

using namespace deflate;

// Entry: bits 0-7 bits to drop at this level, a length or distance code's extra bits
// included, so one shift takes both; 8-11 the code's own bits at this level, where its extra
// bits start (or a link's index bits); 12-15 kind flags; 16-31 value (literal, base,
// precode symbol, or sub-table offset). The symbol lists below hold the extra bits in
// bits 8-11 until the table builder folds them in.
constexpr uint32_t kLiteral = 0x8000;
constexpr uint32_t kLink = 0x4000;
constexpr uint32_t kEndBlock = 0x2000;
constexpr uint32_t kInvalid = 0x1000;

constexpr uint32_t Entry(unsigned value, uint32_t kind, unsigned extra) {
  return (static_cast<uint32_t>(value) << 16) | kind | (extra << 8);
}
// Never above 15 + 13, so the mask also keeps a shift count in range for free.
constexpr unsigned EntryBits(uint32_t e) { return e & 0x3f; }
constexpr unsigned EntryExtra(uint32_t e) { return (e >> 8) & 0xf; }
constexpr unsigned EntryValue(uint32_t e) { return e >> 16; }
// The table entry of a symbol whose code takes `len` bits at this level.
constexpr uint32_t TableEntry(uint32_t sym, unsigned len) {
  return (sym & ~uint32_t{0xfff}) | (len << 8) | (len + EntryExtra(sym));
}

// What each symbol decodes to, before the bit count is added.
constexpr std::array<uint32_t, kNumLitLenSymbols> kLitLenSymbols = [] {
  std::array<uint32_t, kNumLitLenSymbols> a{};
  for (unsigned s = 0; s < kNumLitLenSymbols; ++s) {
    if (s < kEndOfBlock) a[s] = Entry(s, kLiteral, 0);
    else if (s == kEndOfBlock) a[s] = Entry(0, kEndBlock, 0);
    else if (s - kFirstLengthSymbol < kNumLengthCodes)
      a[s] = Entry(kLengthBase[s - kFirstLengthSymbol], 0, kLengthExtra[s - kFirstLengthSymbol]);
    else a[s] = Entry(0, kInvalid, 0);  // 286 and 287
  }
  return a;
}();
constexpr std::array<uint32_t, kNumDistSymbols> kDistSymbols = [] {
  std::array<uint32_t, kNumDistSymbols> a{};
  for (unsigned s = 0; s < kNumDistSymbols; ++s) a[s] = Entry(kDistBase[s], 0, kDistExtra[s]);
  return a;
}();
constexpr std::array<uint32_t, kNumPrecodeSymbols> kPrecodeSymbols = [] {
  std::array<uint32_t, kNumPrecodeSymbols> a{};
  for (unsigned s = 0; s < kNumPrecodeSymbols; ++s) a[s] = Entry(s, 0, 0);
  return a;
}();

constexpr unsigned kLitLenRootBits = 11;
constexpr unsigned kDistRootBits = 8;
constexpr unsigned kPrecodeRootBits = kMaxPrecodeLength;
// Largest two-level tables for these root sizes, codes up to 15 bits (the counts zlib's
// `enough` tool gives for 288 and 32 symbols); the builder checks them anyway.
constexpr unsigned kLitLenTableSize = 2342;
constexpr unsigned kDistTableSize = 402;
constexpr unsigned kPrecodeTableSize = 1u << kPrecodeRootBits;

constexpr unsigned kWin = deflate::kWindowSize;
static_assert(kWin == ::kolvane::kWindowSize);
static_assert(kWin <= kWindowAlloc);

// Zero bytes the bit reader may feed past the end of the input before the entry fails.
constexpr unsigned kMaxPhantomBytes = 8;

// Output goes into a private buffer of several window sizes: history never wraps inside a
// match, and a match may be copied in whole words that run a little past its end, because
// everything past the write position is scratch. Output is handed on in window-sized
// pieces, as a circular window would write it out, and the last window's worth is moved
// back to the start when the buffer is used up.
constexpr size_t kOutSlots = 8;
constexpr size_t kOutSlack = 320;  // a longest match and the 31 bytes its copy may run past
constexpr size_t kOutBufBytes = kOutSlots * kWin + kOutSlack;

// One buffer kept per thread for the next entry, so many small entries cost no allocation;
// a nested decode (a handler that inflates while an entry is written out) gets its own.
class TOutputBuffer {
 public:
  TOutputBuffer() : p_(spare_ ? std::move(spare_) : std::make_unique<uint8_t[]>(kOutBufBytes)) {}
  ~TOutputBuffer() {
    if (!spare_) spare_ = std::move(p_);
  }
  TOutputBuffer(const TOutputBuffer&) = delete;
  TOutputBuffer& operator=(const TOutputBuffer&) = delete;
  uint8_t* get() const { return p_.get(); }

 private:
  static thread_local std::unique_ptr<uint8_t[]> spare_;
  std::unique_ptr<uint8_t[]> p_;
};
thread_local std::unique_ptr<uint8_t[]> TOutputBuffer::spare_;

inline uint64_t LoadLE64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  return v;
}

inline void Copy8(uint8_t* dst, const uint8_t* src) {
  uint64_t w;
  std::memcpy(&w, src, 8);
  std::memcpy(dst, &w, 8);
}

inline void Copy16(uint8_t* dst, const uint8_t* src) {
  uint8_t w[16];
  std::memcpy(w, src, 16);
  std::memcpy(dst, w, 16);
}

// FastRounds stopped because the input piece or the output room ran short.
constexpr int kRoundsPaused = -1;

class TInflater {
 public:
  explicit TInflater(TDecodeIO& io) : io_(io), buf_(owned_.get()), out_(buf_), flush_(buf_), sent_(buf_),
        lend_(io.OutCount == 0) {}
  int Run();
  TInflateReason Reason() const { return reason_; }

 private:
  int StoredBlock();
  int FixedBlock();
  int DynamicBlock();
  int DecodeCodes();
  [[gnu::noinline]] int FastRounds(uint32_t& entry);
  int BuildTable(uint32_t* table, unsigned capacity, const uint8_t* lengths, unsigned n,
                 const uint32_t* symbols, unsigned maxRoot, unsigned& rootBits);
  // Records why the stream was refused and returns its code.
  int Fail(int code, TInflateReason reason) {
    reason_ = reason;
    return code;
  }
  int TableFailed(int huft, TInflateReason incomplete);

  bool SlowRefill();
  // Makes at least n (<= 56) bits available; false when the input is used up for good.
  bool Need(unsigned n) {
    if (bitsleft_ >= n) return true;
    if (io_.InEnd - io_.InPtr >= 8) {
      bitbuf_ |= LoadLE64(io_.InPtr) << bitsleft_;
      io_.InPtr += (63 - bitsleft_) >> 3;
      bitsleft_ |= 56;
      return true;
    }
    return SlowRefill();
  }
  unsigned Bits(unsigned n) const { return static_cast<unsigned>(bitbuf_ & ((uint64_t{1} << n) - 1)); }
  void Drop(unsigned n) {
    bitbuf_ >>= n;
    bitsleft_ -= n;
  }
  // True when fed zero bytes have been taken as data.
  bool UsedPhantom() const { return phantom_ * 8 > bitsleft_; }

  // Hands on every whole window of output and makes room: afterwards fewer than kWin bytes
  // wait to be released and at least kWin + kOutSlack bytes are free past out_.
  void MakeRoom() {
    if (static_cast<size_t>(out_ - flush_) >= kWin) {
      flush_ += static_cast<size_t>(out_ - flush_) / kWin * kWin;
      HandOn(false);
    }
    if (flush_ >= buf_ + (kOutSlots - 1) * kWin) {
      // Kept: a window of history, which also covers what waits to be sent (under a piece).
      const size_t shift = static_cast<size_t>(flush_ - buf_) - kWin;
      std::memmove(buf_, buf_ + shift, static_cast<size_t>(out_ - buf_) - shift);
      flush_ -= shift;
      sent_ -= shift;
      out_ -= shift;
    }
  }
  // Sends what has been released, [sent_, flush_), on to the driver in the pieces of
  // kOutBufSize bytes it would get through its own buffer: each whole piece is lent
  // straight from this buffer, the rest waits here, unless `last`. A driver whose buffer
  // already held bytes gets copies.
  void HandOn(bool last) {
    if (!lend_) {
      io_.Put(sent_, static_cast<size_t>(flush_ - sent_));
      sent_ = flush_;
      if (last) io_.WriteOut();
      return;
    }
    while (static_cast<size_t>(flush_ - sent_) >= kOutBufSize) {
      WriteOutFrom(sent_, kOutBufSize);
      sent_ += kOutBufSize;
    }
    if (last) {
      WriteOutFrom(sent_, static_cast<size_t>(flush_ - sent_));
      sent_ = flush_;
    }
  }
  void WriteOutFrom(uint8_t* p, size_t n) {
    const auto restore = TemporarilySet(io_.OutBuf, p);
    io_.OutCount = n;
    io_.WriteOut();
  }

  TDecodeIO& io_;
  TOutputBuffer owned_;
  uint64_t bitbuf_ = 0;     // bits above bitsleft_ may hold a partly taken input byte
  unsigned bitsleft_ = 0;   // always below 64
  unsigned phantom_ = 0;    // zero bytes fed after the input ended
  uint8_t* const buf_;      // the entry's first byte, or once moved, a window of history
  uint8_t* out_;            // next output byte
  uint8_t* flush_;          // first byte not yet released (whole windows are)
  uint8_t* sent_;           // first released byte not yet sent to the driver
  const bool lend_;         // the driver's buffer was empty: pieces are lent from here
  TInflateReason reason_ = irNone;

  unsigned litRoot_ = 0, distRoot_ = 0;
  uint32_t lit_[kLitLenTableSize];
  uint32_t dist_[kDistTableSize];
  uint32_t pre_[kPrecodeTableSize];
  uint8_t lengths_[kMaxLitLenCodes + kMaxDistCodes];
};

bool TInflater::SlowRefill() {
  while (bitsleft_ < 56) {
    uint8_t b = 0;
    if (!io_.NextByte(b) && ++phantom_ > kMaxPhantomBytes) return false;
    bitbuf_ |= uint64_t{b} << bitsleft_;
    bitsleft_ += 8;
  }
  return true;
}

int TInflater::TableFailed(int huft, TInflateReason incomplete) {
  if (huft == kHuftOverSubscribed) return Fail(huft, irOverSubscribed);
  if (huft == kHuftOutOfMemory) return Fail(huft, irOutOfMemory);
  return Fail(huft, incomplete);
}

int TInflater::Run() {
  for (;;) {
    if (!Need(3)) return Fail(kInflateBadData, irTruncated);
    const bool last = Bits(1);
    const unsigned type = (static_cast<unsigned>(bitbuf_) >> 1) & 3;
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
  flush_ = out_;
  HandOn(true);
  return kInflateOK;
}

int TInflater::StoredBlock() {
  Drop(bitsleft_ & 7);
  if (!Need(32)) return Fail(kInflateBadData, irTruncated);
  unsigned len = Bits(16);
  const unsigned nlen = (static_cast<unsigned>(bitbuf_) >> 16) & 0xffff;
  if (phantom_ * 8 > bitsleft_ - 32) return Fail(kInflateBadData, irTruncated);  // header cut off
  if (nlen != (~len & 0xffff)) return Fail(kInflateBadData, irStoredLength);
  Drop(32);
  if (UsedPhantom()) return Fail(kInflateBadData, irTruncated);
  // Whole bytes still in the bit buffer come first; the zeros fed at the end are its top ones.
  for (; len > 0 && bitsleft_ > 0; --len) {
    if (phantom_ * 8 >= bitsleft_) return Fail(kInflateBadData, irTruncated);
    MakeRoom();
    *out_++ = static_cast<uint8_t>(bitbuf_);
    Drop(8);
  }
  if (bitsleft_ == 0) bitbuf_ = 0;  // forget bits of bytes now taken from the piece directly
  while (len > 0) {
    if (io_.InPtr == io_.InEnd && !io_.Refill()) return Fail(kInflateBadData, irTruncated);
    MakeRoom();
    const size_t room = kWin - static_cast<size_t>(out_ - flush_);
    size_t n = std::min<size_t>({len, static_cast<size_t>(io_.InEnd - io_.InPtr), room});
    std::memcpy(out_, io_.InPtr, n);
    io_.InPtr += n;
    out_ += n;
    len -= static_cast<unsigned>(n);
  }
  return kInflateOK;
}

// Canonical codes (RFC 1951, 3.2.2) into a first-level table of up to maxRoot bits and
// sub-tables behind it; same acceptance rules and results as BuildHuft. An empty set gives
// a table of invalid entries, so any code read with it is a data error.
int TInflater::BuildTable(uint32_t* table, unsigned capacity, const uint8_t* lengths, unsigned n,
                          const uint32_t* symbols, unsigned maxRoot, unsigned& rootBits) {
  unsigned count[kMaxCodeLength + 1] = {};
  for (unsigned s = 0; s < n; ++s) ++count[lengths[s]];
  // The first level always has its full size, so the decoder masks with a constant.
  const unsigned root = maxRoot;
  rootBits = root;
  const unsigned rootSize = 1u << root;
  if (count[0] == n) {
    for (unsigned i = 0; i < rootSize; ++i) table[i] = Entry(0, kInvalid, 0);
    return kHuftComplete;
  }
  unsigned maxLen = kMaxCodeLength;
  while (count[maxLen] == 0) --maxLen;
  int left = 1;
  for (unsigned len = 1; len <= maxLen; ++len) {
    left = (left << 1) - static_cast<int>(count[len]);
    if (left < 0) return kHuftOverSubscribed;
  }
  const int result = left > 0 && maxLen != 1 ? kHuftIncomplete : kHuftComplete;
  const bool full = left == 0;  // a single 1-bit code counts as complete but fills half
  if (TableAllocationFails()) {
    ShowInflateOutOfMemory(io_.UI);
    return kHuftOutOfMemory;
  }

  unsigned offset[kMaxCodeLength + 2] = {};
  for (unsigned len = 1; len <= kMaxCodeLength; ++len) offset[len + 1] = offset[len] + count[len];
  uint16_t sorted[kNumLitLenSymbols];
  for (unsigned s = 0; s < n; ++s)
    if (lengths[s]) sorted[offset[lengths[s]]++] = static_cast<uint16_t>(s);

  if (!full)
    for (unsigned i = 0; i < rootSize; ++i) table[i] = Entry(0, kInvalid, 0);

  unsigned next = rootSize;  // where the next sub-table goes
  unsigned code = 0, k = 0;
  unsigned subPrefix = ~0u, subStart = 0, subBits = 0;
  for (unsigned len = 1; len <= maxLen; ++len, code <<= 1) {
    for (unsigned c = 0; c < count[len]; ++c, ++k, ++code) {
      unsigned rev = 0;
      for (unsigned b = 0; b < len; ++b) rev |= ((code >> b) & 1u) << (len - 1 - b);
      const uint32_t sym = symbols[sorted[k]];
      if (len <= root) {
        for (unsigned slot = rev; slot < rootSize; slot += 1u << len) table[slot] = TableEntry(sym, len);
      } else {
        const unsigned prefix = rev & (rootSize - 1);
        if (prefix != subPrefix) {
          // Size the sub-table to hold every code still to come under this prefix.
          subBits = len - root;
          int room = 1 << subBits;
          while (subBits + root < maxLen) {
            room -= static_cast<int>(count[subBits + root]) -
                    (subBits + root == len ? static_cast<int>(c) : 0);
            if (room <= 0) break;
            ++subBits;
            room <<= 1;
          }
          if (next + (1u << subBits) > capacity) return kHuftOverSubscribed;  // cannot happen
          subStart = next;
          next += 1u << subBits;
          subPrefix = prefix;
          if (!full)
            for (unsigned i = subStart; i < next; ++i) table[i] = Entry(0, kInvalid, 0);
          table[prefix] = Entry(subStart, kLink, subBits) | root;
        }
        const unsigned subLen = len - root;
        for (unsigned slot = rev >> root; slot < (1u << subBits); slot += 1u << subLen)
          table[subStart + slot] = TableEntry(sym, subLen);
      }
    }
  }
  return result;
}

int TInflater::FixedBlock() {
  int r = BuildTable(lit_, kLitLenTableSize, kFixedLitLenLengths.data(), kNumLitLenSymbols,
                     kLitLenSymbols.data(), kLitLenRootBits, litRoot_);
  if (r != kHuftComplete) return TableFailed(r, irIncompleteCode);
  r = BuildTable(dist_, kDistTableSize, kFixedDistLengths.data(), kNumDistSymbols,
                 kDistSymbols.data(), kDistRootBits, distRoot_);
  if (r > kHuftIncomplete) return TableFailed(r, irIncompleteCode);
  return DecodeCodes();
}

int TInflater::DynamicBlock() {
  if (!Need(14)) return Fail(kInflateBadData, irTruncated);
  const unsigned hlit = kMinLitLenCodes + Bits(5);
  Drop(5);
  const unsigned hdist = kMinDistCodes + Bits(5);
  Drop(5);
  const unsigned hclen = kMinPrecodeCodes + Bits(4);
  Drop(4);
  if (hlit > kMaxLitLenCodes || hdist > kMaxDistCodes) return Fail(kInflateBadData, irTooManyCodes);

  uint8_t preLengths[kNumPrecodeSymbols] = {};
  for (unsigned i = 0; i < hclen; ++i) {
    if (!Need(3)) return Fail(kInflateBadData, irTruncated);
    preLengths[kPrecodeOrder[i]] = static_cast<uint8_t>(Bits(3));
    Drop(3);
  }
  unsigned preRoot = 0;
  int r = BuildTable(pre_, kPrecodeTableSize, preLengths, kNumPrecodeSymbols,
                     kPrecodeSymbols.data(), kPrecodeRootBits, preRoot);
  if (r != kHuftComplete) return TableFailed(r, irIncompleteCode);

  // A repeat of the previous length before any length repeats zeros.
  const unsigned total = hlit + hdist;
  unsigned prev = 0;
  for (unsigned i = 0; i < total;) {
    if (!Need(kMaxPrecodeLength + 7)) return Fail(kInflateBadData, irTruncated);
    const uint32_t e = pre_[Bits(preRoot)];
    if (e & kInvalid) return Fail(kInflateBadData, irIncompleteCode);
    Drop(EntryBits(e));
    const unsigned sym = EntryValue(e);
    if (sym < kRepeatPrevious) {
      lengths_[i++] = static_cast<uint8_t>(prev = sym);
      continue;
    }
    unsigned rep, value = 0;
    if (sym == kRepeatPrevious) {
      rep = 3 + Bits(2);
      Drop(2);
      value = prev;
    } else if (sym == kRepeatZeroShort) {
      rep = 3 + Bits(3);
      Drop(3);
      prev = 0;
    } else {
      rep = 11 + Bits(7);
      Drop(7);
      prev = 0;
    }
    if (i + rep > total) return Fail(kInflateBadData, irRepeatPastEnd);
    std::memset(lengths_ + i, static_cast<int>(value), rep);
    i += rep;
  }

  r = BuildTable(lit_, kLitLenTableSize, lengths_, hlit, kLitLenSymbols.data(), kLitLenRootBits,
                 litRoot_);
  if (r != kHuftComplete) return TableFailed(r, irIncompleteCode);
  r = BuildTable(dist_, kDistTableSize, lengths_ + hlit, hdist, kDistSymbols.data(), kDistRootBits,
                 distRoot_);
  if (r != kHuftComplete) return TableFailed(r, irIncompleteCode);
  return DecodeCodes();
}

// Copies a match whose source lies wholly inside this entry's output. Stores run up to 31
// bytes past the match end into scratch, and every load reads only bytes already final:
// wide words where the distance allows, a repeated byte for distance 1, and for the other
// short distances overlapping words that each add `dist` correct bytes.
inline uint8_t* CopyMatch(uint8_t* out, unsigned dist, unsigned len) {
  const uint8_t* src = out - dist;
  uint8_t* const end = out + len;
  if (dist >= 16) {
    Copy16(out, src);
    Copy16(out + 16, src + 16);
    out += 32;
    src += 32;
    while (out < end) {
      Copy16(out, src);
      out += 16;
      src += 16;
    }
  } else if (dist >= 8) {
    Copy8(out, src);
    Copy8(out + 8, src + 8);
    Copy8(out + 16, src + 16);
    out += 24;
    src += 24;
    while (out < end) {
      Copy8(out, src);
      out += 8;
      src += 8;
    }
  } else if (dist == 1) {
    const uint64_t v = *src * uint64_t{0x0101010101010101};
    do {
      std::memcpy(out, &v, 8);
      std::memcpy(out + 8, &v, 8);
      std::memcpy(out + 16, &v, 8);
      std::memcpy(out + 24, &v, 8);
      out += 32;
    } while (out < end);
  } else {
    do {
      Copy8(out, src);
      out += dist;
      src += dist;
    } while (out < end);
  }
  return end;
}

// A match reaching before the entry's first byte: those bytes read as zeros.
inline uint8_t* CopyMatchPastStart(uint8_t* out, const uint8_t* first, unsigned dist, unsigned len) {
  for (unsigned i = 0; i < len; ++i)
    out[i] = out + i - first >= static_cast<ptrdiff_t>(dist) ? out[static_cast<ptrdiff_t>(i) - dist] : 0;
  return out + len;
}

// Rounds of DecodeCodes while the input piece holds a whole refill and the output has room:
// the same rounds in the same order, with nothing in the loop that can call out, so every
// value stays in a register. At a round's start at least 56 bits are held and `e` is the
// entry the next bits select; a round ends with the one refill it makes. Returns
// kRoundsPaused with the state saved (e kept) when either condition fails, else the
// block's result.
int TInflater::FastRounds(uint32_t& entry) {
  uint64_t bitbuf = bitbuf_;
  // Only the low six bits count: whole entries are subtracted, their flags and values
  // borrowing into the bits above, which saves masking out each code's length.
  uint32_t bitsleft = bitsleft_;
  uint8_t* out = out_;
  const uint8_t* in = io_.InPtr;
  const uint8_t* const inLimit = io_.InEnd - 8;  // the caller checked 8 bytes are there
  const uint8_t* const outLimit = flush_ + kWin;
  const uint8_t* const first = buf_;
  const uint32_t* const lit = lit_;
  const uint32_t* const dst = dist_;
  constexpr uint64_t litMask = (uint64_t{1} << kLitLenRootBits) - 1;
  constexpr uint64_t distMask = (uint64_t{1} << kDistRootBits) - 1;
  uint32_t e = entry;

  auto save = [&] {
    bitbuf_ = bitbuf;
    bitsleft_ = bitsleft & 63;
    out_ = out;
    io_.InPtr = in;
    entry = e;
  };
  auto consume = [&](uint32_t ent) {
    bitbuf >>= EntryBits(ent);
    bitsleft -= ent;
  };
  auto refill = [&] {
    bitbuf |= LoadLE64(in) << (bitsleft & 63);
    in += 7 - ((bitsleft >> 3) & 7);
    bitsleft |= 56;
  };
  // A literal in e, and up to two more of the first level (at least 41 bits are left
  // after the first); ends the round with its refill. The next entry is looked up before
  // each store, which might otherwise be taken to alias the table.
  auto literals = [&] {
    consume(e);
    uint8_t v = static_cast<uint8_t>(EntryValue(e));
    e = lit[bitbuf & litMask];
    out[0] = v;
    if (e & kLiteral) {
      consume(e);
      v = static_cast<uint8_t>(EntryValue(e));
      e = lit[bitbuf & litMask];
      out[1] = v;
      if (e & kLiteral) {
        consume(e);
        v = static_cast<uint8_t>(EntryValue(e));
        e = lit[bitbuf & litMask];
        out[2] = v;
        ++out;
      }
      ++out;
    }
    ++out;
    refill();
  };

  do {
    if (e & kLiteral) {
      literals();
      continue;
    }
    if (e & (kLink | kEndBlock | kInvalid)) [[unlikely]] {
      if (e & kLink) {
        bitbuf >>= kLitLenRootBits;
        bitsleft -= kLitLenRootBits;
        e = lit[EntryValue(e) + (bitbuf & ((uint64_t{1} << EntryExtra(e)) - 1))];
        if (e & kLiteral) {
          literals();
          continue;
        }
      }
      if (e & kInvalid) {
        save();
        return Fail(kInflateBadData, irInvalidLitLen);
      }
      if (e & kEndBlock) {
        consume(e);
        save();
        return kInflateOK;
      }
    }

    const unsigned len =
        EntryValue(e) + static_cast<unsigned>((bitbuf & ((uint64_t{1} << EntryBits(e)) - 1)) >> EntryExtra(e));
    consume(e);
    uint32_t d = dst[bitbuf & distMask];
    if (d & kLink) [[unlikely]] {
      bitbuf >>= kDistRootBits;
      bitsleft -= kDistRootBits;
      d = dst[EntryValue(d) + (bitbuf & ((uint64_t{1} << EntryExtra(d)) - 1))];
    }
    if (d & kInvalid) [[unlikely]] {
      save();
      return Fail(kInflateBadData, irInvalidDistance);
    }
    const unsigned dist =
        EntryValue(d) + static_cast<unsigned>((bitbuf & ((uint64_t{1} << EntryBits(d)) - 1)) >> EntryExtra(d));
    consume(d);
    refill();
    // Looked up before the copy, so the load overlaps the copy's.
    e = lit[bitbuf & litMask];
    if (static_cast<size_t>(out - first) < dist) [[unlikely]]
      out = CopyMatchPastStart(out, first, dist, len);
    else
      out = CopyMatch(out, dist, len);
  } while (in <= inLimit && out < outLimit);
  save();
  return kRoundsPaused;
}

// One round at a time through the byte source's refill, for the last bytes of each input
// piece and the end of the input; whenever a whole refill is in the piece and the output
// has room, the fast rounds take over. MakeRoom at the top of each round leaves room for
// what one round writes, so literals and matches are stored unchecked.
int TInflater::DecodeCodes() {
  if (!Need(56)) return Fail(kInflateBadData, irTruncated);
  uint32_t e = lit_[Bits(kLitLenRootBits)];
  for (;;) {
    if (out_ >= flush_ + kWin) MakeRoom();
    if (io_.InEnd - io_.InPtr >= 8) {
      const int r = FastRounds(e);
      if (r != kRoundsPaused) return r;
      continue;
    }
    if (e & kLink) {
      Drop(kLitLenRootBits);
      e = lit_[EntryValue(e) + Bits(EntryExtra(e))];
    }
    if (e & kLiteral) {
      // Up to two more literals of the first level fit in what is left (at least 41 bits).
      Drop(EntryBits(e));
      *out_++ = static_cast<uint8_t>(EntryValue(e));
      e = lit_[Bits(kLitLenRootBits)];
      if (e & kLiteral) {
        Drop(EntryBits(e));
        *out_++ = static_cast<uint8_t>(EntryValue(e));
        e = lit_[Bits(kLitLenRootBits)];
        if (e & kLiteral) {
          Drop(EntryBits(e));
          *out_++ = static_cast<uint8_t>(EntryValue(e));
          e = lit_[Bits(kLitLenRootBits)];
        }
      }
      if (!Need(56)) return Fail(kInflateBadData, irTruncated);
      continue;
    }
    if (e & (kEndBlock | kInvalid)) {
      if (e & kInvalid) return Fail(kInflateBadData, irInvalidLitLen);
      Drop(EntryBits(e));
      return kInflateOK;
    }

    // Code and extra bits in one: the extra bits are those above the code's own.
    const unsigned len = EntryValue(e) + (Bits(EntryBits(e)) >> EntryExtra(e));
    Drop(EntryBits(e));
    uint32_t d = dist_[Bits(kDistRootBits)];
    if (d & kLink) {
      Drop(kDistRootBits);
      d = dist_[EntryValue(d) + Bits(EntryExtra(d))];
    }
    if (d & kInvalid) return Fail(kInflateBadData, irInvalidDistance);
    const unsigned dist = EntryValue(d) + (Bits(EntryBits(d)) >> EntryExtra(d));
    Drop(EntryBits(d));
    if (static_cast<size_t>(out_ - buf_) < dist)
      out_ = CopyMatchPastStart(out_, buf_, dist, len);
    else
      out_ = CopyMatch(out_, dist, len);
    if (!Need(56)) return Fail(kInflateBadData, irTruncated);
    e = lit_[Bits(kLitLenRootBits)];
  }
}

}  // namespace

const char* InflateReasonText(TInflateReason reason) {
  switch (reason) {
    case irNone: return "no error";
    case irTruncated: return "the data ends before the last block";
    case irBadBlockType: return "invalid block type";
    case irStoredLength: return "stored block length mismatch";
    case irTooManyCodes: return "too many length or distance codes";
    case irOverSubscribed: return "over-subscribed code";
    case irIncompleteCode: return "incomplete code";
    case irRepeatPastEnd: return "code length repeat past the end";
    case irInvalidLitLen: return "invalid literal/length code";
    case irInvalidDistance: return "invalid distance code";
    case irOutOfMemory: return "out of memory";
  }
  return "damaged data";
}

int Inflate(TDecodeIO& io, TInflateReason* reason) {
  TInflater inflater(io);
  const int code = inflater.Run();
  if (reason) *reason = inflater.Reason();
  return code;
}

}  // namespace kolvane
