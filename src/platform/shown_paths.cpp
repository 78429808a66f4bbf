// Paths as the user reads them: host paths in place of the drive space's Windows paths.
#include "platform/paths.h"

#include "platform/ascii.h"

namespace kolvane::platform {

namespace {

// A full path of the drive space ("C:\x", "\\server\share"); a stored name such as
// "Data\a.txt" is no path on this computer and is shown as it is.
bool IsFullPath(const std::string& p) {
  const bool letter = p.size() >= 3 && ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z'));
  return (letter && p[1] == ':' && p[2] == '\\') || p.rfind("\\\\", 0) == 0;
}

}  // namespace

std::string ShownPath(const std::string& winPath) {
  if (!IsFullPath(winPath)) return winPath;
  if (auto host = ToHostPath(winPath)) return *host;
  // A pattern or a file that is gone: its folder may still be there.
  const size_t sep = winPath.find_last_of('\\');
  if (sep != std::string::npos && sep > 2) {
    if (auto folder = ToHostPath(winPath.substr(0, sep)))
      return *folder + (folder->back() == '/' ? "" : "/") + winPath.substr(sep + 1);
  }
  return winPath;
}

std::string ShownEntry(const std::string& entry) {
  if (entry.empty() || entry[0] != '>') return ShownPath(entry);
  const std::string folder = ExtractFilePath(entry.substr(1));
  const std::string host = ShownPath(ExcludeTrailingBackslash(folder));
  const std::string mask = ExtractFileName(entry);
  if (mask != "*.*") return host + "/" + mask + " (and sub-folders)";
  return host + (host == "/" ? "" : "/") + " (and sub-folders)";
}

std::string ShownMessage(const std::string& message) {
  std::string out;
  size_t i = 0;
  while (i < message.size()) {
    const char c = message[i];
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    const bool drive = letter && i + 2 < message.size() && message[i + 1] == ':' && message[i + 2] == '\\' &&
                       (i == 0 || message[i - 1] == '"' || message[i - 1] == ' ' || message[i - 1] == '(' ||
                        message[i - 1] == '\'' || message[i - 1] == '\n');
    if (!drive) {
      out += message[i++];
      continue;
    }
    const char close = i > 0 && (message[i - 1] == '"' || message[i - 1] == '\'') ? message[i - 1] : 0;
    size_t end = close ? message.find(close, i) : message.find_first_of(" )\n", i);
    if (end == std::string::npos) end = message.size();
    std::string path = message.substr(i, end - i);
    // A path that ends a sentence keeps its full stop outside.
    std::string tail;
    while (!close && !path.empty() && (path.back() == '.' || path.back() == ',' || path.back() == ':')) {
      tail.insert(tail.begin(), path.back());
      path.pop_back();
    }
    auto host = ToHostPath(path);
    out += host ? *host : path;
    out += tail;
    i = end;
  }
  return out;
}

}  // namespace kolvane::platform
