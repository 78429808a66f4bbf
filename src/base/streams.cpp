/*
 * Moves bytes between callers, platform files and memory, with an optional buffer in between. The
 * exact-count calls and CopyFrom are built on the virtual Read, Write and Seek, so a short
 * transfer in a concrete stream surfaces there as an exception. TBufferStream uses one block of
 * memory for both read-ahead and pending writes, so each change of direction must first empty it:
 * reads flush, writes seek the inner stream back. Its cached inner position and its state together
 * give the logical position, which the code that changes either must keep true.
 */
#include "base/streams.h"

#include <algorithm>
#include <cstring>

#include "platform/exception.h"
#include "base/stream_messages.h"
#include "base/errors.h"

namespace kolvane {
namespace {

constexpr int64_t kCopyChunk = 0xF000;  // CopyFrom's buffer

// Puts `arg` in place of the first "%s" or "%d" of a message taken from a table.
std::string FormatMessage(std::string text, const std::string& arg) {
  // "%s" is looked for in the whole text first, so it wins over an earlier "%d". Both marks are
  // two characters long, hence the fixed replace length; a text with neither comes back unchanged.
  for (const char* mark : {"%s", "%d"}) {
    size_t at = text.find(mark);
    if (at != std::string::npos) return text.replace(at, 2, arg);
  }
  return text;
}

bool ToOrigin(int origin, platform::SeekOrigin& out) {
  switch (origin) {
    case soFromBeginning: out = platform::SeekOrigin::Begin; return true;
    case soFromCurrent: out = platform::SeekOrigin::Current; return true;
    case soFromEnd: out = platform::SeekOrigin::End; return true;
    default: return false;
  }
}

}  // namespace

std::string WriteErrorMessage() {
  // Reads the thread's last system error, so call it straight after the failed write, before
  // another system call can replace the code.
  const int code = platform::LastError();
  if (code == platform::ERROR_DISK_FULL || code == platform::ERROR_HANDLE_DISK_FULL) return kDiskFullMessage;
  return "Stream write error";
}

// --- TStream ---

int64_t TStream::Size() {
  // The position must be saved before the seek to the end, which moves it.
  int64_t position = Seek(0, soFromCurrent);
  int64_t size = Seek(0, soFromEnd);
  Seek(position, soFromBeginning);
  return size;
}

void TStream::SetSize(int64_t /*size*/) { throw EStreamError("Stream size cannot be changed"); }

void TStream::ReadBuffer(void* buffer, int64_t count) {
  // A zero count never reaches Read, so an empty vector's data pointer may be passed, as
  // LoadFromStream does for an empty source.
  if (count != 0 && Read(buffer, count) != count) throw EReadError("Stream read error");
}

void TStream::WriteBuffer(const void* buffer, int64_t count) {
  if (count != 0 && Write(buffer, count) != count) throw EWriteError(WriteErrorMessage());
}

int64_t TStream::CopyFrom(TStream& source, int64_t count) {
  if (count == 0) {
    source.SetPosition(0);
    count = source.Size();
  }
  // The lower bound of 1 keeps the chunk non-empty. A count of 100000 gives a 61440-byte chunk and
  // two passes, 61440 and then 38560 bytes; an empty source skips the loop and returns 0.
  std::vector<uint8_t> chunk(static_cast<size_t>(std::clamp<int64_t>(count, 1, kCopyChunk)));
  for (int64_t left = count; left > 0;) {
    int64_t n = std::min<int64_t>(left, static_cast<int64_t>(chunk.size()));
    source.ReadBuffer(chunk.data(), n);
    WriteBuffer(chunk.data(), n);
    left -= n;
  }
  return count;
}

// --- THandleStream ---

int64_t THandleStream::Read(void* buffer, int64_t count) {
  if (count <= 0) return 0;
  int64_t n = file_->Read(buffer, count);
  // A negative result from the file becomes 0 to keep the stream contract; ReadBuffer then sees
  // the short count and raises.
  return n < 0 ? 0 : n;
}

int64_t THandleStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  int64_t n = file_->Write(buffer, count);
  return n < 0 ? 0 : n;
}

int64_t THandleStream::Seek(int64_t offset, int origin) {
  platform::SeekOrigin o;
  if (!ToOrigin(origin, o)) {
    // No file call is made for an unknown origin, so the error code is set by hand for callers
    // that look at LastError.
    platform::SetLastError(platform::ERROR_INVALID_PARAMETER);
    return -1;
  }
  return file_->Seek(offset, o);
}

int64_t THandleStream::Size() { return file_->Size(); }

void THandleStream::SetSize(int64_t size) {
  Seek(size, soFromBeginning);
  if (!file_->SetSize(size)) platform::RaiseLastOSError(file_->Path());
}

// --- TFileStream ---

TFileStream::TFileStream(const std::string& fileName, int mode) : fileName_(fileName) {
  if (!own_.Open(fileName, mode)) {
    std::string reason = platform::SysErrorMessage(platform::LastError());
    // Only a mode exactly equal to fmCreate counts as creating; any other mode reports an open
    // error.
    if (mode == platform::fmCreate)
      throw EFCreateError("Cannot create file \"" + fileName + "\". " + reason);
    throw EFOpenError("Cannot open file \"" + fileName + "\". " + reason);
  }
  file_ = &own_;
}

// --- TMemoryStream ---

TMemoryStream::TMemoryStream(std::string_view bytes) : data_(bytes.begin(), bytes.end()) {}

int64_t TMemoryStream::Read(void* buffer, int64_t count) {
  int64_t size = Size();
  // Seek may leave the position past the end, so this test also keeps the subtraction below
  // positive. With 10 bytes, position 8 and count 5, 2 bytes are read.
  if (count <= 0 || position_ >= size) return 0;
  int64_t n = std::min(count, size - position_);
  std::memcpy(buffer, data_.data() + position_, static_cast<size_t>(n));
  position_ += n;
  return n;
}

int64_t TMemoryStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  int64_t end = position_ + count;
  // resize zero-fills, which covers a gap left by Seek: with 10 bytes and position 15, writing 3
  // makes the size 18 and bytes 10 to 14 zero.
  if (end > Size()) data_.resize(static_cast<size_t>(end));
  std::memcpy(data_.data() + position_, buffer, static_cast<size_t>(count));
  position_ = end;
  return count;
}

int64_t TMemoryStream::Seek(int64_t offset, int origin) {
  int64_t target;
  switch (origin) {
    case soFromBeginning: target = offset; break;
    case soFromCurrent: target = position_ + offset; break;
    case soFromEnd: target = Size() + offset; break;
    default: return position_;
  }
  if (target < 0) return -1;
  position_ = target;
  return position_;
}

void TMemoryStream::SetSize(int64_t size) {
  // Checked before the cast, which would turn a negative size into a huge unsigned one.
  if (size < 0) throw EStreamError("Stream size cannot be changed");
  data_.resize(static_cast<size_t>(size));
  position_ = std::min(position_, size);
}

void TMemoryStream::Clear() {
  data_.clear();
  position_ = 0;
}

void TMemoryStream::LoadFromStream(TStream& source) {
  source.SetPosition(0);
  int64_t size = source.Size();
  // Reads into a separate vector and swaps only on success, so a read that raises leaves the old
  // contents and position as they were.
  std::vector<uint8_t> data(static_cast<size_t>(std::max<int64_t>(size, 0)));
  source.ReadBuffer(data.data(), size);
  data_.swap(data);
  position_ = 0;
}

void TMemoryStream::SaveToStream(TStream& dest) {
  dest.WriteBuffer(data_.data(), Size());
}

// --- TBufferStream ---

TBufferStream::TBufferStream(TStream& inner)
    : inner_(&inner), buffer_(new uint8_t[kStreamBufferSize]) {
  // Both pointers at the start of the block is the empty form that DiscardBuffer restores.
  cur_ = end_ = buffer_.get();
}

TBufferStream::~TBufferStream() {
  try {
    // This may still write, so the inner stream must outlive the buffer.
    Flush();
  } catch (...) {
    // A destructor must not throw; Flush before destruction reports the failure.
  }
}

int64_t TBufferStream::InnerPosition() {
  if (innerPos_ < 0) innerPos_ = inner_->Position();
  return innerPos_;
}

int64_t TBufferStream::InnerRead(void* buffer, int64_t count) {
  int64_t n = inner_->Read(buffer, count);
  // An unknown position stays unknown here; InnerPosition asks the inner stream when it is next
  // needed.
  if (n > 0 && innerPos_ >= 0) innerPos_ += n;
  return n;
}

int64_t TBufferStream::InnerWrite(const void* buffer, int64_t count) {
  int64_t n = inner_->Write(buffer, count);
  if (n > 0 && innerPos_ >= 0) innerPos_ += n;
  return n;
}

int64_t TBufferStream::InnerSeek(int64_t position) {
  // A failed seek returns -1, which is also the mark for "not known", so the next InnerPosition
  // asks again instead of trusting a stale value.
  innerPos_ = inner_->Seek(position, soFromBeginning);
  return innerPos_;
}

void TBufferStream::DiscardBuffer() {
  cur_ = end_ = buffer_.get();
  state_ = bsIdle;
}

bool TBufferStream::Flush() {
  if (state_ != bsWriting) return true;
  uint8_t* base = buffer_.get();
  int64_t pending = cur_ - base;
  // If 5000 of 8192 pending bytes go out, the other 3192 move to the front and the state stays
  // bsWriting, so a later Flush resumes with them.
  int64_t n = pending > 0 ? InnerWrite(base, pending) : 0;
  if (n >= pending) {
    DiscardBuffer();
    return true;
  }
  if (n > 0) {  // keep what did not go out, at the front
    std::memmove(base, base + n, static_cast<size_t>(pending - n));
    cur_ -= n;
  }
  return false;
}

void TBufferStream::DropReadAhead() {
  if (state_ != bsReading) return;
  // With no unread bytes the inner stream already stands at the logical position and needs no
  // seek.
  if (end_ > cur_) InnerSeek(InnerPosition() - (end_ - cur_));
  DiscardBuffer();
}

int64_t TBufferStream::LogicalPosition() {
  int64_t inner = InnerPosition();
  switch (state_) {
    // With the inner stream at 8192 and 8092 bytes unread, the caller is at 100.
    case bsReading: return inner - (end_ - cur_);
    case bsWriting: return inner + (cur_ - buffer_.get());
    default: return inner;
  }
}

int64_t TBufferStream::Read(void* buffer, int64_t count) {
  if (count <= 0) return 0;
  // While writing, end_ stays at the start of the block and cur_ runs ahead of it, so without this
  // flush avail would be negative.
  if (state_ == bsWriting && !Flush()) throw EWriteError(WriteErrorMessage());
  auto* out = static_cast<uint8_t*>(buffer);
  uint8_t* base = buffer_.get();
  int64_t done = 0;
  while (done < count) {
    int64_t avail = end_ - cur_;
    if (avail == 0) {
      int64_t want = count - done;
      // Tested again each time the buffer runs dry: with 3000 bytes unread, a read of 20000 copies
      // those and fetches 17000 directly, while a read of 10000 refills the buffer for the last
      // 7000.
      if (want >= static_cast<int64_t>(kStreamBufferSize)) {
        // A large read goes straight to the caller's memory.
        DiscardBuffer();
        int64_t n = InnerRead(out + done, want);
        if (n <= 0) break;
        done += n;
        continue;
      }
      int64_t n = InnerRead(base, static_cast<int64_t>(kStreamBufferSize));
      if (n <= 0) {
        DiscardBuffer();
        break;
      }
      cur_ = base;
      end_ = base + n;
      state_ = bsReading;
      avail = n;
    }
    int64_t k = std::min(avail, count - done);
    std::memcpy(out + done, cur_, static_cast<size_t>(k));
    cur_ += k;
    done += k;
  }
  return done;
}

int64_t TBufferStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  DropReadAhead();
  const auto* in = static_cast<const uint8_t*>(buffer);
  uint8_t* base = buffer_.get();
  int64_t done = 0;
  while (done < count) {
    int64_t pending = cur_ - base;
    int64_t left = count - done;
    // Writing through is allowed only with nothing pending, or this block would overtake earlier
    // bytes.
    if (pending == 0 && left >= static_cast<int64_t>(kStreamBufferSize)) {
      // Nothing pending and a large block: write it through.
      int64_t n = InnerWrite(in + done, left);
      if (n > 0) done += n;
      if (n < left) break;
      continue;
    }
    // There is room for at least one byte, because a full block is flushed below and, if that
    // fails, loses this call's unsent bytes.
    int64_t k = std::min(static_cast<int64_t>(kStreamBufferSize) - pending, left);
    std::memcpy(cur_, in + done, static_cast<size_t>(k));
    cur_ += k;
    done += k;
    state_ = bsWriting;
    if (cur_ == base + kStreamBufferSize && !Flush()) {
      // The medium is full: this call's bytes that did not go out are not written (the
      // caller learns it from the count); earlier calls' bytes stay pending.
      int64_t drop = std::min<int64_t>(cur_ - base, k);
      // Say 8000 bytes were pending and 192 of this call filled the block. If 100 go out, all 192
      // are dropped and 7900 older bytes stay; if 8100 go out, the 92 left are dropped and 100 of
      // this call count as written.
      cur_ -= drop;
      done -= drop;
      if (cur_ == base) DiscardBuffer();
      break;
    }
  }
  return done;
}

int64_t TBufferStream::Size() {
  int64_t size = inner_->Size();
  // With the inner size 100 and position 90, 5 pending bytes leave the size at 100, while 20 make
  // it 110.
  if (state_ == bsWriting) size = std::max(size, InnerPosition() + (cur_ - buffer_.get()));
  return size;
}

int64_t TBufferStream::Seek(int64_t offset, int origin) {
  int64_t position = LogicalPosition();
  int64_t target;
  switch (origin) {
    case soFromBeginning: target = offset; break;
    case soFromCurrent: target = position + offset; break;
    // The sign of the offset is ignored: at size 1000, both 10 and -10 give 990. TMemoryStream
    // adds the signed offset instead.
    case soFromEnd: target = Size() - (offset < 0 ? -offset : offset); break;
    default:
      throw EStreamError(
          FormatMessage(StreamMessage(smInvalidSeekOrigin), std::to_string(origin)));
  }
  // This early return lets Position() be called freely without flushing or losing the read-ahead.
  if (target == position) return position;
  if (target < 0) return -1;  // before the start: fails and changes nothing
  if (state_ == bsReading) {
    // A target inside the read-ahead only moves within it: the bytes there are the inner
    // stream's bytes at those positions.
    uint8_t* base = buffer_.get();
    int64_t first = position - (cur_ - base);
    int64_t last = position + (end_ - cur_);
    // The end itself is included: cur_ then equals end_ and the next Read refills from there.
    if (target >= first && target <= last) {
      cur_ = base + (target - first);
      return target;
    }
  }
  if (state_ == bsWriting && !Flush()) throw EStreamError(StreamMessage(smSeekError));
  // Read-ahead can be dropped without seeking back, since the seek that follows is absolute.
  DiscardBuffer();
  return InnerSeek(target);
}

void TBufferStream::SetSize(int64_t size) {
  if (state_ == bsWriting && !Flush()) throw EWriteError(WriteErrorMessage());
  // Taken before the buffer is dropped, because unread bytes count in the logical position.
  int64_t position = LogicalPosition();
  DiscardBuffer();
  innerPos_ = -1;  // a resize may move the inner stream
  inner_->SetSize(size);
  InnerSeek(std::min(position, size));
}

// --- TBufferedFileStream ---

TBufferedFileStream::TBufferedFileStream(const std::string& fileName, int mode)
    : TBufferedFileStream(std::make_unique<TFileStream>(fileName, mode)) {}

// The base is initialized before file_, so the pointer is dereferenced before the move empties it;
// the TFileStream itself does not move.
TBufferedFileStream::TBufferedFileStream(std::unique_ptr<TFileStream> file)
    : TBufferStream(*file), file_(std::move(file)) {}

TBufferedFileStream::~TBufferedFileStream() {
  // file_ is destroyed before the base destructor runs, so this is the last point where pending
  // bytes can reach the file.
  try {
    Flush();
  } catch (...) {
    // As in the base: Flush before destruction to learn of a failure.
  }
  DiscardBuffer();  // the base must not write to the file once it is closed
}

}  // namespace kolvane
