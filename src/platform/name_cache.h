// Private to the platform layer: listing a host folder, and the kept listings of the few
// folders new files were last looked up in.
#pragma once

#include <dirent.h>
#include <sys/stat.h>

#include <optional>
#include <string>

namespace kolvane::platform::detail {

// Reads a host folder's entry names, already open as `fd`, with getdents64 straight into one
// buffer (opendir would add an fstat and a heap buffer each time).
template <typename Fn>
void ForEachEntry(int fd, Fn&& fn) {
  alignas(struct dirent64) char buf[32768];
  for (;;) {
    ssize_t n = ::getdents64(fd, buf, sizeof buf);
    if (n <= 0) break;
    for (ssize_t off = 0; off < n;) {
      const auto* e = reinterpret_cast<const struct dirent64*>(buf + off);
      off += e->d_reclen;
      fn(e->d_name);
    }
  }
}

// The unique match of `name` ignoring ASCII case in the folder at `host` (lstat'ed as `st`)
// from the kept listing, "" for none or several; nothing when the folder cannot be kept
// (list it instead).
std::optional<std::string> CachedCaseMatch(const std::string& host, const struct stat& st, const std::string& name);

}  // namespace kolvane::platform::detail
