// One large file deflated on every core: its input is cut into pieces of kPieceSize, each
// piece deflated on a worker thread with the 32 KiB before it as dictionary and ended on a
// byte boundary (an empty stored block, no final bit) but the last, which ends with the
// final block; the pieces' outputs, written in order, are one deflate stream that every
// inflater reads. The bytes differ from the one-thread encoder's (each piece starts fresh
// trees and hash chains), but they depend only on the input and the level, never on the
// number of threads or their timing.
//
// The caller's read and write callbacks run on the caller's thread only, in order: the CRC,
// progress, encryption and spanning stay where they are.
//
// Memory: at most 2 x threads pieces are in flight, each holding its input (the dictionary
// and kPieceSize bytes) and its output (about the same size at worst); each worker holds one
// deflater's buffers. With 256 KiB pieces that is about 1.5 MiB a thread.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "codec/deflate.h"

namespace kolvane {

class TSplitDeflater {
 public:
  // Files larger than this are split: smaller ones already spread over the cores as
  // separate entries, and one would make too few pieces to keep many cores busy.
  static constexpr int64_t kSplitAbove = int64_t{4} << 20;
  // Small enough that the last round of pieces leaves few cores idle (a 32 MiB file is 128
  // pieces, 8.5 rounds on 15 cores), large enough that a piece's own block ends cost nothing
  // measurable (some 30 bytes a piece, as much as 1 MiB pieces cost).
  static constexpr size_t kPieceSize = size_t{256} << 10;
  static constexpr size_t kDictSize = size_t{32} << 10;

  // `threads` workers (1: every piece on the caller's thread).
  explicit TSplitDeflater(unsigned threads);
  ~TSplitDeflater();  // stops the workers and waits for them
  TSplitDeflater(const TSplitDeflater&) = delete;
  TSplitDeflater& operator=(const TSplitDeflater&) = delete;

  // Compresses one entry as TDeflater::Deflate does (the same flag bits and method; the
  // entry is never stored as it is, a piece that does not compress becomes stored blocks
  // inside the stream) and returns the compressed size. The callbacks' exceptions
  // propagate once no worker is still on a piece of this entry.
  int64_t Deflate(uint16_t& generalPurposeBitFlag, uint16_t& compressionMethod,
                  uint16_t& internalFileAttributes, int packLevel, const TReadEntryData& read,
                  const TWriteArchiveData& write);

 private:
  struct TPiece;
  void Work();
  static void Compress(TPiece& piece, TDeflater& deflater);
  std::shared_ptr<TPiece> ReadPiece(const TPiece* before, const TReadEntryData& read);
  void Abandon(std::deque<std::shared_ptr<TPiece>>& inFlight);

  std::mutex mutex_;
  std::condition_variable queued_;  // a piece to do, or stop
  std::condition_variable done_;    // a piece finished
  std::deque<std::shared_ptr<TPiece>> queue_;
  bool stop_ = false;
  unsigned maxInFlight_ = 2;
  TDeflater own_;  // the caller's, when there are no workers
  std::vector<std::thread> threads_;
};

}  // namespace kolvane
