// The bit reader shared by unshrink and unreduce: least significant bit first, a 32-bit
// accumulator topped up to at least 25 bits at a time, and an end-of-data flag.
//
// Fill sets the flag, then clears it again as soon as one byte could be had; so after a
// read the flag says "the last fill found no data at all", which is how both decoders
// notice the end of the compressed data. A read that the data cannot complete yields
// zeros in its missing high bits and leaves the count at 0 (never negative).
#pragma once

#include <cstdint>

#include "codec/decode_io.h"

namespace kolvane {

class TOldBitReader {
 public:
  explicit TOldBitReader(TDecodeIO& io) : io_(io) {}

  // The next n bits (n <= 16), least significant first.
  unsigned Read(unsigned n) {
    if (count_ < n) Fill();
    unsigned v = bits_ & ((1u << n) - 1);
    if (count_ >= n) {
      bits_ >>= n;
      count_ -= n;
    } else {
      bits_ = 0;
      count_ = 0;
    }
    return v;
  }
  // True when the last fill found the compressed data used up.
  bool AtEnd() const { return atEnd_; }

 private:
  void Fill() {
    atEnd_ = true;
    uint8_t b;
    while (count_ < 25 && io_.NextByte(b)) {
      bits_ |= static_cast<uint32_t>(b) << count_;
      count_ += 8;
      atEnd_ = false;
    }
  }

  TDecodeIO& io_;
  uint32_t bits_ = 0;
  unsigned count_ = 0;
  bool atEnd_ = false;
};

}  // namespace kolvane
