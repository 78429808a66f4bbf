// An owned host file descriptor: closed exactly once, when its owner goes, whatever path
// the code leaves by.
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <string>
#include <utility>

namespace kolvane::platform {

class TFileDescriptor {
 public:
  TFileDescriptor() = default;
  explicit TFileDescriptor(int fd) : fd_(fd) {}
  TFileDescriptor(TFileDescriptor&& other) noexcept : fd_(other.Release()) {}
  TFileDescriptor& operator=(TFileDescriptor&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }
  TFileDescriptor(const TFileDescriptor&) = delete;
  TFileDescriptor& operator=(const TFileDescriptor&) = delete;
  ~TFileDescriptor() { Reset(); }

  int Get() const { return fd_; }
  bool Valid() const { return fd_ >= 0; }
  explicit operator bool() const { return Valid(); }

  // Gives the descriptor up without closing it.
  int Release() { return std::exchange(fd_, -1); }
  // Closes the descriptor held (if any) and takes `fd`.
  void Reset(int fd = -1) {
    if (fd_ >= 0 && fd_ != fd) ::close(fd_);
    fd_ = fd;
  }
  // Closes now, for callers that must know whether the close succeeded (a write's last
  // error can show up only there); 0, or -1 with errno.
  int Close() {
    const int fd = Release();
    return fd >= 0 ? ::close(fd) : 0;
  }

 private:
  int fd_ = -1;
};

// An owned listing of a host folder (opendir): closed exactly once, also when the code that
// walks it leaves by an exception.
class TFolderListing {
 public:
  explicit TFolderListing(const std::string& host) : dir_(::opendir(host.c_str())) {}
  TFolderListing(const TFolderListing&) = delete;
  TFolderListing& operator=(const TFolderListing&) = delete;
  ~TFolderListing() {
    if (dir_) ::closedir(dir_);
  }

  // False when the folder could not be opened (errno says why).
  explicit operator bool() const { return dir_ != nullptr; }
  // The next entry; null at the end.
  const dirent* Next() { return ::readdir(dir_); }

 private:
  DIR* dir_;
};

}  // namespace kolvane::platform
