// The zip methods whose decoders are well-kept libraries rather than the engine's own:
// bzip2 (method 12, libbz2), LZMA (14, liblzma's LZMA1 with the zip method's 4-byte
// header and properties in front), xz (95, a whole .xz stream, liblzma) and Zstandard
// (93, libzstd). Each runs over the driver's byte source and output buffer like the
// engine's own decoders; the libraries are linked by this layer only.
#pragma once

#include <cstdint>

#include "codec/decode_io.h"

namespace kolvane {

// Results of DecodeWithLibrary.
constexpr int kLibraryOK = 0;
constexpr int kLibraryBadData = 1;

// Why a stream was refused, named for messages.
enum TLibraryReason : uint8_t {
  lrNone,
  lrTruncated,      // the data ends before the stream does
  lrBadHeader,      // the stream's header or properties are not valid for the method
  lrBadData,        // the library found the data damaged
  lrTooMuchMemory,  // the stream asks for more memory than a decoder is allowed
  lrOutOfMemory,
};
const char* LibraryReasonText(TLibraryReason reason);

// This method is decoded through a library here.
bool IsLibraryMethod(uint16_t method);

// Decodes one entry's data of `method` (IsLibraryMethod) from io's input into io's output.
// LZMA reads io.UncompressedSize (streams without an end marker stop there) and io's flag
// bit 1 (an end marker is present). Leaves OutBuf's last bytes for the caller's final
// WriteOut. Exceptions of Refill and WriteOut pass through, the library's state freed.
int DecodeWithLibrary(uint16_t method, TDecodeIO& io, TLibraryReason* reason = nullptr);

}  // namespace kolvane
