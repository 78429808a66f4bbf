// Inflates arbitrary bytes: the first byte picks the input piece size, the rest is the
// stream. The result (code and output) must not depend on how the input is cut, so each
// input is decoded twice, the second time in whole 16000-byte pieces.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "codec/inflate.h"

namespace {

constexpr size_t kOutputLimit = 1 << 20;

struct TOutcome {
  int Code;
  bool LimitHit;
  std::vector<uint8_t> Output;
};

TOutcome Decode(const uint8_t* data, size_t size, size_t piece) {
  kolvane::TMemoryDecodeIO io(data, size, piece, kOutputLimit);
  int code = -1;
  try {
    code = kolvane::Inflate(io);
  } catch (const kolvane::TMemoryDecodeIO::TOutputLimit&) {
  }
  if (!io.LimitHit && (code < 0 || code > 3)) abort();
  return {code, io.LimitHit, std::move(io.Output)};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t piece = data[0] == 0 ? 16000 : data[0];
  const TOutcome a = Decode(data + 1, size - 1, piece);
  const TOutcome b = Decode(data + 1, size - 1, 16000);
  if (a.LimitHit != b.LimitHit || a.Output != b.Output) abort();
  if (!a.LimitHit && a.Code != b.Code) abort();
  return 0;
}
