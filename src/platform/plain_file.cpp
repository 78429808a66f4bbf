#include "platform/plain_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>
#include <vector>

#include "platform/files.h"

namespace kolvane::platform {

namespace {

TFileIdentity IdentityOfStat(const struct stat& st) {
  TFileIdentity id;
  id.Device = static_cast<uint64_t>(st.st_dev);
  id.Inode = static_cast<uint64_t>(st.st_ino);
  id.Size = static_cast<int64_t>(st.st_size);
  id.ModifiedNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  id.ChangedNs = static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  return id;
}

std::optional<TFileIdentity> IdentityOfFd(int fd) {
  struct stat st;
  if (fd < 0 || ::fstat(fd, &st) != 0) return std::nullopt;
  return IdentityOfStat(st);
}

void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

std::optional<TFileIdentity> IdentityOf(const File& file) { return IdentityOfFd(file.Handle()); }

TPlainReader::~TPlainReader() { CloseFd(fd_); }
TPlainReader::TPlainReader(TPlainReader&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
TPlainReader& TPlainReader::operator=(TPlainReader&& other) noexcept {
  if (this != &other) {
    CloseFd(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

bool TPlainReader::Open(const std::string& hostPath) {
  CloseFd(fd_);
  // Only regular files, and no links: opening a device or FIFO can have effects of its own,
  // and whether a link is followed is for the main thread to judge.
  struct stat st;
  if (::lstat(hostPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  fd_ = ::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
  if (fd_ < 0) return false;
  if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
    CloseFd(fd_);
    return false;
  }
  return true;
}

int64_t TPlainReader::Read(void* buffer, int64_t count) {
  for (;;) {
    const ssize_t n = ::read(fd_, buffer, static_cast<size_t>(count));
    if (n >= 0) return n;
    if (errno != EINTR) return -1;
  }
}

std::optional<TFileIdentity> TPlainReader::Identity() const { return IdentityOfFd(fd_); }

TSpillFile::~TSpillFile() { CloseFd(fd_); }

bool TSpillFile::Create(const std::string& hostFolder) {
  CloseFd(fd_);
  size_ = 0;
  fd_ = ::open(hostFolder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd_ >= 0) return true;
  // File systems without O_TMPFILE: a named file, unlinked at once.
  std::string templ = hostFolder + "/kolvane-spill-XXXXXX";
  std::vector<char> name(templ.begin(), templ.end());
  name.push_back('\0');
  fd_ = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd_ < 0) return false;
  ::unlink(name.data());
  return true;
}

bool TSpillFile::Write(const void* buffer, int64_t count) {
  const char* p = static_cast<const char*>(buffer);
  while (count > 0) {
    const ssize_t n = ::write(fd_, p, static_cast<size_t>(count));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    count -= n;
    size_ += n;
  }
  return true;
}

bool TSpillFile::Rewind() { return ::lseek(fd_, 0, SEEK_SET) == 0; }

int64_t TSpillFile::Read(void* buffer, int64_t count) {
  for (;;) {
    const ssize_t n = ::read(fd_, buffer, static_cast<size_t>(count));
    if (n >= 0) return n;
    if (errno != EINTR) return -1;
  }
}

}  // namespace kolvane::platform
