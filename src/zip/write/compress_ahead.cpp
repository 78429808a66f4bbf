#include "zip/write/compress_ahead.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "codec/crc32.h"
#include "format/zip_format.h"
#include "codec/deflate.h"
#include "zip/write/deflate_choice.h"

namespace kolvane {

namespace {

// Pieces in which a worker reads its file (the compressor asks for at most 65534).
constexpr size_t kMaxRead = 65534;

}  // namespace

unsigned TCompressAhead::ThreadsFor(int setting) {
  if (setting > 0) return static_cast<unsigned>(setting);
  // hardware_concurrency may return 0 when the count is unknown, hence the floor of one.
  return std::max(1u, std::thread::hardware_concurrency());
}

TCompressAhead::TCompressAhead(std::vector<TJob> jobs, int level, unsigned threads,
                               std::string spillFolder, int64_t leaveAbove)
    : level_(level), leaveAbove_(leaveAbove), spillFolder_(std::move(spillFolder)) {
  slots_.reserve(jobs.size());
  for (size_t i = 0; i < jobs.size(); ++i) {
    // A path listed twice keeps both indexes, in job order, and each Take uses up one.
    byName_[jobs[i].WinPath].push_back(i);
    slots_.push_back(TSlot{std::move(jobs[i]), TState::Waiting, nullptr});
  }
  threads = std::min<unsigned>(threads, static_cast<unsigned>(slots_.size()));
  memoryBudget_ = kMemoryPerWorker * std::max(1u, threads);
  // Threads start last because slots_ must not grow afterwards: workers hold references into it
  // while unlocked.
  for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { Work(); });
}

TCompressAhead::~TCompressAhead() {
  {
    std::lock_guard lock(mutex_);
    // Set under the mutex, or a worker about to wait could miss the wake-up. A worker inside Pack
    // finishes its file before it sees the flag.
    stop_ = true;
  }
  changed_.notify_all();
  for (std::thread& t : threads_) t.join();
}

// The caller holds mutex_. The sizes subtracted are the ones Work added, so the budgets balance.
void TCompressAhead::Release(TSlot& slot) {
  if (slot.Result) {
    memory_ -= static_cast<int64_t>(slot.Result->Head.size());
    spilled_ -= slot.Result->Rest.Size();
    slot.Result.reset();
  }
  slot.State = TState::Claimed;
}

void TCompressAhead::Work() {
  TDeflater deflater;  // one set of buffers for every file this worker packs
  TDeflater probe;     // and one for judging whether a file is worth it
  std::unique_lock lock(mutex_);
  for (;;) {
    while (next_ < slots_.size() && slots_[next_].State != TState::Waiting) ++next_;
    changed_.wait(lock, [&] { return stop_ || next_ >= slots_.size() || HasRoom(); });
    if (stop_) return;
    while (next_ < slots_.size() && slots_[next_].State != TState::Waiting) ++next_;
    if (next_ >= slots_.size()) return;
    TSlot& slot = slots_[next_++];
    slot.State = TState::Working;
    lock.unlock();
    std::unique_ptr<TPackedEntry> packed;
    try {
      packed = Pack(slot.Job, deflater, probe);
    } catch (...) {
      packed.reset();  // the writer compresses it itself and meets the error there
    }
    lock.lock();
    if (packed) {
      memory_ += static_cast<int64_t>(packed->Head.size());
      spilled_ += packed->Rest.Size();
    }
    slot.Result = std::move(packed);
    slot.State = slot.Result ? TState::Done : TState::Failed;
    if (&slot < slots_.data() + taken_) Release(slot);  // the writer went past it meanwhile
    changed_.notify_all();
  }
}

std::unique_ptr<TPackedEntry> TCompressAhead::Pack(const TJob& job, TDeflater& deflater, TDeflater& probe) {
  platform::TPlainReader in;
  if (!in.Open(job.HostPath)) return nullptr;
  auto identity = in.Identity();
  if (!identity || (leaveAbove_ >= 0 && identity->Size > leaveAbove_)) return nullptr;
  auto packed = std::make_unique<TPackedEntry>();
  packed->Identity = *identity;
  packed->Method = zipfmt::kMethodDeflated;
  packed->Internal = kInternalUnknown;
  uint32_t crc = kCrcInit;
  bool failed = false;

  // The file's start, read once: it decides, then it is the first input of the deflate.
  std::vector<uint8_t> start;
  if (identity->Size >= kProbeFrom) {
    start.resize(kProbeBytes);
    size_t got = 0;
    while (got < start.size()) {
      const int64_t n = in.Read(start.data() + got, static_cast<int64_t>(start.size() - got));
      if (n < 0) return nullptr;
      if (n == 0) break;
      got += static_cast<size_t>(n);
    }
    start.resize(got);
    if (!WorthDeflating(probe, start.data(), start.size())) {
      packed->StoreInstead = true;
      return packed;
    }
  }
  size_t startAt = 0;
  TReadEntryData read = [&](uint8_t* buf, size_t count) -> size_t {
    count = std::min(count, kMaxRead);
    size_t got = 0;
    if (startAt < start.size()) {
      got = std::min(count, start.size() - startAt);
      std::memcpy(buf, start.data() + startAt, got);
      startAt += got;
    }
    while (got < count) {
      const int64_t n = in.Read(buf + got, static_cast<int64_t>(count - got));
      if (n < 0) {
        failed = true;
        return 0;
      }
      if (n == 0) break;
      got += static_cast<size_t>(n);
    }
    crc = CrcUpdate(crc, buf, got);
    packed->Size += static_cast<int64_t>(got);
    return got;
  };
  TWriteArchiveData write = [&](const uint8_t* buf, size_t count) {
    const size_t room = kMemoryCap - std::min(kMemoryCap, packed->Head.size());
    const size_t head = std::min(room, count);
    packed->Head.insert(packed->Head.end(), buf, buf + head);
    if (head < count) {
      if (!packed->Rest.IsOpen() && !packed->Rest.Create(spillFolder_)) throw std::runtime_error("spill");
      if (!packed->Rest.Write(buf + head, static_cast<int64_t>(count - head))) throw std::runtime_error("spill");
    }
  };
  packed->CompressedSize =
      deflater.Deflate(packed->Flags, packed->Method, packed->Internal, level_, read, write);
  // A read error, or a file that changed while it was read, is for the writer to meet.
  auto after = in.Identity();
  if (failed || !after || !(*after == *identity) || packed->Size != identity->Size) return nullptr;
  // Deflated but not smaller after all: stored from the file, the output dropped unread.
  if (packed->Method == zipfmt::kMethodDeflated && packed->CompressedSize >= packed->Size) {
    auto store = std::make_unique<TPackedEntry>();
    store->Identity = *identity;
    store->StoreInstead = true;
    return store;
  }
  if (packed->Rest.IsOpen() && !packed->Rest.Rewind()) return nullptr;
  packed->Crc = ~crc;
  return packed;
}

std::unique_ptr<TPackedEntry> TCompressAhead::Take(const std::string& winPath) {
  std::unique_lock lock(mutex_);
  auto it = byName_.find(winPath);
  if (it == byName_.end()) return nullptr;
  std::deque<size_t>& uses = it->second;
  while (!uses.empty() && uses.front() < taken_) uses.pop_front();
  if (uses.empty()) return nullptr;
  const size_t index = uses.front();
  uses.pop_front();
  // The writer asks in the order of the jobs: whatever it passed over is not wanted.
  for (size_t i = taken_; i < index; ++i)
    if (slots_[i].State != TState::Working) Release(slots_[i]);
  taken_ = index;  // not index + 1 yet: a worker finishing this slot must keep its result
  TSlot& slot = slots_[index];
  std::unique_ptr<TPackedEntry> result;
  // A Waiting slot is not waited for: marking it Claimed below makes workers skip it.
  if (slot.State != TState::Waiting) {
    changed_.wait(lock, [&] { return slot.State != TState::Working; });
    if (slot.Result) {
      memory_ -= static_cast<int64_t>(slot.Result->Head.size());
      spilled_ -= slot.Result->Rest.Size();
      result = std::move(slot.Result);
    }
  }
  slot.State = TState::Claimed;
  taken_ = index + 1;
  // Taking or dropping results may have made room for workers held back by the budgets.
  changed_.notify_all();
  return result;
}

}  // namespace kolvane
