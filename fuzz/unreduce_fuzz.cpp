// Unreduce on arbitrary data. Byte 0: factor (low 2 bits + 1) and input piece size (the
// rest); bytes 1-3: the uncompressed size; then the stream. Output never passes the size
// and does not depend on how the input is cut into pieces.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "codec/decode_io.h"
#include "codec/unreduce.h"

namespace {

constexpr size_t kOutputLimit = 1 << 20;

std::vector<uint8_t> Run(const uint8_t* data, size_t size, size_t piece, int factor,
                         int64_t uncompressed, bool& capped) {
  kolvane::TMemoryDecodeIO io(data, size, piece, kOutputLimit);
  io.UncompressedSize = uncompressed;
  io.CompressedSize = static_cast<int64_t>(size);
  try {
    kolvane::Unreduce(io, factor);
  } catch (const kolvane::TMemoryDecodeIO::TOutputLimit&) {
  }
  capped = io.LimitHit;
  return std::move(io.Output);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const int factor = (data[0] & 3) + 1;
  const size_t piece = (data[0] & 0x80) ? 16000 : ((data[0] >> 2) & 0x1F) + 1u;
  const int64_t uncompressed = data[1] | (data[2] << 8) | (data[3] << 16);
  bool capped = false, capped1 = false;
  std::vector<uint8_t> a = Run(data + 4, size - 4, piece, factor, uncompressed, capped);
  if (static_cast<int64_t>(a.size()) > uncompressed) __builtin_trap();
  if (!capped && Run(data + 4, size - 4, 1, factor, uncompressed, capped1) != a) __builtin_trap();
  return 0;
}
