// Plain host files for worker threads: opened by host path, with none of the drive map's
// lookups, caches, sharing marks or capacity accounting, so any thread may use them. The
// main thread resolves the Windows path (ToHostPath) and checks the result with
// IdentityOf before it relies on what a worker read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/file_descriptor.h"

namespace kolvane::platform {

class File;

// What the system can tell of a file's contents without reading them: the same identity
// at two moments means the file was not replaced or written in between.
struct TFileIdentity {
  uint64_t Device = 0;
  uint64_t Inode = 0;
  int64_t Size = 0;
  int64_t ModifiedNs = 0;
  int64_t ChangedNs = 0;
  bool operator==(const TFileIdentity&) const = default;
};

// The identity of a file open through this layer; nothing when it cannot be read.
std::optional<TFileIdentity> IdentityOf(const File& file);

// A file opened for reading. Move-only; closes itself.
class TPlainReader {
 public:
  TPlainReader() = default;

  bool Open(const std::string& hostPath);
  // Bytes read, 0 at the end, -1 on an error.
  int64_t Read(void* buffer, int64_t count);
  std::optional<TFileIdentity> Identity() const;

 private:
  TFileDescriptor fd_;
};

// An anonymous temporary file in a host folder: it has no name, so nothing is left behind
// however the process ends. Written once, then read back from its start.
class TSpillFile {
 public:
  TSpillFile() = default;
  ~TSpillFile();
  TSpillFile(const TSpillFile&) = delete;
  TSpillFile& operator=(const TSpillFile&) = delete;

  bool Create(const std::string& hostFolder);
  bool IsOpen() const { return fd_.Valid(); }
  bool Write(const void* buffer, int64_t count);  // all of it, or false
  bool Rewind();
  int64_t Read(void* buffer, int64_t count);     // 0 at the end, -1 on an error
  int64_t Size() const { return size_; }

 private:
  TFileDescriptor fd_;
  int64_t size_ = 0;
  bool inMemory_ = false;  // in the process's memory (memfd), counted against the bound
};

// Spill files live in memory, where the system drops their pages once they are read and
// closed without ever writing them to a disk, while all of them together take less than
// this; past it, in the folder given.
inline constexpr int64_t kSpillMemoryBound = int64_t{256} << 20;

}  // namespace kolvane::platform
