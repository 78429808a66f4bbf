// Byte streams of the engine: the toolkit's TStream base, streams over platform files and
// memory, and the buffered stream through which every archive, disk and input file passes.
//
// Positions and sizes are 64-bit. Read and Write return the bytes moved (short at the end
// of the data or on a failure, never negative); ReadBuffer and WriteBuffer raise when the
// whole count does not move.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "base/errors.h"

namespace kolvane {

// Seek origins (the toolkit's values).
constexpr int soFromBeginning = 0;
constexpr int soFromCurrent = 1;
constexpr int soFromEnd = 2;

class TStream {
 public:
  virtual ~TStream() = default;
  TStream() = default;
  TStream(const TStream&) = delete;
  TStream& operator=(const TStream&) = delete;

  // Reads up to `count` bytes; the number read, 0 at the end or on an error.
  virtual int64_t Read(void* buffer, int64_t count) = 0;
  // Writes up to `count` bytes; the number written (short when the medium is full).
  virtual int64_t Write(const void* buffer, int64_t count) = 0;
  // Moves to `offset` from `origin` (soFrom...); the new position, or -1 on failure.
  virtual int64_t Seek(int64_t offset, int origin) = 0;
  // The whole length; by default found by seeking to the end and back.
  virtual int64_t Size();
  // Truncates or extends; raises EStreamError where the stream cannot be resized.
  virtual void SetSize(int64_t size);

  // The current position (Seek(0, soFromCurrent)).
  int64_t Position() { return Seek(0, soFromCurrent); }
  // Moves to an absolute position.
  void SetPosition(int64_t position) { Seek(position, soFromBeginning); }

  // Reads exactly `count` bytes or raises EReadError "Stream read error".
  void ReadBuffer(void* buffer, int64_t count);
  // Writes exactly `count` bytes or raises EWriteError "Stream write error".
  void WriteBuffer(const void* buffer, int64_t count);
  // Copies `count` bytes from the source's position (count 0: the whole source from its
  // start); the bytes copied. Raises like ReadBuffer/WriteBuffer on a short transfer.
  int64_t CopyFrom(TStream& source, int64_t count);
};

// A stream over an open platform file it does not own.
class THandleStream : public TStream {
 public:
  explicit THandleStream(platform::File& file) : file_(&file) {}

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, int origin) override;
  int64_t Size() override;
  // Moves to `size` and ends the file there (the toolkit's rule); raises EOSError on failure.
  void SetSize(int64_t size) override;

  // The system handle of the file (-1 when closed).
  int Handle() const { return file_->Handle(); }
  // The file itself (dates, path).
  platform::File& FileHandle() const { return *file_; }

 protected:
  THandleStream() = default;  // for TFileStream, which sets file_ once its file is open
  platform::File* file_ = nullptr;
};

// A stream that opens and owns its file. `mode` is a platform open mode (fmOpenRead |
// fmShareDenyWrite, ..., or fmCreate). A failure raises EFCreateError
// "Cannot create file "<name>". <system message>" or EFOpenError "Cannot open file ...".
class TFileStream : public THandleStream {
 public:
  TFileStream(const std::string& fileName, int mode);
  const std::string& FileName() const { return fileName_; }

 private:
  platform::File own_;
  std::string fileName_;
};

// A growable stream in memory.
class TMemoryStream : public TStream {
 public:
  TMemoryStream() = default;
  explicit TMemoryStream(std::string_view bytes);

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  // Any position at or above 0 is allowed (writing there fills the gap with zeros); a
  // negative target answers -1 and an unknown origin the unchanged position.
  int64_t Seek(int64_t offset, int origin) override;
  int64_t Size() override { return static_cast<int64_t>(data_.size()); }
  // Keeps the position, clamped to the new size.
  void SetSize(int64_t size) override;

  void Clear();
  const uint8_t* Memory() const { return data_.data(); }
  std::string_view Bytes() const {
    return {reinterpret_cast<const char*>(data_.data()), data_.size()};
  }
  // Replaces the contents with the source's whole data; the position becomes 0.
  void LoadFromStream(TStream& source);
  // Writes the whole contents to `dest` at its position.
  void SaveToStream(TStream& dest);

 private:
  std::vector<uint8_t> data_;
  int64_t position_ = 0;
};

constexpr size_t kStreamBufferSize = 8192;

// A read/write buffer in front of another stream, which it does not own. While the buffer
// stands in front of it, the inner stream is moved only through the buffer: the buffer
// keeps the inner position itself rather than asking for it at every seek.
//
// The buffer is in one of three states: idle (empty), reading (read-ahead of the inner
// stream, [cur_, end_) not yet delivered) or writing ([buffer_, cur_) pending). The logical
// position is the inner position minus the unread bytes, or plus the pending ones. Pending
// bytes go out when the buffer fills, before a read, at a seek that moves, on Flush and at
// destruction (where a failure is swallowed: call Flush to learn of it).
class TBufferStream : public TStream {
 public:
  explicit TBufferStream(TStream& inner);
  ~TBufferStream() override;

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  // A seek to the logical position does nothing; any other first writes the pending bytes
  // (EStreamError "Seek error" when that fails) and drops the read-ahead. soFromEnd counts
  // back from the logical size by |offset|. A target before the start answers -1 and
  // changes nothing. An unknown origin raises EStreamError "Invalid seek origin (<n>)".
  int64_t Seek(int64_t offset, int origin) override;
  // The larger of the inner size and the end of the pending bytes.
  int64_t Size() override;
  // Writes the pending bytes, resizes the inner stream and keeps the logical position
  // (clamped to the new size).
  void SetSize(int64_t size) override;

  // Writes the pending bytes; false when the inner stream took fewer (those stay pending).
  bool Flush();

 protected:
  // Forgets the pending bytes and the read-ahead without touching the inner stream.
  void DiscardBuffer();

 private:
  enum TBufferState : uint8_t { bsIdle = 0, bsReading = 1, bsWriting = 2 };

  int64_t LogicalPosition();
  int64_t InnerPosition();
  void DropReadAhead();  // reading -> idle, the inner stream back at the logical position
  // The inner stream's calls, keeping innerPos_.
  int64_t InnerRead(void* buffer, int64_t count);
  int64_t InnerWrite(const void* buffer, int64_t count);
  int64_t InnerSeek(int64_t position);

  TStream* inner_;
  int64_t innerPos_ = -1;  // the inner stream's position, -1 when not known
  std::unique_ptr<uint8_t[]> buffer_;
  uint8_t* cur_;
  uint8_t* end_;
  TBufferState state_ = bsIdle;
};

// A buffered stream over a file it opens (modes and errors as TFileStream). The file is
// closed after the pending bytes are written.
class TBufferedFileStream : public TBufferStream {
 public:
  TBufferedFileStream(const std::string& fileName, int mode);
  ~TBufferedFileStream() override;

  int Handle() const { return file_->Handle(); }
  platform::File& FileHandle() const { return file_->FileHandle(); }
  const std::string& FileName() const { return file_->FileName(); }

 private:
  // The file is opened before the base class is built, so the base can buffer it.
  explicit TBufferedFileStream(std::unique_ptr<TFileStream> file);
  std::unique_ptr<TFileStream> file_;
};

}  // namespace kolvane
