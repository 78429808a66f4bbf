// The toolkit's exceptions: containers, streams and string tables. Each derives from the
// system's base Exception, so a caller can tell them apart or catch them all as Exception.
#pragma once

#include <string>

#include "platform/exception.h"

namespace kolvane {

// One exception class: a name and the class it derives from.
#define KOLVANE_DEFINE_EXCEPTION(Name, Base)                          \
  class Name : public Base {                                          \
   public:                                                            \
    explicit Name(std::string message) : Base(std::move(message)) {} \
  }

KOLVANE_DEFINE_EXCEPTION(EUserCanceled, Exception);    // the user stopped the operation
KOLVANE_DEFINE_EXCEPTION(EListError, Exception);       // container index and duplicate errors
KOLVANE_DEFINE_EXCEPTION(EStreamError, Exception);     // seek and stream errors
KOLVANE_DEFINE_EXCEPTION(EOutOfResources, Exception);  // a string table that cannot be loaded

// Stream errors the toolkit tells apart: a file that cannot be created or opened, and a
// read or write that moves fewer bytes than asked.
KOLVANE_DEFINE_EXCEPTION(EFCreateError, EStreamError);  // "Cannot create file \"%s\". %s"
KOLVANE_DEFINE_EXCEPTION(EFOpenError, EStreamError);    // "Cannot open file \"%s\". %s"
KOLVANE_DEFINE_EXCEPTION(EReadError, EStreamError);     // "Stream read error"
KOLVANE_DEFINE_EXCEPTION(EWriteError, EStreamError);    // "Stream write error"

// The text of a failed write: "Stream write error", or, when the system said the disk is
// full, words a user knows for it.
std::string WriteErrorMessage();
inline constexpr const char* kDiskFullMessage = "Disk full: there is not enough space on the disk.";

}  // namespace kolvane
