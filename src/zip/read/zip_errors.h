// The engine's exceptions. Each derives directly from the system's base Exception, so a
// caller can tell them apart or catch them all as Exception.
#pragma once

#include "platform/exception.h"

namespace kolvane {

#define KOLVANE_ENGINE_EXCEPTION(Name)                                   \
  class Name : public Exception {                                        \
   public:                                                               \
    explicit Name(std::string message) : Exception(std::move(message)) {} \
  }

KOLVANE_ENGINE_EXCEPTION(EBadZipFile);             // not a zip archive, or one that cannot be read
KOLVANE_ENGINE_EXCEPTION(EIncompleteZip);          // no end record: a disk of a spanned set
KOLVANE_ENGINE_EXCEPTION(EFatalUnzipError);        // extraction cannot go on
KOLVANE_ENGINE_EXCEPTION(EUserCanceled);           // the user stopped the operation
KOLVANE_ENGINE_EXCEPTION(EBiggerThanUncompressed); // output beyond the recorded size
KOLVANE_ENGINE_EXCEPTION(EInvalidMatch);           // the compressor's self-check failed
KOLVANE_ENGINE_EXCEPTION(EListError);              // container index and duplicate errors
KOLVANE_ENGINE_EXCEPTION(EStreamError);            // seek and stream errors
KOLVANE_ENGINE_EXCEPTION(EOutOfResources);         // a string table that cannot be loaded

#undef KOLVANE_ENGINE_EXCEPTION

// Stream errors the toolkit tells apart: a file that cannot be created or opened, and a
// read or write that moves fewer bytes than asked.
#define KOLVANE_STREAM_EXCEPTION(Name)                           \
  class Name : public EStreamError {                             \
   public:                                                       \
    explicit Name(std::string message) : EStreamError(std::move(message)) {} \
  }

KOLVANE_STREAM_EXCEPTION(EFCreateError);  // "Cannot create file \"%s\". %s"
KOLVANE_STREAM_EXCEPTION(EFOpenError);    // "Cannot open file \"%s\". %s"
KOLVANE_STREAM_EXCEPTION(EReadError);     // "Stream read error"
KOLVANE_STREAM_EXCEPTION(EWriteError);    // "Stream write error"

#undef KOLVANE_STREAM_EXCEPTION

// The text of a failed write: "Stream write error", or, when the system said the disk is
// full, words a user knows for it.
std::string WriteErrorMessage();
inline constexpr const char* kDiskFullMessage = "Disk full: there is not enough space on the disk.";

}  // namespace kolvane
