// Unshrink on arbitrary data. Byte 0 picks the input piece size; the rest is the stream.
// Output is capped (a shrunk stream has no size of its own) and must not depend on how
// the input is cut into pieces.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "codec/decode_io.h"
#include "codec/unshrink.h"

namespace {

constexpr size_t kOutputLimit = 1 << 20;

// The output, or nothing when it reached the cap.
std::vector<uint8_t> Run(const uint8_t* data, size_t size, size_t piece, bool& capped) {
  kolvane::TMemoryDecodeIO io(data, size, piece, kOutputLimit);
  try {
    kolvane::Unshrink(io);
  } catch (const kolvane::TMemoryDecodeIO::TOutputLimit&) {
  }
  capped = io.LimitHit;
  return std::move(io.Output);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t piece = (data[0] & 0x80) ? 16000 : (data[0] & 0x7F) + 1u;
  bool capped = false, capped1 = false;
  std::vector<uint8_t> a = Run(data + 1, size - 1, piece, capped);
  if (!capped && Run(data + 1, size - 1, 1, capped1) != a) __builtin_trap();
  return 0;
}
