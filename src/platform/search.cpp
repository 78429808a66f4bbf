// Directory search with the Windows rules.
//
// A search reads the whole folder at FindFirst (so a caller that deletes or renames what it
// finds does not disturb the walk) and hands the entries out in name order, "." and ".."
// first. An entry is excluded when it has a hidden, system, volume or folder bit that was
// not asked for; read-only and archive never matter. Every host name is listed, spelled
// for the path space where Windows could not carry it (SpellHostName); only the label file
// is never listed.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <vector>

#include "platform/ascii.h"
#include "platform/datetime.h"
#include "platform/exception.h"
#include "platform/file_descriptor.h"
#include "platform/files.h"
#include "platform/host.h"
#include "platform/paths.h"
#include "platform/volumes.h"

namespace kolvane::platform {

struct TSearchRec::Impl {
  struct Entry {
    std::string name;
    int64_t size = 0;
    int attr = 0;
    int64_t time = 0;
  };
  std::vector<Entry> entries;
  size_t next = 0;
};

namespace {

// '*' any run, '?' exactly one character (a whole UTF-8 sequence, so a spelled '?' counts one).
bool Glob(std::string_view name, std::string_view mask) {
  size_t n = 0, m = 0, starM = std::string_view::npos, starN = 0;
  while (n < name.size()) {
    if (m < mask.size() && mask[m] == '?') {
      n += CharLengthAt(name, n);
      ++m;
    } else if (m < mask.size() && mask[m] == name[n]) {
      ++n;
      ++m;
    } else if (m < mask.size() && mask[m] == '*') {
      starM = m++;
      starN = n;
    } else if (starM != std::string_view::npos) {
      m = starM + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (m < mask.size() && mask[m] == '*') ++m;
  return m == mask.size();
}

void Fill(TSearchRec& rec) {
  const auto& e = rec.impl->entries[rec.impl->next++];
  rec.Name = e.name;
  rec.Size = e.size;
  rec.Attr = e.attr;
  rec.Time = e.time;
}

}  // namespace

bool MatchesMask(const std::string& name, const std::string& mask) {
  std::string n = ToLowerAscii(name), m = ToLowerAscii(mask);
  if (m == "*" || m == "*.*") return true;
  if (m.size() > 1 && m.back() == '.' && m != "..") {
    // "name." asks for names without an extension; "." and ".." have none.
    if (n != "." && n != ".." && n.find('.') != std::string::npos) return false;
    m.pop_back();
    return Glob(n, m);
  }
  if (Glob(n, m)) return true;
  // A trailing ".*" also matches a name with no extension at all ("read*.*" finds "readme").
  if (m.size() >= 2 && m.compare(m.size() - 2, 2, ".*") == 0 && n.find('.') == std::string::npos)
    return Glob(n, m.substr(0, m.size() - 2));
  return false;
}

int FindFirst(const std::string& pathWithMask, int attr, TSearchRec& rec) {
  FindClose(rec);
  std::string full = ExpandFileName(pathWithMask);
  std::string mask = ExtractFileName(full);
  std::string folder = ExtractFilePath(full);
  if (full.empty() || mask.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return ERROR_FILE_NOT_FOUND;
  }
  auto r = detail::Resolve(folder);
  struct stat st {};
  if (!r || ::stat(r->host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return ERROR_PATH_NOT_FOUND;
  }
  // A bit of an entry that was not asked for excludes it.
  const int exclude = ~attr & (faHidden | faSysFile | faVolumeID | faDirectory);
  auto impl = std::make_shared<TSearchRec::Impl>();
  std::vector<TSearchRec::Impl::Entry> found;
  if (!r->isRoot && !(exclude & faDirectory)) {
    int64_t t = UnixToDosDateTime(st.st_mtim.tv_sec);
    for (const char* dot : {".", ".."})
      if (MatchesMask(dot, mask)) impl->entries.push_back({dot, 0, faDirectory, t});
  }
  TFolderListing d(r->host);
  if (!d) {
    detail::SetLastErrorFromErrno(errno, r->host);
    int code = LastError() == ERROR_ACCESS_DENIED ? ERROR_ACCESS_DENIED : ERROR_PATH_NOT_FOUND;
    SetLastError(code);
    return code;
  }
  while (const dirent* e = d.Next()) {
    const std::string hostName = e->d_name;
    if (hostName == "." || hostName == ".." || hostName == kLabelFileName) continue;
    std::string name = SpellHostName(hostName);
    if (!MatchesMask(name, mask)) continue;
    std::string host = r->host == "/" ? "/" + hostName : r->host + "/" + hostName;
    struct stat es {};
    if (::stat(host.c_str(), &es) != 0) continue;  // a dangling link: nothing to open
    bool linkedFolder = false;
    if (S_ISDIR(es.st_mode)) {
      struct stat ls {};
      linkedFolder = ::lstat(host.c_str(), &ls) == 0 && S_ISLNK(ls.st_mode);
    }
    int a = detail::DosAttributes(host, es, false);
    if (a & exclude) continue;
    if (linkedFolder) a |= faSymLink;
    if (!S_ISDIR(es.st_mode) && !S_ISREG(es.st_mode)) a |= faSpecial;
    found.push_back({name, S_ISDIR(es.st_mode) ? 0 : static_cast<int64_t>(es.st_size), a,
                     UnixToDosDateTime(es.st_mtim.tv_sec)});
  }
  std::sort(found.begin(), found.end(), [](const auto& x, const auto& y) {
    std::string lx = ToLowerAscii(x.name), ly = ToLowerAscii(y.name);
    return lx != ly ? lx < ly : x.name < y.name;
  });
  // A plain name that exists as written finds that file alone: its case twins ("Notes.txt"
  // beside "notes.txt") are other files. Without one, names alike but for case all fit.
  if (mask.find_first_of("*?") == std::string::npos) {
    auto exact = std::find_if(found.begin(), found.end(), [&](const auto& e) { return e.name == mask; });
    if (exact != found.end()) found = {*exact};
  }
  impl->entries.insert(impl->entries.end(), found.begin(), found.end());
  if (impl->entries.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return ERROR_FILE_NOT_FOUND;
  }
  rec.impl = std::move(impl);
  Fill(rec);
  SetLastError(ERROR_SUCCESS);
  return 0;
}

int FindNext(TSearchRec& rec) {
  if (!rec.impl || rec.impl->next >= rec.impl->entries.size()) {
    SetLastError(ERROR_NO_MORE_FILES);
    return ERROR_NO_MORE_FILES;
  }
  Fill(rec);
  return 0;
}

void FindClose(TSearchRec& rec) { rec.impl.reset(); }

}  // namespace kolvane::platform
