// The base exception of the system and the platform's own errors.
#pragma once

#include <exception>
#include <string>

namespace kolvane {

// Every exception the system raises derives from this; Message is what the error box shows.
class Exception : public std::exception {
 public:
  explicit Exception(std::string message) : Message(std::move(message)) {}
  const char* what() const noexcept override { return Message.c_str(); }
  std::string Message;
};

namespace platform {

// Windows error codes, as GetLastError would give them; the platform reports these.
enum WinError : int {
  ERROR_SUCCESS = 0,
  ERROR_FILE_NOT_FOUND = 2,
  ERROR_PATH_NOT_FOUND = 3,
  ERROR_TOO_MANY_OPEN_FILES = 4,
  ERROR_ACCESS_DENIED = 5,
  ERROR_INVALID_HANDLE = 6,
  ERROR_NOT_ENOUGH_MEMORY = 8,
  ERROR_INVALID_DRIVE = 15,
  ERROR_NOT_SAME_DEVICE = 17,
  ERROR_NO_MORE_FILES = 18,
  ERROR_WRITE_PROTECT = 19,
  ERROR_NOT_READY = 21,
  ERROR_WRITE_FAULT = 29,
  ERROR_READ_FAULT = 30,
  ERROR_SHARING_VIOLATION = 32,
  ERROR_LOCK_VIOLATION = 33,
  ERROR_HANDLE_DISK_FULL = 39,
  ERROR_NOT_SUPPORTED = 50,
  ERROR_FILE_EXISTS = 80,
  ERROR_INVALID_PARAMETER = 87,
  ERROR_DISK_FULL = 112,
  ERROR_INVALID_NAME = 123,
  ERROR_NEGATIVE_SEEK = 131,
  ERROR_DIR_NOT_EMPTY = 145,
  ERROR_LABEL_TOO_LONG = 154,
  ERROR_ALREADY_EXISTS = 183,
  ERROR_DIRECTORY = 267,
  ERROR_GEN_FAILURE = 31,
};

// The last error of a platform call on this thread (GetLastError).
int LastError();
// Sets the last error (SetLastError); used by the platform itself and by tests.
void SetLastError(int code);
// The system's text for a Windows error code ("The system cannot find the file specified.").
std::string SysErrorMessage(int code);

// A failed platform call, with the Windows error code and the path it concerned; its
// message is "<path>: <the system's text>".
class EOSError : public Exception {
 public:
  EOSError(int code, std::string path);
  int ErrorCode;
  std::string Path;
};

// Raises EOSError for LastError() and the path.
[[noreturn]] void RaiseLastOSError(const std::string& path);

}  // namespace platform
}  // namespace kolvane
