/*
 * Reads a file's status, or a folder's emptiness and unlisted links, from the host for a given
 * Windows path. Both entry points resolve the path first and then work on the host name alone. A
 * status goes from the stat data through FromStat, after which the link target and DOS attributes
 * are filled in where they apply. Failed host calls on the path itself become LastError and an
 * empty result.
 */
#include "platform/file_status.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "platform/file_descriptor.h"
#include "platform/host.h"
#include "platform/system.h"
#include "platform/volumes.h"

namespace kolvane::platform {

namespace {

TFileStatus FromStat(const struct stat& st) {
  TFileStatus s;
  s.Mode = static_cast<uint32_t>(st.st_mode);
  s.MTime = st.st_mtim.tv_sec;
  s.MTimeNsec = static_cast<int32_t>(st.st_mtim.tv_nsec);
  // Seconds and nanoseconds in one number: 2 s and 5 ns give 2000000005.
  s.CTimeNs = static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  s.Inode = static_cast<uint64_t>(st.st_ino);
  s.Device = static_cast<uint64_t>(st.st_dev);
  // Only a regular file reports a size; folders, links and devices give 0.
  s.Size = S_ISREG(st.st_mode) ? st.st_size : 0;
  s.IsLink = S_ISLNK(st.st_mode);
  s.IsDirectory = S_ISDIR(st.st_mode);
  s.IsRegular = S_ISREG(st.st_mode);
  return s;
}

// The target bytes of a link; readlink does not say how long it is, so the buffer grows.
bool ReadLinkTarget(const std::string& host, std::string& target) {
  std::vector<char> buf(256);
  for (;;) {
    ssize_t n = ::readlink(host.c_str(), buf.data(), buf.size());
    if (n < 0) return false;
    // A result that fills the buffer may be cut short, so a 256-byte target is read again with
    // 512.
    if (static_cast<size_t>(n) < buf.size()) {
      target.assign(buf.data(), static_cast<size_t>(n));
      return true;
    }
    buf.resize(buf.size() * 2);
  }
}

std::optional<TFileStatus> HostFileStatus(const detail::Resolved& r, bool followLinks, bool dosAttributes) {
  const std::string& host = r.host;
  struct stat st {};
  // What the lookup saw of the name is used, not asked for again.
  if (!followLinks && r.lstState == 1) {
    st = r.lst;
  } else if (!followLinks && r.lstState == -1) {
    detail::SetLastErrorFromErrno(r.lstErrno, host);
    return std::nullopt;
  } else if (!(followLinks ? detail::StatResolved(r, st) : ::lstat(host.c_str(), &st) == 0)) {
    detail::SetLastErrorFromErrno(errno, host);
    return std::nullopt;
  }
  TFileStatus s = FromStat(st);
  // Followed links never get here, since stat describes their target. A link whose target cannot
  // be read fails the whole status.
  if (s.IsLink && !ReadLinkTarget(host, s.LinkTarget)) {
    detail::SetLastErrorFromErrno(errno, host);
    return std::nullopt;
  }
  if (dosAttributes && !s.IsLink) s.DosAttr = detail::DosAttributes(host, st, r.isRoot);
  return s;
}

}  // namespace

std::optional<TFileStatus> FileStatus(const std::string& path, bool followLinks, bool dosAttributes) {
  auto r = detail::Resolve(path);
  if (!r) return std::nullopt;
  return HostFileStatus(*r, followLinks, dosAttributes);
}

std::optional<TFolderContents> FolderContents(const std::string& folder) {
  auto r = detail::Resolve(folder);
  if (!r) return std::nullopt;
  TFolderListing d(r->host);
  if (!d) {
    detail::SetLastErrorFromErrno(errno, r->host);
    return std::nullopt;
  }
  TFolderContents contents;
  while (const dirent* e = d.Next()) {
    const std::string name = e->d_name;
    if (name == "." || name == ".." || name == kLabelFileName) continue;
    // Set before the name check, so a folder holding only unrepresentable names still counts as
    // not empty.
    contents.Empty = false;
    if (!detail::IsRepresentableName(name)) continue;
    // The listing says what most entries are: only a link (or an entry of unknown type)
    // is looked at.
    if (e->d_type != DT_LNK && e->d_type != DT_UNKNOWN) continue;
    const std::string host = r->host == "/" ? "/" + name : r->host + "/" + name;
    struct stat ls {};
    if (::lstat(host.c_str(), &ls) != 0 || !S_ISLNK(ls.st_mode)) continue;
    struct stat st {};
    // Any stat failure counts as dangling, a loop of links included; a link to a regular file is
    // left out.
    if (::stat(host.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) contents.LinksNotListed.push_back(name);
  }
  // readdir promises no order.
  std::sort(contents.LinksNotListed.begin(), contents.LinksNotListed.end());
  return contents;
}

}  // namespace kolvane::platform
