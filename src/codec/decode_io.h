// The extraction driver's side of every decompressor: where compressed bytes come from,
// the output buffer and its write-out path, and the shared work window.
//
// Input arrives in pieces: [InPtr, InEnd) is what the driver's input buffer holds now and
// Refill() loads the next piece. A decoder may read single bytes (NextByte) or, on a hot
// path, take bytes straight from the piece; both see the same byte sequence.
// Output goes through the 16000-byte OutBuf; WriteOut() hands OutBuf[0, OutCount) on (CRC,
// file, progress, size check) and empties it; OutBuf may point into a decoder's own buffer
// for the call. WriteOut and Refill may raise (cancel,
// premature end, EBiggerThanUncompressed); decoders let those pass.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace kolvane {

class TEngineUI;

constexpr size_t kOutBufSize = 16000;    // the output buffer
constexpr size_t kWindowAlloc = 32780;   // the work window lent to every method
constexpr size_t kWindowSize = 32768;    // what inflate and explode use of it

class TDecodeIO {
 public:
  virtual ~TDecodeIO() = default;

  // --- input ---
  const uint8_t* InPtr = nullptr;
  const uint8_t* InEnd = nullptr;
  // Loads the next piece of the entry's compressed data into [InPtr, InEnd); false when
  // the entry's data is used up (the piece is then empty).
  virtual bool Refill() = 0;
  bool NextByte(uint8_t& b) {
    if (InPtr == InEnd && !Refill()) return false;
    b = *InPtr++;
    return true;
  }

  TDecodeIO() = default;
  TDecodeIO(const TDecodeIO&) = delete;
  TDecodeIO& operator=(const TDecodeIO&) = delete;

  // --- output ---
 private:
  uint8_t outStore_[kOutBufSize];

 public:
  // The driver's own kOutBufSize bytes. A decoder that keeps its output in a buffer of its
  // own may point this at up to kOutBufSize bytes of it, with OutCount set, for one WriteOut
  // call (and then puts it back), which saves copying every byte into the driver's buffer.
  uint8_t* OutBuf = outStore_;
  size_t OutCount = 0;
  // Hands OutBuf[0, OutCount) on and sets OutCount to 0.
  virtual void WriteOut() = 0;
  // Appends bytes to OutBuf, writing it out each time it fills.
  void Put(const uint8_t* p, size_t n) {
    while (n > 0) {
      size_t k = std::min(n, kOutBufSize - OutCount);
      std::memcpy(OutBuf + OutCount, p, k);
      OutCount += k;
      p += k;
      n -= k;
      if (OutCount == kOutBufSize) WriteOut();
    }
  }

  // --- the entry and the run ---
  uint8_t* Window = nullptr;       // kWindowAlloc bytes, lent for the whole run
  int64_t UncompressedSize = 0;    // reduce and implode stop on this
  int64_t CompressedSize = 0;      // implode's distance lookup bits depend on it
  uint16_t GeneralPurposeBitFlag = 0;  // implode: bit 1 8K dictionary, bit 2 literal tree
  TEngineUI* UI = nullptr;         // for the inflate out-of-memory box; null = no box
};

// A driver over memory, for tests, fuzzers and benchmarks: input handed out in pieces of
// `pieceSize` bytes, output collected in Output (up to `outputLimit` bytes, then writing
// stops with the flag LimitHit set and a TOutputLimit thrown).
class TMemoryDecodeIO : public TDecodeIO {
 public:
  struct TOutputLimit {};
  TMemoryDecodeIO(const uint8_t* data, size_t size, size_t pieceSize = 16000,
                  size_t outputLimit = SIZE_MAX)
      : data_(data), size_(size), piece_(pieceSize == 0 ? 1 : pieceSize), limit_(outputLimit),
        window_(kWindowAlloc) {
    Window = window_.data();
    InPtr = InEnd = data_;
  }
  bool Refill() override {
    size_t used = static_cast<size_t>(InEnd - data_);
    if (used >= size_) return false;
    InPtr = InEnd;
    InEnd = data_ + std::min(size_, used + piece_);
    ++Refills;
    return true;
  }
  void WriteOut() override {
    if (Output.size() + OutCount > limit_) {
      LimitHit = true;
      OutCount = 0;
      throw TOutputLimit{};
    }
    Output.insert(Output.end(), OutBuf, OutBuf + OutCount);
    ++WriteOuts;
    OutCount = 0;
  }
  std::vector<uint8_t> Output;
  bool LimitHit = false;
  size_t Refills = 0;
  size_t WriteOuts = 0;

 private:
  const uint8_t* data_;
  size_t size_;
  size_t piece_;
  size_t limit_;
  std::vector<uint8_t> window_;
};

}  // namespace kolvane
