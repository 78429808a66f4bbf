// Writing a small host file whole (drives.ini, the settings, a volume label): a temporary
// file beside it, flushed, then renamed over the old one.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "platform/file_descriptor.h"
#include "platform/host.h"

namespace kolvane::platform::detail {

namespace {

// Writes all of `content`; false with errno.
bool WriteAll(int fd, const std::string& content) {
  const char* p = content.data();
  size_t left = content.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

bool WriteFileAtomically(const std::string& hostPath, const std::string& content) {
  std::string folder = hostPath.substr(0, hostPath.find_last_of('/'));
  std::error_code ec;
  if (!folder.empty()) std::filesystem::create_directories(folder, ec);
  std::string tmp = hostPath + ".XXXXXX";
  TFileDescriptor fd(::mkstemp(tmp.data()));
  if (!fd) {
    SetLastErrorFromErrno(errno, hostPath);
    return false;
  }
  bool ok = WriteAll(fd.Get(), content);
  int err = errno;
  ::fchmod(fd.Get(), 0644);
  if (ok && ::fsync(fd.Get()) != 0) { ok = false; err = errno; }
  // The close is the last place a write can fail (NFS): it counts.
  if (fd.Close() != 0 && ok) { ok = false; err = errno; }
  if (ok && ::rename(tmp.c_str(), hostPath.c_str()) != 0) { ok = false; err = errno; }
  if (!ok) {
    ::unlink(tmp.c_str());
    SetLastErrorFromErrno(err, hostPath);
  }
  return ok;
}

}  // namespace kolvane::platform::detail
