#include "codec/inflate.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>

#include "codec/deflate_tables.h"
#include "codec/huft.h"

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
constexpr size_t kOutSlack = 320;  // a longest match, three literals and two words' overrun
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

class TInflater {
 public:
  explicit TInflater(TDecodeIO& io) : io_(io), buf_(owned_.get()), out_(buf_), flush_(buf_) {}
  int Run();
  TInflateReason Reason() const { return reason_; }

 private:
  int StoredBlock();
  int FixedBlock();
  int DynamicBlock();
  int DecodeCodes();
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
  // wait to be handed on and at least kWin + kOutSlack bytes are free past out_.
  void MakeRoom() {
    while (static_cast<size_t>(out_ - flush_) >= kWin) {
      io_.Put(flush_, kWin);
      flush_ += kWin;
    }
    if (flush_ >= buf_ + (kOutSlots - 1) * kWin) {
      const size_t shift = static_cast<size_t>(flush_ - buf_) - kWin;
      std::memmove(buf_, buf_ + shift, static_cast<size_t>(out_ - buf_) - shift);
      flush_ -= shift;
      out_ -= shift;
    }
  }
  void CopyMatchSlow(unsigned dist, unsigned len);

  TDecodeIO& io_;
  TOutputBuffer owned_;
  uint64_t bitbuf_ = 0;     // bits above bitsleft_ may hold a partly taken input byte
  unsigned bitsleft_ = 0;   // always below 64
  unsigned phantom_ = 0;    // zero bytes fed after the input ended
  uint8_t* const buf_;      // the entry's first byte, or once moved, a window of history
  uint8_t* out_;            // next output byte
  uint8_t* flush_;          // first byte not yet handed on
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
  io_.Put(flush_, static_cast<size_t>(out_ - flush_));
  io_.WriteOut();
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

// A match reaching before the entry's first byte: those bytes read as zeros.
void TInflater::CopyMatchSlow(unsigned dist, unsigned len) {
  for (unsigned i = 0; i < len; ++i) {
    out_[i] = out_ + i - buf_ >= static_cast<ptrdiff_t>(dist) ? out_[static_cast<ptrdiff_t>(i) - dist] : 0;
  }
  out_ += len;
}

// The hot loop keeps the decoder state in locals (stores into the output may alias any
// member), saving it around the rare calls that need it. MakeRoom at the top of each round
// leaves room for what one round writes, so literals and matches are stored unchecked.
int TInflater::DecodeCodes() {
  uint64_t bitbuf = bitbuf_;
  unsigned bitsleft = bitsleft_;
  uint8_t* out = out_;
  const uint8_t* in = io_.InPtr;
  const uint8_t* inEnd = io_.InEnd;
  const uint32_t* const lit = lit_;
  const uint32_t* const dst = dist_;
  // Constant masks and no root sizes to keep: fewer values live in the loop than registers.
  constexpr uint64_t litMask = (uint64_t{1} << kLitLenRootBits) - 1;
  constexpr uint64_t distMask = (uint64_t{1} << kDistRootBits) - 1;
  const uint8_t* nextFlush = flush_ + kWin;

  auto save = [&] {
    bitbuf_ = bitbuf;
    bitsleft_ = bitsleft;
    out_ = out;
    io_.InPtr = in;
  };
  auto load = [&] {
    bitbuf = bitbuf_;
    bitsleft = bitsleft_;
    out = out_;
    in = io_.InPtr;
    inEnd = io_.InEnd;
    nextFlush = flush_ + kWin;
  };
  auto fail = [&](TInflateReason reason) {
    save();
    return Fail(kInflateBadData, reason);
  };
  auto consume = [&](unsigned n) {
    bitbuf >>= n;
    bitsleft -= n;
  };

  // Refills to at least 56 bits; only the bits above those already held change, so an
  // entry looked up before a refill stays right.
  auto refill = [&] {
    if (inEnd - in >= 8) {
      bitbuf |= LoadLE64(in) << bitsleft;
      in += (63 - bitsleft) >> 3;
      bitsleft |= 56;
      return true;
    }
    save();
    const bool ok = SlowRefill();
    load();
    return ok;
  };

  // Each round starts with at least 56 bits and the next entry already looked up: enough
  // for a length code, its extra bits, a distance code and its extra bits (15 + 5 + 15 + 13).
  if (!refill()) return fail(irTruncated);
  uint32_t e = lit[bitbuf & litMask];
  for (;;) {
    if (out >= nextFlush) {
      save();
      MakeRoom();
      load();
    }
    if (e & kLink) {
      consume(kLitLenRootBits);
      e = lit[EntryValue(e) + (bitbuf & ((uint64_t{1} << EntryExtra(e)) - 1))];
    }
    if (e & kLiteral) {
      // Up to two more literals of the first level fit in what is left (at least 41 bits).
      consume(EntryBits(e));
      *out++ = static_cast<uint8_t>(EntryValue(e));
      e = lit[bitbuf & litMask];
      if (e & kLiteral) {
        consume(EntryBits(e));
        *out++ = static_cast<uint8_t>(EntryValue(e));
        e = lit[bitbuf & litMask];
        if (e & kLiteral) {
          consume(EntryBits(e));
          *out++ = static_cast<uint8_t>(EntryValue(e));
          e = lit[bitbuf & litMask];
        }
      }
      if (!refill()) return fail(irTruncated);
      continue;
    }
    if (e & (kEndBlock | kInvalid)) {
      if (e & kInvalid) return fail(irInvalidLitLen);
      consume(EntryBits(e));
      save();
      return kInflateOK;
    }

    // Code and extra bits in one: the extra bits are those above the code's own.
    const unsigned len =
        EntryValue(e) + static_cast<unsigned>((bitbuf & ((uint64_t{1} << EntryBits(e)) - 1)) >> EntryExtra(e));
    consume(EntryBits(e));

    uint32_t d = dst[bitbuf & distMask];
    if (d & kLink) {
      consume(kDistRootBits);
      d = dst[EntryValue(d) + (bitbuf & ((uint64_t{1} << EntryExtra(d)) - 1))];
    }
    if (d & kInvalid) return fail(irInvalidDistance);
    const unsigned dist =
        EntryValue(d) + static_cast<unsigned>((bitbuf & ((uint64_t{1} << EntryBits(d)) - 1)) >> EntryExtra(d));
    consume(EntryBits(d));

    if (static_cast<size_t>(out - buf_) < dist) {
      save();
      CopyMatchSlow(dist, len);
      load();
      if (!refill()) return fail(irTruncated);
      e = lit[bitbuf & litMask];
      continue;
    }
    // The next entry is looked up before the copy, so its load overlaps the copy's.
    if (!refill()) return fail(irTruncated);
    e = lit[bitbuf & litMask];

    const uint8_t* src = out - dist;
    uint8_t* const end = out + len;
    if (dist >= 16) {
      // Two words at a time, the last pair running past the end into scratch; each load
      // reads only bytes already final because the source is at least two words behind.
      do {
        uint8_t w[16];
        std::memcpy(w, src, 16);
        std::memcpy(out, w, 16);
        out += 16;
        src += 16;
      } while (out < end);
    } else if (dist >= 8) {
      do {
        Copy8(out, src);
        out += 8;
        src += 8;
      } while (out < end);
    } else if (dist == 1) {
      const uint64_t v = *src * uint64_t{0x0101010101010101};
      do {
        std::memcpy(out, &v, 8);
        out += 8;
      } while (out < end);
    } else {
      do *out++ = *src++;
      while (out < end);
    }
    out = end;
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
