#include "zip/write/deflate_choice.h"

#include <algorithm>
#include <cstring>

#include "codec/deflate.h"

namespace kolvane {

bool WorthDeflating(TDeflater& probe, const uint8_t* data, size_t size) {
  if (size == 0) return true;
  size_t at = 0;
  int64_t out = 0;
  const TReadEntryData read = [&](uint8_t* buf, size_t count) {
    const size_t n = std::min(count, size - at);
    std::memcpy(buf, data + at, n);
    at += n;
    return n;
  };
  const TWriteArchiveData write = [&](const uint8_t*, size_t count) { out += static_cast<int64_t>(count); };
  uint16_t flags = 0, method = 0, internal = 0;
  probe.Deflate(flags, method, internal, 1, read, write);
  // Saving under 2% of the start: stored, the entry costs nothing more than the file.
  return out * 50 < static_cast<int64_t>(size) * 49;
}

}  // namespace kolvane
