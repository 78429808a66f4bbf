#include "app/core/text_file.h"

#include "platform/exception.h"
#include "platform/files.h"

namespace kolvane {

std::vector<std::string> ReadTextLines(const std::string& path) {
  platform::File file;
  if (!file.Open(path, platform::fmOpenRead | platform::fmShareDenyWrite)) platform::RaiseLastOSError(path);
  std::string data;
  char buffer[16384];
  for (;;) {
    int64_t got = file.Read(buffer, sizeof buffer);
    if (got < 0) platform::RaiseLastOSError(path);
    if (got == 0) break;
    data.append(buffer, static_cast<size_t>(got));
  }
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < data.size()) {
    size_t end = data.find('\n', start);
    if (end == std::string::npos) end = data.size();
    size_t stop = end;
    if (stop > start && data[stop - 1] == '\r') --stop;
    lines.push_back(data.substr(start, stop - start));
    start = end + 1;
  }
  return lines;
}

void WriteTextLines(const std::string& path, const std::vector<std::string>& lines) {
  std::string data;
  for (const std::string& line : lines) {
    data += line;
    data += "\r\n";
  }
  // Written beside the old file and renamed over it: a full disk or a crash keeps the old
  // set, synch set or history whole.
  platform::TReplacingFile file;
  if (!file.Create(path)) platform::RaiseLastOSError(path);
  if (file.Out().Write(data.data(), static_cast<int64_t>(data.size())) != static_cast<int64_t>(data.size())) {
    // A short write (full disk) sets LastError like a failed one.
    if (platform::LastError() == platform::ERROR_SUCCESS) platform::SetLastError(platform::ERROR_DISK_FULL);
    platform::RaiseLastOSError(path);
  }
  if (!file.Commit(true)) platform::RaiseLastOSError(path);
}

std::string TrimBlanks(const std::string& text) {
  size_t first = 0, last = text.size();
  while (first < last && static_cast<unsigned char>(text[first]) <= ' ') ++first;
  while (last > first && static_cast<unsigned char>(text[last - 1]) <= ' ') --last;
  return text.substr(first, last - first);
}

}  // namespace kolvane
