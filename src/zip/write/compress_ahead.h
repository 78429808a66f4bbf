// Compression ahead of the writer, on worker threads. The writer emits entries one after
// the other; while it writes one, workers deflate the files that come next into memory
// (beyond a cap per file, into an anonymous temporary file), and the writer takes each
// result when it reaches that file. The compressor's bytes depend only on the input and
// the level, so the archive is the one a single thread writes.
//
// The writer stays in charge of everything else: headers, encryption, spanning, progress,
// cancelling, vetoes. A result is used only when the file's identity (device, inode, size,
// times) is still what the worker read; otherwise, and for any file no worker has started,
// the writer compresses the file itself.
//
// Memory: each worker holds one deflater (about 360 KB) and up to kMemoryCap bytes of
// output, the rest of a file's output going to its spill file; finished results wait
// within kMemoryPerWorker bytes a worker in memory and kSpillBudget bytes on disk, and
// workers start no new file while either is used up. Results the writer passes over (a
// vetoed or unchanged file) are dropped as soon as it takes a later one.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/plain_file.h"

namespace kolvane {

// One file deflated ahead.
struct TPackedEntry {
  std::vector<uint8_t> Head;          // the first compressed bytes
  platform::TSpillFile Rest;          // the ones after kMemoryCap, when there were more
  int64_t CompressedSize = 0;
  int64_t Size = 0;                   // bytes read
  uint32_t Crc = 0;                   // CRC-32 of what was read
  uint16_t Flags = 0;                 // general purpose bits the compressor set
  uint16_t Method = 0;                // deflated, or stored when deflate did not pay
  // The file does not shrink (deflate_choice.h): the writer stores it from the file, and
  // nothing of it was kept here.
  bool StoreInstead = false;
  uint16_t Internal = 0;              // text or binary
  platform::TFileIdentity Identity;   // the file when it was opened
};

class TCompressAhead {
 public:
  static constexpr size_t kMemoryCap = size_t{256} << 10;
  static constexpr int64_t kMemoryPerWorker = int64_t{512} << 10;
  static constexpr int64_t kSpillBudget = int64_t{1} << 30;

  struct TJob {
    std::string WinPath;   // the key the writer asks with
    std::string HostPath;
  };
  // Starts `threads` workers over `jobs` (in the order the writer will want them) at the
  // given level; spill files go to `spillFolder` (a host folder).
  // Files larger than `leaveAbove` (when not negative) are left to the writer.
  TCompressAhead(std::vector<TJob> jobs, int level, unsigned threads, std::string spillFolder,
                 int64_t leaveAbove = -1);
  ~TCompressAhead();  // stops the workers and waits for them
  TCompressAhead(const TCompressAhead&) = delete;
  TCompressAhead& operator=(const TCompressAhead&) = delete;

  // The result for `winPath`: waits while a worker is on it; null when none has started it
  // (no worker will now) or the worker could not read it.
  std::unique_ptr<TPackedEntry> Take(const std::string& winPath);

  // The number of worker threads for a setting: 0 means one per core.
  static unsigned ThreadsFor(int setting);

 private:
  enum class TState { Waiting, Working, Done, Failed, Claimed };
  struct TSlot {
    TJob Job;
    TState State = TState::Waiting;
    std::unique_ptr<TPackedEntry> Result;
  };
  void Work();
  std::unique_ptr<TPackedEntry> Pack(const TJob& job, class TDeflater& deflater, class TDeflater& probe);
  bool HasRoom() const { return memory_ < memoryBudget_ && spilled_ < kSpillBudget; }
  void Release(TSlot& slot);

  std::vector<TSlot> slots_;
  std::unordered_map<std::string, std::deque<size_t>> byName_;
  size_t next_ = 0;    // the first slot no worker has looked at
  size_t taken_ = 0;   // slots before this one are the writer's past
  int64_t memory_ = 0;
  int64_t spilled_ = 0;
  int64_t memoryBudget_ = 0;
  const int level_;
  const int64_t leaveAbove_;
  const std::string spillFolder_;
  bool stop_ = false;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::thread> threads_;
};

}  // namespace kolvane
