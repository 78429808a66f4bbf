// What kind of file a path names, and the words a user knows for the system's errors.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/files.h"

namespace kolvane::platform {

// True when the path names something that is neither a file nor a folder: a pipe, a
// socket or a device (links followed), which no backup can read as a file.
bool IsSpecialFile(const std::string& path);

// A Windows error in the words a user knows: "permission denied", "disk full", "no such
// file", "read error (input/output error)", ...
std::string PlainErrorText(int code);

}  // namespace kolvane::platform
