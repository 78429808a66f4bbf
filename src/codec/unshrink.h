// Unshrinking (method 1): PKWARE's dynamic LZW with 9- to 13-bit codes and partial clearing.
#pragma once

#include "codec/decode_io.h"

namespace kolvane {

// Decodes one shrunk entry until its compressed data ends; corrupt data ends it early.
void Unshrink(TDecodeIO& io);

}  // namespace kolvane
