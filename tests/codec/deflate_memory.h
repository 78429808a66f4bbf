// Deflating a buffer in memory in one go, for the tests that look at the stream produced.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "zip/zip_header.h"
#include "codec/deflate.h"

namespace kolvane::testing {

// The deflater's reader over `in`: as much as it asks for at a time, from `at` on (which it
// moves along).
inline auto MemoryReader(const std::vector<uint8_t>& in, size_t& at) {
  return [&in, &at](uint8_t* buf, size_t count) {
    size_t n = std::min(count, in.size() - at);
    std::copy_n(in.data() + at, n, buf);
    at += n;
    return n;
  };
}

// The stream TDeflater writes for `in` at `level`, as an entry of unknown type; `entry` is
// the entry as the deflater leaves it (CompressionMethod says whether it was stored).
inline std::vector<uint8_t> DeflateInMemory(const std::vector<uint8_t>& in, int level, TZipHeaderInfo& entry) {
  TDeflater d;
  entry.InternalFileAttributes = kInternalUnknown;
  std::vector<uint8_t> out;
  size_t at = 0;
  d.Deflate(
      entry, level,
      MemoryReader(in, at),
      [&](const uint8_t* p, size_t n) { out.insert(out.end(), p, p + n); });
  return out;
}

}  // namespace kolvane::testing
