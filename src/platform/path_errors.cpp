// Host errors (errno) told as the Windows errors the layers above expect.
#include <sys/stat.h>

#include <cerrno>

#include "platform/exception.h"
#include "platform/host.h"

namespace kolvane::platform::detail {

// Only 0 maps to ERROR_SUCCESS; an errno without a case of its own becomes ERROR_GEN_FAILURE, so
// no failure reads as success. EWOULDBLOCK and EAGAIN are one value on Linux, so a separate label
// for EAGAIN would not compile.
int WinErrorFromErrno(int err) {
  switch (err) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: case ELOOP: return ERROR_PATH_NOT_FOUND;
    case EACCES: case EPERM: case EISDIR: case ETXTBSY: return ERROR_ACCESS_DENIED;
    case EROFS: return ERROR_WRITE_PROTECT;
    case EEXIST: return ERROR_ALREADY_EXISTS;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case ENOSPC: case EDQUOT: case EFBIG: return ERROR_DISK_FULL;
    case EMFILE: case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case ENAMETOOLONG: case EILSEQ: return ERROR_INVALID_NAME;
    case EBADF: return ERROR_INVALID_HANDLE;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EXDEV: return ERROR_NOT_SAME_DEVICE;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case ENOTSUP: return ERROR_NOT_SUPPORTED;
    case EWOULDBLOCK: return ERROR_SHARING_VIOLATION;
    case ENXIO: case ENODEV: case ENOMEDIUM: return ERROR_NOT_READY;
    default: return ERROR_GEN_FAILURE;
  }
}

// An empty `hostPath` skips the folder check and keeps the plain translation. `err` is a copy, so
// the stat below may change errno without changing the result.
void SetLastErrorFromErrno(int err, const std::string& hostPath) {
  int code = WinErrorFromErrno(err);
  if (err == ENOENT && !hostPath.empty()) {
    // Windows says "path not found" when the folder itself is missing.
    const size_t slash = hostPath.find_last_of('/');
    // For "/new.txt" the slash is at 0 and the parent must be "/": stat of an empty string fails,
    // which would wrongly report a missing folder.
    const std::string parent = slash == 0 ? std::string(1, '/') : hostPath.substr(0, slash);
    struct stat st {};
    if (::stat(parent.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) code = ERROR_PATH_NOT_FOUND;
  }
  SetLastError(code);
}

}  // namespace kolvane::platform::detail
