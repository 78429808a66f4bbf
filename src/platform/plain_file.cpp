/*
 * Gives worker threads direct descriptor access to host files and measures identities by which two
 * looks at a file can be compared. A reader opens a regular file, then serves reads and an
 * identity from that same descriptor. A spill file goes through Create, Write, Rewind and Read in
 * that order, in memory or in a folder. The spill files share one atomic byte count, which Create
 * consults to choose between the two.
 */
#include "platform/plain_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/files.h"

namespace kolvane::platform {

namespace {

TFileIdentity IdentityOfStat(const struct stat& st) {
  TFileIdentity id;
  id.Device = static_cast<uint64_t>(st.st_dev);
  id.Inode = static_cast<uint64_t>(st.st_ino);
  id.Size = static_cast<int64_t>(st.st_size);
  // Seconds and nanoseconds become one number: 2 s and 5 ns give 2000000005.
  id.ModifiedNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  id.ChangedNs = static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  return id;
}

std::optional<TFileIdentity> IdentityOfFd(int fd) {
  struct stat st;
  if (fd < 0 || ::fstat(fd, &st) != 0) return std::nullopt;
  return IdentityOfStat(st);
}

}  // namespace

std::optional<TFileIdentity> IdentityOf(const File& file) { return IdentityOfFd(file.Handle()); }

bool TPlainReader::Open(const std::string& hostPath) {
  fd_.Reset();
  // Only regular files, and no links: opening a device or FIFO can have effects of its own,
  // and whether a link is followed is for the main thread to judge.
  struct stat st;
  if (::lstat(hostPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  // The path may change after lstat, so O_NOFOLLOW refuses a link put there since, O_NONBLOCK
  // keeps a FIFO from stalling the open, and fstat checks the type again on what was really
  // opened.
  fd_.Reset(::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW));
  if (!fd_) return false;
  if (::fstat(fd_.Get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    fd_.Reset();
    return false;
  }
  return true;
}

int64_t TPlainReader::Read(void* buffer, int64_t count) {
  for (;;) {
    const ssize_t n = ::read(fd_.Get(), buffer, static_cast<size_t>(count));
    if (n >= 0) return n;
    if (errno != EINTR) return -1;
  }
}

std::optional<TFileIdentity> TPlainReader::Identity() const { return IdentityOfFd(fd_.Get()); }

namespace {
std::atomic<int64_t> g_spillInMemory{0};
}  // namespace

TSpillFile::~TSpillFile() {
  if (inMemory_) g_spillInMemory.fetch_sub(size_);
}

bool TSpillFile::Create(const std::string& hostFolder) {
  // Gives back the previous file's bytes before size_ is cleared; afterwards the amount would be
  // lost and the total stay too high.
  if (inMemory_) g_spillInMemory.fetch_sub(size_);
  size_ = 0;
  inMemory_ = false;
  if (g_spillInMemory.load() < kSpillMemoryBound) {
    fd_.Reset(::memfd_create("kolvane-spill", MFD_CLOEXEC));
    if (fd_) {
      inMemory_ = true;
      return true;
    }
  }
  // Reached when the bound is met or memfd_create fails.
  fd_.Reset(::open(hostFolder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
  if (fd_) return true;
  // File systems without O_TMPFILE: a named file, unlinked at once.
  std::string templ = hostFolder + "/kolvane-spill-XXXXXX";
  std::vector<char> name(templ.begin(), templ.end());
  name.push_back('\0');
  fd_.Reset(::mkostemp(name.data(), O_CLOEXEC));
  if (!fd_) return false;
  ::unlink(name.data());
  return true;
}

bool TSpillFile::Write(const void* buffer, int64_t count) {
  const char* p = static_cast<const char*>(buffer);
  while (count > 0) {
    const ssize_t n = ::write(fd_.Get(), p, static_cast<size_t>(count));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    count -= n;
    // Counted piece by piece: if 4 of 10 bytes go out before an error, size_ and the total both
    // grew by 4, and the destructor takes off exactly 4.
    size_ += n;
    if (inMemory_) g_spillInMemory.fetch_add(n);
  }
  return true;
}

// Write and Read share the descriptor's offset, so without this a Read after writing starts at the
// end and returns 0.
bool TSpillFile::Rewind() { return ::lseek(fd_.Get(), 0, SEEK_SET) == 0; }

int64_t TSpillFile::Read(void* buffer, int64_t count) {
  for (;;) {
    const ssize_t n = ::read(fd_.Get(), buffer, static_cast<size_t>(count));
    if (n >= 0) return n;
    if (errno != EINTR) return -1;
  }
}

}  // namespace kolvane::platform
