// Explode on arbitrary data. Byte 0: general purpose bits 1 and 2 (8K dictionary, literal
// tree), bit 3 a compressed size above 200000 (8 distance lookup bits), bits 4-7 the input
// piece size; bytes 1-3: the uncompressed size; then the stream. Output never passes the
// size and does not depend on how the input is cut into pieces.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "codec/decode_io.h"
#include "codec/explode.h"

namespace {

constexpr size_t kOutputLimit = 1 << 20;

struct TResult {
  std::vector<uint8_t> Output;
  int Code = -1;
  bool Capped = false;
  bool operator==(const TResult&) const = default;
};

TResult Run(const uint8_t* data, size_t size, size_t piece, uint16_t flags, int64_t compressed,
            int64_t uncompressed) {
  kolvane::TMemoryDecodeIO io(data, size, piece, kOutputLimit);
  io.UncompressedSize = uncompressed;
  io.CompressedSize = compressed;
  io.GeneralPurposeBitFlag = flags;
  TResult r;
  try {
    r.Code = kolvane::Explode(io);
  } catch (const kolvane::TMemoryDecodeIO::TOutputLimit&) {
  }
  r.Capped = io.LimitHit;
  r.Output = std::move(io.Output);
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const uint16_t flags = data[0] & 0x06;
  const int64_t compressed = (data[0] & 0x08) ? 300000 : static_cast<int64_t>(size - 4);
  const size_t piece = (data[0] >> 4) == 15 ? 16000 : (data[0] >> 4) + 1u;
  const int64_t uncompressed = data[1] | (data[2] << 8) | (data[3] << 16);
  TResult a = Run(data + 4, size - 4, piece, flags, compressed, uncompressed);
  if (static_cast<int64_t>(a.Output.size()) > uncompressed) __builtin_trap();
  if (a.Capped) return 0;
  if (a.Code < kolvane::kExplodeOk || a.Code > kolvane::kExplodeDataEnded) __builtin_trap();
  if (!(Run(data + 4, size - 4, 1, flags, compressed, uncompressed) == a)) __builtin_trap();
  return 0;
}
