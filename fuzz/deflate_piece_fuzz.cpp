// Two pieces of arbitrary bytes deflated apart and joined, as a file split across threads:
// the first piece without a dictionary and without the final block, the second with the
// first's tail as dictionary and the final block. The first byte picks the level and where
// the input is cut, the second how many times the rest is repeated. The joined stream must
// inflate to the input, and a deflater that has done other pieces before must give the same
// bytes as a fresh one (the pieces' bytes may depend only on their input).
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "codec/deflate.h"
#include "codec/inflate.h"

namespace {

std::vector<uint8_t> Piece(kolvane::TDeflater& deflater, int level, const uint8_t* dict, size_t dictSize,
                           const uint8_t* data, size_t size, bool last) {
  std::vector<uint8_t> out;
  size_t at = 0;
  uint16_t internal = kolvane::kInternalUnknown;
  const int64_t n = deflater.DeflatePiece(
      internal, level, dict, dictSize, last,
      [&](uint8_t* buf, size_t count) {
        const size_t k = std::min({count, size_t{40000}, size - at});
        std::copy_n(data + at, k, buf);
        at += k;
        return k;
      },
      [&](const uint8_t* p, size_t count) { out.insert(out.end(), p, p + count); });
  if (n != static_cast<int64_t>(out.size()) || at != size || internal > 1) abort();
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const int level = 1 + data[0] % 9;
  std::vector<uint8_t> in;
  for (unsigned r = 0; r <= data[1] && in.size() < 300000; ++r) in.insert(in.end(), data + 2, data + size);
  const size_t cut = in.size() * (data[0] / 9) / 28;  // 0 .. all of it
  const size_t dict = std::min<size_t>(cut, 32768);

  static kolvane::TDeflater used;  // reused, as a worker reuses it for every piece
  std::vector<uint8_t> joined = Piece(used, level, nullptr, 0, in.data(), cut, false);
  const std::vector<uint8_t> second = Piece(used, level, in.data() + cut - dict, dict, in.data() + cut,
                                            in.size() - cut, true);
  if (joined.empty() || second.empty()) abort();
  joined.insert(joined.end(), second.begin(), second.end());

  kolvane::TMemoryDecodeIO io(joined.data(), joined.size(), 4096);
  if (kolvane::Inflate(io) != kolvane::kInflateOK || io.Output != in) abort();

  auto fresh = std::make_unique<kolvane::TDeflater>();
  if (Piece(*fresh, level, in.data() + cut - dict, dict, in.data() + cut, in.size() - cut, true) != second) abort();
  return 0;
}
