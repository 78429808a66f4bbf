// Deflate decompression (zip method 8, RFC 1951).
#pragma once

#include "zip/read/decode_io.h"

namespace kolvane {

// Results of Inflate.
constexpr int kInflateOK = 0;
constexpr int kInflateBadData = 1;       // bad stored length, invalid code, bad header, truncated
constexpr int kInflateBadBlock = 2;      // block type 3 or an over-subscribed code set
constexpr int kInflateOutOfMemory = 3;   // a table could not be allocated (box shown)

// Decodes one entry's deflate stream from io's input into io's output (through the window)
// and writes the output buffer out at the end. Returns one of the codes above; on an error
// it stops at once and writes nothing more. Exceptions of Refill and WriteOut pass through.
int Inflate(TDecodeIO& io);

}  // namespace kolvane
