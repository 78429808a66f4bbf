// What the codecs throw when data cannot be decoded or encoded.
#pragma once

#include "base/errors.h"

namespace kolvane {

KOLVANE_DEFINE_EXCEPTION(EFatalUnzipError, Exception);         // extraction cannot go on
KOLVANE_DEFINE_EXCEPTION(EBiggerThanUncompressed, Exception);  // output beyond the recorded size
KOLVANE_DEFINE_EXCEPTION(EInvalidMatch, Exception);            // the compressor's self-check failed

}  // namespace kolvane
