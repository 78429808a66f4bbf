// The buffered stream against a plain memory stream: each input byte pair is one operation
// (write, read, seek from each origin, size change, flush) with a length from the second
// byte; both streams must give the same answers and end with the same bytes. The inner
// stream may refuse writes past a limit taken from the first byte, as a full disk does.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/streams.h"

namespace {

using kolvane::TMemoryStream;

// A memory stream that holds at most `limit` bytes.
class FullDisk : public TMemoryStream {
 public:
  explicit FullDisk(int64_t limit) : limit_(limit) {}
  int64_t Write(const void* buffer, int64_t count) override {
    int64_t room = std::max<int64_t>(0, limit_ - Position());
    return TMemoryStream::Write(buffer, std::min(count, room));
  }

 private:
  int64_t limit_;
};

// Lengths around the buffer's size matter most.
int64_t Length(uint8_t b) {
  static const int64_t kSizes[] = {0, 1, 2, 7, 100, 4096, 8191, 8192, 8193, 16384, 20000};
  return b < 128 ? b : kSizes[b % std::size(kSizes)];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const bool limited = data[0] & 0x80;
  const int64_t limit = limited ? (data[0] & 0x7F) * 512 : INT64_MAX;
  FullDisk inner(limit);
  TMemoryStream model;
  std::string bytes(20000, '\0');
  std::string got(20000, '\0'), want(20000, '\0');
  {
    kolvane::TBufferStream s(inner);
    for (size_t at = 1; at + 1 < size; at += 2) {
      const uint8_t op = data[at] % 7;
      const int64_t n = Length(data[at + 1]);
      switch (op) {
        case 0: {  // write
          for (int64_t i = 0; i < n; ++i) bytes[i] = static_cast<char>(at + i);
          int64_t w = s.Write(bytes.data(), n);
          if (limited) {
            // Past a full disk the answers differ by design; stop comparing there.
            if (w < n || !s.Flush()) return 0;
            model.WriteBuffer(bytes.data(), n);
          } else if (w != model.Write(bytes.data(), n)) {
            __builtin_trap();
          }
          break;
        }
        case 1: {  // read
          int64_t a = s.Read(got.data(), n);
          int64_t b = model.Read(want.data(), n);
          if (a != b || got.compare(0, a, want, 0, b) != 0) __builtin_trap();
          break;
        }
        case 2:  // also past the end
          if (s.Seek(n, kolvane::soFromBeginning) != model.Seek(n, kolvane::soFromBeginning))
            __builtin_trap();
          break;
        case 3:  // also before the start, which fails
          if (s.Seek(-n, kolvane::soFromCurrent) != model.Seek(-n, kolvane::soFromCurrent))
            __builtin_trap();
          break;
        case 4: {
          int64_t back = std::min(n, model.Size());
          if (s.Seek(back, kolvane::soFromEnd) != model.Seek(-back, kolvane::soFromEnd))
            __builtin_trap();
          break;
        }
        case 5:
          if (limited) break;
          s.SetSize(n);
          model.SetSize(n);
          break;
        default:
          if (!s.Flush()) __builtin_trap();
          break;
      }
      if (s.Position() != model.Position() || s.Size() != model.Size()) __builtin_trap();
    }
    if (!s.Flush()) __builtin_trap();
  }
  if (inner.Bytes() != model.Bytes()) __builtin_trap();
  return 0;
}
