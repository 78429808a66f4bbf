// Whether a file is worth deflating. Photos, videos and archives do not shrink: deflated,
// they come out a little larger than they are. A quick deflate of the file's start decides
// before anything is written, and the entry is stored (method 0) when that start does not
// shrink, so an archive is never larger than its files plus their headers and no byte is
// written twice. The rule looks only at the bytes, so every thread count makes the same
// archive.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kolvane {

class TDeflater;

// Files smaller than this are deflated as they come (the writer stores one afterwards when
// deflating did not pay); larger ones are judged by their first kProbeBytes.
inline constexpr int64_t kProbeFrom = int64_t{64} << 10;
inline constexpr size_t kProbeBytes = size_t{128} << 10;

// True unless a level-1 deflate of `data` saves less than 2% of it. `probe` is a deflater
// kept for this purpose (its buffers are reused from call to call).
bool WorthDeflating(TDeflater& probe, const uint8_t* data, size_t size);

}  // namespace kolvane
