/*
 * Keeps a Windows error code for each thread, gives the text for a code and throws codes as
 * exceptions. A platform call that fails leaves its code through SetLastError; RaiseLastOSError
 * picks it up on the same thread and throws an EOSError, whose message comes from SysErrorMessage.
 * The code stays until the next SetLastError, so it has to be read before another call can replace
 * it.
 */
#include "platform/exception.h"

#include <string>

namespace kolvane::platform {

namespace {
// One per thread, so a failure on one thread does not overwrite the code another is about to read.
thread_local int g_lastError = ERROR_SUCCESS;
}

int LastError() { return g_lastError; }

void SetLastError(int code) { g_lastError = code; }

std::string SysErrorMessage(int code) {
  struct Row {
    int code;
    const char* text;
  };
  // The texts Windows gives for the codes this layer reports.
  static constexpr Row kTexts[] = {
      {ERROR_SUCCESS, "The operation completed successfully."},
      {ERROR_FILE_NOT_FOUND, "The system cannot find the file specified."},
      {ERROR_PATH_NOT_FOUND, "The system cannot find the path specified."},
      {ERROR_TOO_MANY_OPEN_FILES, "The system cannot open the file."},
      {ERROR_ACCESS_DENIED, "Access is denied."},
      {ERROR_INVALID_HANDLE, "The handle is invalid."},
      {ERROR_NOT_ENOUGH_MEMORY, "Not enough storage is available to process this command."},
      {ERROR_INVALID_DRIVE, "The system cannot find the drive specified."},
      {ERROR_NOT_SAME_DEVICE, "The system cannot move the file to a different disk drive."},
      {ERROR_NO_MORE_FILES, "There are no more files."},
      {ERROR_WRITE_PROTECT, "The media is write protected."},
      {ERROR_NOT_READY, "The device is not ready."},
      {ERROR_WRITE_FAULT, "The system cannot write to the specified device."},
      {ERROR_READ_FAULT, "The system cannot read from the specified device."},
      {ERROR_GEN_FAILURE, "A device attached to the system is not functioning."},
      {ERROR_SHARING_VIOLATION, "The process cannot access the file because it is being used by another process."},
      {ERROR_LOCK_VIOLATION, "The process cannot access the file because another process has locked a portion of the file."},
      {ERROR_HANDLE_DISK_FULL, "The disk is full."},
      {ERROR_NOT_SUPPORTED, "The request is not supported."},
      {ERROR_FILE_EXISTS, "The file exists."},
      {ERROR_INVALID_PARAMETER, "The parameter is incorrect."},
      {ERROR_DISK_FULL, "There is not enough space on the disk."},
      {ERROR_INVALID_NAME, "The filename, directory name, or volume label syntax is incorrect."},
      {ERROR_NEGATIVE_SEEK, "An attempt was made to move the file pointer before the beginning of the file."},
      {ERROR_DIRECTORY, "The directory name is invalid."},
      {ERROR_DIR_NOT_EMPTY, "The directory is not empty."},
      {ERROR_LABEL_TOO_LONG, "The volume label you entered exceeds the label character limit of the target file system."},
      {ERROR_ALREADY_EXISTS, "Cannot create a file when that file already exists."},
  };
  // A plain search, so the order of the rows does not matter; a code needs only one row.
  for (const Row& r : kTexts)
    if (r.code == code) return r.text;
  // Codes without a row still give a usable text: 1234 becomes "System error 1234."
  return "System error " + std::to_string(code) + ".";
}

// The base is initialised before the members, so the message is built from the path before the
// path is moved into Path. Code 5 with "C:\A.TXT" gives "C:\A.TXT: Access is denied."; an empty
// path gives the text alone, without the colon.
EOSError::EOSError(int code, std::string path)
    : Exception(path.empty() ? SysErrorMessage(code) : path + ": " + SysErrorMessage(code)),
      ErrorCode(code),
      Path(std::move(path)) {}

void RaiseLastOSError(const std::string& path) { throw EOSError(LastError(), path); }

}  // namespace kolvane::platform
