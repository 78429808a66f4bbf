#include "platform/unix_meta.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "platform/exception.h"
#include "platform/file_descriptor.h"
#include "platform/host.h"
#include "platform/paths.h"

namespace kolvane::platform {

namespace {

// The resolved host path of an existing name, links not followed; false with LastError.
bool Lookup(const std::string& path, detail::Resolved& r, struct stat& st) {
  auto found = detail::Resolve(path);
  if (!found) return false;
  r = std::move(*found);
  if (::lstat(r.host.c_str(), &st) != 0) {
    detail::SetLastErrorFromErrno(errno, r.host);
    return false;
  }
  return true;
}

// Temporary link names tried before giving up (another run may hold the first ones).
constexpr int kLinkNameAttempts = 100;

std::string WithBackslash(std::string p) {
  if (!p.empty() && p.back() != '\\') p += '\\';
  return p;
}

}  // namespace

bool SetUnixPermissions(const std::string& path, uint32_t mode) {
  detail::Resolved r;
  struct stat st {};
  if (!Lookup(path, r, st)) return false;
  if (S_ISLNK(st.st_mode)) return true;  // a link's own bits mean nothing on Linux
  // chmod follows links, so the early return for a link above also keeps its target's mode
  // unchanged. The mask keeps the permission, setuid, setgid and sticky bits and drops file type
  // bits: 0100644 becomes 0644.
  if (::chmod(r.host.c_str(), static_cast<mode_t>(mode & 07777)) != 0) {
    detail::SetLastErrorFromErrno(errno, r.host);
    return false;
  }
  return true;
}

bool SetFileTimeUtc(const std::string& path, int64_t seconds) {
  detail::Resolved r;
  struct stat st {};
  if (!Lookup(path, r, st)) return false;
  // The first element is the access time, left as it is; the second is the modification time, in
  // whole seconds.
  struct timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(seconds), 0}};
  if (::utimensat(AT_FDCWD, r.host.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) {
    detail::SetLastErrorFromErrno(errno, r.host);
    return false;
  }
  return true;
}

std::string FollowLinks(const std::string& path) {
  detail::Resolved r;
  struct stat st {};
  if (!Lookup(path, r, st) || !S_ISLNK(st.st_mode)) return path;
  std::error_code ec;
  const std::filesystem::path end = std::filesystem::canonical(r.host, ec);
  if (ec) return path;
  return ToWindowsPath(end.string()).value_or(path);
}

bool IsSymbolicLink(const std::string& path) {
  detail::Resolved r;
  struct stat st {};
  return Lookup(path, r, st) && S_ISLNK(st.st_mode);
}

bool CreateSymbolicLink(const std::string& path, const std::string& target) {
  auto r = detail::Resolve(path);
  if (!r) return false;
  // The target is stored as given, neither resolved nor checked, so it may be relative or
  // dangling. An existing entry at the path makes the call fail.
  if (::symlink(target.c_str(), r->host.c_str()) != 0) {
    detail::SetLastErrorFromErrno(errno, r->host);
    return false;
  }
  return true;
}

bool ReplaceWithSymbolicLink(const std::string& path, const std::string& target) {
  auto r = detail::Resolve(path);
  if (!r) return false;
  const size_t slash = r->host.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string(".") : r->host.substr(0, slash);
  for (int attempt = 0; attempt < kLinkNameAttempts; ++attempt) {
    const std::string temp = folder + "/.kolvane-link-" + std::to_string(::getpid()) + "-" + std::to_string(attempt);
    if (::symlink(target.c_str(), temp.c_str()) != 0) {
      if (errno == EEXIST) continue;
      detail::SetLastErrorFromErrno(errno, r->host);
      return false;
    }
    // The temporary link sits in the same folder, so the rename stays on one file system and
    // replaces the old entry in one step.
    if (::rename(temp.c_str(), r->host.c_str()) != 0) {
      // Saved first because unlink may overwrite errno.
      const int err = errno;
      ::unlink(temp.c_str());
      detail::SetLastErrorFromErrno(err, r->host);
      return false;
    }
    return true;
  }
  SetLastError(ERROR_ACCESS_DENIED);
  return false;
}

bool RemoveSymbolicLink(const std::string& path) {
  detail::Resolved r;
  struct stat st {};
  if (!Lookup(path, r, st)) return false;
  if (!S_ISLNK(st.st_mode)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  if (::unlink(r.host.c_str()) != 0) {
    detail::SetLastErrorFromErrno(errno, r.host);
    return false;
  }
  return true;
}

std::optional<std::string> LinkBelow(const std::string& root, const std::string& path) {
  const std::string base = WithBackslash(root);
  if (path.size() <= base.size()) return std::nullopt;
  // Each folder level below the root, looked up as written, through the descriptor of the
  // level above, so a deep path costs time in proportion to its length. A level missing as
  // written is looked up whole from there on (with the case-insensitive match).
  size_t at = base.size();
  detail::Resolved top;
  struct stat topSt {};
  TFileDescriptor dir;
  if (Lookup(base, top, topSt) && S_ISDIR(topSt.st_mode))
    dir.Reset(::open(top.host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  while (dir && at < path.size()) {
    size_t end = path.find('\\', at);
    if (end == std::string::npos) end = path.size();
    const std::string name = HostNameOf(std::string_view(path).substr(at, end - at));
    // "." and ".." are the whole lookup's to resolve, as is a name missing as written.
    struct stat st {};
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
        ::fstatat(dir.Get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
      break;
    if (S_ISLNK(st.st_mode)) return path.substr(0, end);
    if (!S_ISDIR(st.st_mode)) return std::nullopt;
    dir.Reset(::openat(dir.Get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    at = end + 1;
  }
  while (at < path.size()) {
    size_t end = path.find('\\', at);
    if (end == std::string::npos) end = path.size();
    const std::string level = path.substr(0, end);
    detail::Resolved r;
    struct stat st {};
    if (!Lookup(level, r, st)) return std::nullopt;  // not there: nothing below it is either
    if (S_ISLNK(st.st_mode)) return level;
    at = end + 1;
  }
  return std::nullopt;
}

}  // namespace kolvane::platform
