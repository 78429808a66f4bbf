// Unreducing (methods 2 to 5): follower-set coded bytes, then DLE-escaped repeats.
#pragma once

#include "codec/decode_io.h"

namespace kolvane {

// Decodes one reduced entry of compression factor 1..4 (method - 1) until its
// uncompressed size is reached or its compressed data ends; other factors decode nothing.
void Unreduce(TDecodeIO& io, int factor);

}  // namespace kolvane
