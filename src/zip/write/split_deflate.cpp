#include "zip/write/split_deflate.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "format/zip_format.h"

namespace kolvane {

namespace {
// The most one read callback is asked for (65535 would mean "no data").
constexpr size_t kMaxRead = 65534;
// Pieces are handed out in this much at a time (the writer's own chunk).
constexpr size_t kWriteChunk = 64 << 10;
}  // namespace

struct TSplitDeflater::TPiece {
  std::vector<uint8_t> In;   // the dictionary, then the piece's own bytes
  size_t Dict = 0;
  int Level = 6;
  bool Last = false;
  std::vector<uint8_t> Out;
  uint16_t Internal = kInternalUnknown;
  std::exception_ptr Error;
  bool Started = false;
  bool Done = false;
};

TSplitDeflater::TSplitDeflater(unsigned threads) {
  threads = std::max(1u, threads);
  maxInFlight_ = 2 * threads;
  if (threads > 1)
    for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { Work(); });
}

TSplitDeflater::~TSplitDeflater() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  queued_.notify_all();
  for (std::thread& t : threads_) t.join();
}

void TSplitDeflater::Compress(TPiece& piece, TDeflater& deflater) {
  size_t at = piece.Dict;
  const TReadEntryData read = [&](uint8_t* buf, size_t count) -> size_t {
    const size_t n = std::min({count, kMaxRead, piece.In.size() - at});
    std::memcpy(buf, piece.In.data() + at, n);
    at += n;
    return n;
  };
  piece.Out.reserve(piece.In.size() - piece.Dict + (piece.In.size() >> 6) + 1024);
  const TWriteArchiveData write = [&](const uint8_t* buf, size_t count) {
    piece.Out.insert(piece.Out.end(), buf, buf + count);
  };
  deflater.DeflatePiece(piece.Internal, piece.Level, piece.In.data(), piece.Dict, piece.Last, read, write);
}

void TSplitDeflater::Work() {
  TDeflater deflater;
  std::unique_lock lock(mutex_);
  for (;;) {
    queued_.wait(lock, [&] { return stop_ || !queue_.empty(); });
    if (stop_) return;
    std::shared_ptr<TPiece> piece = std::move(queue_.front());
    queue_.pop_front();
    piece->Started = true;
    lock.unlock();
    try {
      Compress(*piece, deflater);
    } catch (...) {
      piece->Error = std::current_exception();
    }
    lock.lock();
    piece->Done = true;
    done_.notify_all();
  }
}

// The next piece, its dictionary the end of `before`; null when `before` was the last
// (no byte follows it). The first piece is returned even when the input is empty.
std::shared_ptr<TSplitDeflater::TPiece> TSplitDeflater::ReadPiece(const TPiece* before, const TReadEntryData& read) {
  auto piece = std::make_shared<TPiece>();
  if (before) {
    const size_t own = before->In.size() - before->Dict;
    piece->Dict = std::min(own, kDictSize);
    piece->In.reserve(piece->Dict + kPieceSize);
    piece->In.assign(before->In.end() - static_cast<std::ptrdiff_t>(piece->Dict), before->In.end());
  }
  piece->In.resize(piece->Dict + kPieceSize);
  size_t got = 0;
  while (got < kPieceSize) {
    const size_t n = read(piece->In.data() + piece->Dict + got, std::min(kMaxRead, kPieceSize - got));
    if (n == 0 || n == 0xFFFF) break;
    got += std::min(n, kPieceSize - got);
  }
  piece->In.resize(piece->Dict + got);
  if (got == 0 && before) return nullptr;
  return piece;
}

// Takes back the pieces no worker has started and waits for the others.
void TSplitDeflater::Abandon(std::deque<std::shared_ptr<TPiece>>& inFlight) {
  std::unique_lock lock(mutex_);
  for (const auto& piece : inFlight) {
    auto queued = std::find(queue_.begin(), queue_.end(), piece);
    if (queued != queue_.end()) queue_.erase(queued);
    else if (piece->Started) done_.wait(lock, [&] { return piece->Done; });
  }
  inFlight.clear();
}

int64_t TSplitDeflater::Deflate(uint16_t& generalPurposeBitFlag, uint16_t& compressionMethod,
                                uint16_t& internalFileAttributes, int packLevel,
                                const TReadEntryData& read, const TWriteArchiveData& write) {
  const int level = std::clamp(packLevel, 1, 9);
  if (level <= 2) generalPurposeBitFlag |= zipfmt::kFlagDeflateFast;
  else if (level >= 8) generalPurposeBitFlag |= zipfmt::kFlagDeflateMax;
  compressionMethod = zipfmt::kMethodDeflated;

  std::deque<std::shared_ptr<TPiece>> inFlight;  // in the stream's order
  int64_t total = 0;
  bool first = true;
  // Waits for the oldest piece and writes it out.
  auto writeOldest = [&] {
    std::shared_ptr<TPiece> piece = inFlight.front();
    if (!threads_.empty()) {
      std::unique_lock lock(mutex_);
      done_.wait(lock, [&] { return piece->Done; });
    }
    inFlight.pop_front();
    if (piece->Error) std::rethrow_exception(piece->Error);
    if (first && internalFileAttributes == kInternalUnknown) internalFileAttributes = piece->Internal;
    first = false;
    for (size_t at = 0; at < piece->Out.size(); at += kWriteChunk)
      write(piece->Out.data() + at, std::min(kWriteChunk, piece->Out.size() - at));
    total += static_cast<int64_t>(piece->Out.size());
  };
  try {
    std::shared_ptr<TPiece> pending = ReadPiece(nullptr, read);
    while (pending) {
      // A piece is the last when nothing follows it, which only the next read can tell.
      std::shared_ptr<TPiece> next;
      if (pending->In.size() - pending->Dict == kPieceSize) next = ReadPiece(pending.get(), read);
      pending->Last = !next;
      pending->Level = level;
      if (threads_.empty()) {
        Compress(*pending, own_);
        pending->Done = true;
      } else {
        std::lock_guard lock(mutex_);
        queue_.push_back(pending);
        queued_.notify_one();
      }
      inFlight.push_back(std::move(pending));
      pending = std::move(next);
      while (!inFlight.empty() && (inFlight.size() >= maxInFlight_ || !pending)) writeOldest();
    }
  } catch (...) {
    Abandon(inFlight);
    throw;
  }
  return total;
}

}  // namespace kolvane
