// The engine's exceptions: the archive's own, over the codecs' and the toolkit's.
#pragma once

#include "codec/codec_errors.h"

namespace kolvane {

KOLVANE_DEFINE_EXCEPTION(EBadZipFile, Exception);     // not a zip archive, or one that cannot be read
KOLVANE_DEFINE_EXCEPTION(EIncompleteZip, Exception);  // no end record: a disk of a spanned set

}  // namespace kolvane
