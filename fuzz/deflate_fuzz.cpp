// Compresses arbitrary bytes and inflates them back. The first byte picks the level (1-9)
// and the input piece size, the second how many times the rest is repeated (so inputs
// cross the window's slide point and fill whole blocks). The decoded bytes must be the
// input, the returned size must be what was written, and stored output must be the input.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "codec/inflate.h"
#include "format/zip_format.h"
#include "codec/deflate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const int level = 1 + data[0] % 9;
  const size_t piece = data[0] / 9 == 0 ? 65534 : 1 + data[0] / 9 * 257;
  std::vector<uint8_t> in;
  for (unsigned r = 0; r <= data[1] && in.size() < 400000; ++r) in.insert(in.end(), data + 2, data + size);

  static kolvane::TDeflater deflater;  // reused, as the writer reuses it for every entry
  uint16_t flags = 0, method = kolvane::zipfmt::kMethodDeflated, internal = kolvane::kInternalUnknown;
  std::vector<uint8_t> out;
  size_t at = 0;
  const int64_t n = deflater.Deflate(
      flags, method, internal, level,
      [&](uint8_t* buf, size_t count) {
        size_t k = std::min({count, piece, in.size() - at});
        std::copy_n(in.data() + at, k, buf);
        at += k;
        return k;
      },
      [&](const uint8_t* p, size_t count) { out.insert(out.end(), p, p + count); });
  if (n != static_cast<int64_t>(out.size()) || at != in.size()) abort();
  if (internal > 1) abort();
  if (method == kolvane::zipfmt::kMethodStored) {
    if (out != in) abort();
    return 0;
  }
  kolvane::TMemoryDecodeIO io(out.data(), out.size(), 4096);
  if (kolvane::Inflate(io) != kolvane::kInflateOK || io.Output != in) abort();
  return 0;
}
