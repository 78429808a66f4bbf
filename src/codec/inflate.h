// Deflate decompression (zip method 8, RFC 1951) and its 64 KiB variant (method 9).
#pragma once

#include "codec/decode_io.h"

namespace kolvane {

// Results of Inflate.
constexpr int kInflateOK = 0;
constexpr int kInflateBadData = 1;       // bad stored length, invalid code, bad header, truncated
constexpr int kInflateBadBlock = 2;      // block type 3 or an over-subscribed code set
constexpr int kInflateOutOfMemory = 3;   // a table could not be allocated (box shown)

// Why a stream was refused, for tests and messages; the code above stays the result.
enum TInflateReason {
  irNone,
  irTruncated,         // the input ends before the last block does
  irBadBlockType,      // block type 3
  irStoredLength,      // a stored block's NLEN is not the complement of LEN
  irTooManyCodes,      // HLIT above 286 or HDIST above 30
  irOverSubscribed,    // more codes of some length than the code space holds
  irIncompleteCode,    // a code set with codes left free
  irRepeatPastEnd,     // a code-length repeat runs past HLIT + HDIST lengths
  irInvalidLitLen,     // literal/length code 286, 287 or one no length was given
  irInvalidDistance,   // distance code 30, 31 or one no length was given
  irOutOfMemory,
};

const char* InflateReasonText(TInflateReason reason);

// Decodes one entry's deflate stream from io's input into io's output (through the window)
// and writes the output buffer out at the end. Returns one of the codes above; on an error
// it stops at once and writes nothing more. Exceptions of Refill and WriteOut pass through.
int Inflate(TDecodeIO& io, TInflateReason* reason = nullptr);

// The same for Deflate64 (zip method 9): a 64 KiB window, lengths up to 65538 and distance
// codes 30 and 31. Results and reasons as Inflate's.
int Inflate64(TDecodeIO& io, TInflateReason* reason = nullptr);

}  // namespace kolvane
