// The sliding window of explode and unreduce: the first `Size` bytes of the work window,
// written round and handed to the output each time it fills.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "codec/decode_io.h"

namespace kolvane {

template <size_t Size>
class TSlideWindow {
  static_assert((Size & (Size - 1)) == 0 && Size <= kWindowAlloc);
  static constexpr size_t kMask = Size - 1;

 public:
  explicit TSlideWindow(TDecodeIO& io) : io_(io), w_(io.Window) {}
  void Put(uint8_t c) {
    w_[pos_++] = c;
    if (pos_ == Size) Flush();
  }
  // Copies n bytes from `distance` (1 to Size) back; the window wraps.
  void Copy(size_t distance, size_t n) {
    size_t src = (pos_ - distance) & kMask;
    while (n > 0) {
      // A run that neither wraps nor overlaps its own output moves at once.
      size_t run = std::min(n, Size - std::max(src, pos_));
      if (distance >= run) {
        std::memmove(w_ + pos_, w_ + src, run);
        pos_ += run;
        src += run;
      } else {
        for (size_t i = 0; i < run; ++i) w_[pos_++] = w_[src++];
      }
      src &= kMask;
      n -= run;
      if (pos_ == Size) Flush();
    }
  }
  void Flush() {
    io_.Put(w_, pos_);
    pos_ = 0;
  }

 private:
  TDecodeIO& io_;
  uint8_t* w_;
  size_t pos_ = 0;
};

}  // namespace kolvane
