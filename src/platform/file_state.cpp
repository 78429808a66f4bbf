/*
 * Tells pipes, sockets and devices from files and folders by asking the host about the resolved
 * path, and words Windows error codes for the user, falling back on the system's text.
 */
#include "platform/file_state.h"

#include <sys/stat.h>

#include "platform/exception.h"
#include "platform/host.h"

namespace kolvane::platform {

bool IsSpecialFile(const std::string& path) {
  auto r = detail::Resolve(path);
  struct stat st {};
  // A path that cannot be resolved or looked up also gives false, so false does not prove that a
  // file or folder is there.
  if (!r || ::stat(r->host.c_str(), &st) != 0) return false;
  return !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}

// Codes that mean the same to a user share one wording, so the code cannot be told from the text.
std::string PlainErrorText(int code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND: return "no such file";
    case ERROR_PATH_NOT_FOUND: return "no such folder";
    case ERROR_ACCESS_DENIED: return "permission denied";
    case ERROR_WRITE_PROTECT: return "the disk is write-protected";
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return "disk full";
    case ERROR_READ_FAULT: return "read error (input/output error)";
    case ERROR_WRITE_FAULT: return "write error (input/output error)";
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return "in use by another program";
    case ERROR_INVALID_NAME: return "the name is too long or not allowed here";
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS: return "something of that name is already there";
    case ERROR_DIRECTORY: return "a file stands where a folder should be";
    case ERROR_NOT_READY: return "the drive is not ready";
    case ERROR_TOO_MANY_OPEN_FILES: return "too many open files";
    case ERROR_NOT_ENOUGH_MEMORY: return "out of memory";
    default: return SysErrorMessage(code);
  }
}

}  // namespace kolvane::platform
