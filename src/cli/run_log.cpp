/*
 * Replaces stdout and stderr with stdio streams whose write callback stamps the lines. Each new
 * stream writes to a duplicate of the old one's descriptor, and its state sits in a global because
 * the stream keeps a pointer to it. If a replacement cannot be made, the old stream stays in use,
 * unstamped.
 */
#include "cli/run_log.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "app/core/history.h"
#include "cli/output.h"

namespace kolvane::cli {

namespace {

struct TStampedStream {
  int Fd = -1;
  std::string Set;
  bool Dated = true;
  bool AtLineStart = true;
};

void WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n <= 0) return;
    data += n;
    size -= static_cast<size_t>(n);
  }
}

ssize_t StampedWrite(void* cookie, const char* data, size_t size) {
  auto* s = static_cast<TStampedStream*>(cookie);
  std::string out;
  for (size_t i = 0; i < size; ++i) {
    // The stamp waits for a line's first byte, so none trails the last newline, and a line split
    // over two writes gets one stamp.
    if (s->AtLineStart) {
      if (s->Dated) out += IsoLocalTime(static_cast<int64_t>(std::time(nullptr))) + " ";
      out += s->Set + ": ";
      s->AtLineStart = false;
    }
    out += data[i];
    if (data[i] == '\n') s->AtLineStart = true;
  }
  WriteAll(s->Fd, out.data(), out.size());
  // stdio expects the count of its own bytes taken, not the longer stamped length.
  return static_cast<ssize_t>(size);
}

// The two stamped streams live as long as the process (stdout and stderr do).
TStampedStream gStreams[2];

FILE* Stamped(FILE* original, TStampedStream& cookie, const std::string& set, bool dated) {
  // Text still buffered in the old stream goes out first, ahead of the stamped lines.
  std::fflush(original);
  cookie = TStampedStream{::dup(::fileno(original)), set, dated, true};
  if (cookie.Fd < 0) return original;
  cookie_io_functions_t io{};
  io.write = StampedWrite;
  FILE* f = fopencookie(&cookie, "w", io);
  if (!f) {
    ::close(cookie.Fd);
    return original;
  }
  // Whole lines reach the log together.
  std::setvbuf(f, nullptr, _IOLBF, 4096);
  return f;
}

}  // namespace

void StampOutputLines(const std::string& set) {
  const char* journal = std::getenv("JOURNAL_STREAM");
  const bool dated = !(journal && *journal);
  const std::string shown = Printable(set);
  stdout = Stamped(stdout, gStreams[0], shown, dated);
  stderr = Stamped(stderr, gStreams[1], shown, dated);
}

}  // namespace kolvane::cli
