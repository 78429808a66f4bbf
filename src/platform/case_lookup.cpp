// From a Windows path to the host file it names: the exact host name first, then a missing
// component matched ignoring letter case when exactly one entry matches, as Windows would
// find it.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>

#include <algorithm>
#include <cerrno>

#include "platform/ascii.h"
#include "platform/drive_map.h"
#include "platform/exception.h"
#include "platform/file_descriptor.h"
#include "platform/name_cache.h"
#include "platform/path_text.h"

namespace kolvane::platform {

using namespace detail;

namespace {

thread_local int exactNames = 0;

// The one entry of a host folder whose name equals `name` ignoring case, or "".
std::string UniqueCaseMatch(const std::string& folder, const std::string& name) {
  TFileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC));
  if (!fd) return "";
  std::string found;
  int count = 0;
  ForEachEntry(fd.Get(), [&](const char* entry) {
    if (EqualsIgnoreAsciiCase(entry, name) && ++count == 1) found = entry;
  });
  return count == 1 ? found : "";
}

// The host folder behind the path's drive or share; false (LastError) when none is mapped.
bool ResolveRoot(const Parsed& p, Resolved& r) {
  auto map = Map();
  if (p.drive) {
    const auto& d = map->drives[p.drive - 'A'];
    if (!d) {
      SetLastError(ERROR_PATH_NOT_FOUND);
      return false;
    }
    r.driveRoot = d->HostPath;
    r.drive = p.drive;
    return true;
  }
  const Share* found = nullptr;
  for (const Share& s : map->shares)
    if (EqualsIgnoreAsciiCase(s.prefix, p.share)) found = &s;
  if (!found) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  r.driveRoot = found->host;
  return true;
}

// Where the walk over the components starts, and what is known of it already.
struct Walk {
  std::string host;           // the host folder the walk starts in
  size_t start = 0;           // the first component the walk still has to look up
  bool startMissing = false;  // that component is known not to exist as written
  bool parentKnown = false;   // `parentSt` is the lstat of `host`
  struct stat parentSt {};
  // Exact names asked for (TExactNames) on a drive whose names do not ignore case: a drive
  // with case=ignore keeps finding names ignoring case, as a FAT medium's file system does.
  bool exactOnly = false;
};

// The exact host name first, in one call: when the whole path is there, every component is
// there as written, which is what the walk would find too. A new file in an existing folder
// costs the folder's lstat and one listing of it; anything else walks. True when found, or
// when the walk could only end where the exact name does (exact names asked for and none
// spelled): then lstState says it is missing.
bool TryExactPath(const std::vector<std::string>& names, bool spelled, Resolved& r, Walk& w) {
  const size_t n = names.size();
  w.host = r.driveRoot;
  if (n == 0) return false;
  std::string parent = r.driveRoot;
  for (size_t i = 0; i + 1 < n; ++i) parent = JoinHost(parent, names[i]);
  std::string exact = JoinHost(parent, names[n - 1]);
  if (::lstat(exact.c_str(), &r.lst) == 0) {
    r.lstState = 1;
    r.host = std::move(exact);
    return true;
  }
  r.lstState = -1;
  r.lstErrno = errno;
  if (w.exactOnly && !spelled) {
    r.host = std::move(exact);
    return true;
  }
  if (n == 1) {
    w.startMissing = true;
  } else if (::lstat(parent.c_str(), &w.parentSt) == 0) {
    w.host = std::move(parent);
    w.start = n - 1;
    w.startMissing = true;
    w.parentKnown = true;
  }
  return false;
}

// The name under which a component missing as written exists in `folder`: the one entry
// matching it ignoring case, or the Windows spelling itself when a host name holds such a
// private character; "" when there is none.
std::string MissingComponent(const Walk& w, size_t i, const std::string& folder, const std::string& name,
                             const std::string& given) {
  std::string match;
  if (!w.exactOnly) {
    std::optional<std::string> cached;
    if (i == w.start && w.parentKnown) cached = CachedCaseMatch(folder, w.parentSt, name);
    match = cached ? *cached : UniqueCaseMatch(folder, name);
  }
  // Exact names (what a run writes) never fall back: a new "a:b" must not land in an
  // existing file whose own name is its spelling.
  struct stat literal {};
  if (match.empty() && exactNames == 0 && name != given && ::lstat(JoinHost(folder, given).c_str(), &literal) == 0)
    match = given;
  return match;
}

// Looks up the components from `w.start` on; once one is missing, the rest are taken as
// written.
std::string WalkComponents(const Parsed& p, const std::vector<std::string>& names, Resolved& r, const Walk& w) {
  const size_t n = names.size();
  std::string host = w.host;
  bool exists = true;  // every folder so far is on the host
  for (size_t i = w.start; i < n; ++i) {
    const bool last = i + 1 == n;
    std::string next = JoinHost(host, names[i]);
    if (exists) {
      bool found = false;
      if (!(i == w.start && w.startMissing)) {
        found = ::lstat(next.c_str(), &r.lst) == 0;
        if (last) {
          r.lstState = found ? 1 : -1;
          r.lstErrno = found ? 0 : errno;
        }
      }
      if (!found) {
        const std::string match = MissingComponent(w, i, host, names[i], p.parts[i]);
        if (!match.empty()) {
          next = JoinHost(host, match);
          if (last) r.lstState = 0;  // another name than the one lstat'ed
        } else {
          exists = false;
        }
      }
    } else if (last) {
      r.lstState = 0;
    }
    host = std::move(next);
  }
  return host;
}

}  // namespace

TExactNames::TExactNames() { ++exactNames; }
TExactNames::~TExactNames() { --exactNames; }

std::optional<Resolved> detail::Resolve(const std::string& winPath) {
  Parsed p;
  if (winPath.empty()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return std::nullopt;
  }
  if (!ParseFull(winPath, p, true)) return std::nullopt;
  Resolved r;
  if (!ResolveRoot(p, r)) return std::nullopt;
  // The host names the components stand for (spelled names undone).
  std::vector<std::string> names;
  names.reserve(p.parts.size());
  bool spelled = false;
  for (const std::string& part : p.parts) {
    names.push_back(HostNameOf(part));
    spelled = spelled || names.back() != part;
  }
  Walk w;
  if (exactNames > 0) {
    auto map = Map();
    w.exactOnly = !(r.drive && map->drives[r.drive - 'A'] && map->drives[r.drive - 'A']->IgnoreCase);
  }
  if (TryExactPath(names, spelled, r, w)) {
    r.isRoot = false;
  } else {
    r.host = WalkComponents(p, names, r, w);
    r.isRoot = p.parts.empty();
  }
  r.win = JoinWin(p);
  return r;
}

bool detail::StatResolved(const Resolved& r, struct stat& st) {
  if (r.lstState == 1 && !S_ISLNK(r.lst.st_mode)) {
    st = r.lst;
    return true;
  }
  // A name lstat cannot find, stat cannot either, and for the same reason.
  if (r.lstState == -1) {
    errno = r.lstErrno;
    return false;
  }
  return ::stat(r.host.c_str(), &st) == 0;
}

bool FitsHostPath(const std::string& winPath) {
  // PATH_MAX (with its terminating zero) and NAME_MAX of Linux.
  constexpr size_t kMaxPath = 4095;
  constexpr size_t kMaxName = 255;
  Parsed p;
  Resolved r;
  if (!ParseFull(winPath, p, true) || !ResolveRoot(p, r)) return true;  // the lookup itself will say why
  size_t length = r.driveRoot.size();
  for (const std::string& part : p.parts) {
    const size_t name = HostNameOf(part).size();
    if (name > kMaxName) return false;
    length += name + 1;
    if (length > kMaxPath) return false;
  }
  return true;
}

std::optional<std::string> ToHostPath(const std::string& winPath) {
  auto r = Resolve(winPath);
  if (!r) return std::nullopt;
  return r->host;
}

std::string ExistingSpelling(const std::string& winPath) {
  const std::string full = ExpandFileName(winPath);
  if (full.empty()) return winPath;
  const bool trailing = full.back() == '\\';
  std::string cur = ExcludeTrailingBackslash(full);
  std::string rest;  // the part below `cur`, as given
  for (;;) {
    if (auto r = Resolve(cur.size() == 2 ? cur + "\\" : cur)) {
      struct stat st {};
      auto win = ::lstat(r->host.c_str(), &st) == 0 ? HostToWin(*Map(), r->host) : std::nullopt;
      // Only through the same drive or share: another drive's longer prefix is no spelling.
      if (win && EqualsIgnoreAsciiCase(ExtractFileDrive(*win), ExtractFileDrive(r->win))) {
        std::string out = ExcludeTrailingBackslash(*win) + rest;
        return trailing || out.size() == 2 ? IncludeTrailingBackslash(out) : out;
      }
    }
    const size_t cut = cur.find_last_of('\\');
    if (cut == std::string::npos || cut < 2) return winPath;
    rest = cur.substr(cut) + rest;
    cur.erase(cut);
  }
}

bool NamesOneFile(const std::string& a, const std::string& b) {
  if (a == b) return true;
  if (a.size() != b.size() || !EqualsIgnoreAsciiCase(a, b)) return false;
  return NamesIgnoreCase(a) || ToHostPath(a) == ToHostPath(b);
}

bool NamesIgnoreCase(const std::string& winPath) {
  auto r = Resolve(winPath);
  if (!r) return false;
  auto map = Map();
  if (r->drive && map->drives[r->drive - 'A'] && map->drives[r->drive - 'A']->IgnoreCase) return true;
  // The nearest folder that exists says which file system the name lives on.
  std::string host = r->host;
  struct statfs fs {};
  while (::statfs(host.c_str(), &fs) != 0) {
    if (host.size() <= r->driveRoot.size() || host == "/") return false;
    host = host.substr(0, std::max<size_t>(1, host.find_last_of('/')));
  }
  switch (static_cast<unsigned long>(fs.f_type)) {
    case 0x4D44:      // FAT12/16/32 (vfat, msdos)
    case 0x2011BAB0:  // exFAT
      return true;
    default:
      return false;
  }
}

}  // namespace kolvane::platform
