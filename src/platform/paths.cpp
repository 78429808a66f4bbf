// The drive map and the bridge between Windows paths and host paths.
//
// drives.ini holds one section a drive ("[C]", or "[\\server\share]" for a network share)
// with path=, type= (fixed, removable, network, cdrom) and capacity= (bytes). The map is
// read on first use and kept as an immutable snapshot; SetDrive and RemoveDrive replace the
// snapshot, so a caller holding the old one never sees half a change.
#include "platform/paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <pwd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <unordered_map>
#include <vector>

#include "platform/exception.h"
#include "platform/host.h"
#include "platform/program_folder.h"
#include "platform/volumes.h"

namespace kolvane::platform {

namespace detail {

char FoldCase(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (FoldCase(a[i]) != FoldCase(b[i])) return false;
  return true;
}

bool IsRepresentableName(std::string_view name) {
  if (name.empty()) return false;
  for (unsigned char c : name) {
    if (c < 0x20) return false;
    switch (c) {
      case '\\': case '/': case '<': case '>': case ':': case '"': case '|': case '?': case '*':
        return false;
      default:
        break;
    }
  }
  return true;
}

int WinErrorFromErrno(int err) {
  switch (err) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: case ELOOP: return ERROR_PATH_NOT_FOUND;
    case EACCES: case EPERM: case EISDIR: case ETXTBSY: return ERROR_ACCESS_DENIED;
    case EROFS: return ERROR_WRITE_PROTECT;
    case EEXIST: return ERROR_ALREADY_EXISTS;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case ENOSPC: case EDQUOT: case EFBIG: return ERROR_DISK_FULL;
    case EMFILE: case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case ENAMETOOLONG: case EILSEQ: return ERROR_INVALID_NAME;
    case EBADF: return ERROR_INVALID_HANDLE;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EXDEV: return ERROR_NOT_SAME_DEVICE;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case ENOTSUP: return ERROR_NOT_SUPPORTED;
    case EWOULDBLOCK: return ERROR_SHARING_VIOLATION;
    case ENXIO: case ENODEV: case ENOMEDIUM: return ERROR_NOT_READY;
    default: return ERROR_GEN_FAILURE;
  }
}

void SetLastErrorFromErrno(int err, const std::string& hostPath) {
  int code = WinErrorFromErrno(err);
  if (err == ENOENT && !hostPath.empty()) {
    // Windows says "path not found" when the folder itself is missing.
    std::string parent = hostPath.substr(0, hostPath.find_last_of('/'));
    struct stat st {};
    if (parent.empty()) parent = "/";
    if (::stat(parent.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) code = ERROR_PATH_NOT_FOUND;
  }
  SetLastError(code);
}

bool WriteFileAtomically(const std::string& hostPath, const std::string& content) {
  std::string folder = hostPath.substr(0, hostPath.find_last_of('/'));
  std::error_code ec;
  if (!folder.empty()) std::filesystem::create_directories(folder, ec);
  std::string tmp = hostPath + ".XXXXXX";
  int fd = ::mkstemp(tmp.data());
  if (fd < 0) {
    SetLastErrorFromErrno(errno, hostPath);
    return false;
  }
  const char* p = content.data();
  size_t left = content.size();
  bool ok = true;
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) { ok = false; break; }
    p += n;
    left -= static_cast<size_t>(n);
  }
  int err = errno;
  ::fchmod(fd, 0644);
  if (ok && ::fsync(fd) != 0) { ok = false; err = errno; }
  if (::close(fd) != 0 && ok) { ok = false; err = errno; }
  if (ok && ::rename(tmp.c_str(), hostPath.c_str()) != 0) { ok = false; err = errno; }
  if (!ok) {
    ::unlink(tmp.c_str());
    SetLastErrorFromErrno(err, hostPath);
  }
  return ok;
}

}  // namespace detail

namespace {

// A character no Windows name can hold, anywhere in it (NUL and '/' cannot be in a host name).
bool IsSpelledAnywhere(unsigned char c) {
  if (c < 0x20) return c != 0;
  switch (c) {
    case '\\': case ':': case '*': case '?': case '"': case '<': case '>': case '|':
      return true;
    default:
      return false;
  }
}

// Windows drops a trailing '.' or ' ' from a name, and entry lines are trimmed of blanks.
bool IsSpelledAtEnd(unsigned char c) { return c == '.' || c == ' '; }

constexpr unsigned char kSpellLead = 0xEF;  // U+F000..U+F07F is EF 80 80 .. EF 81 BF

}  // namespace

bool NeedsSpelling(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (unsigned char c : name)
    if (IsSpelledAnywhere(c)) return true;
  return IsSpelledAtEnd(static_cast<unsigned char>(name.back()));
}

size_t CharLengthAt(std::string_view s, size_t i) {
  const auto b = static_cast<unsigned char>(s[i]);
  const size_t want = b >= 0xF0 && b < 0xF8 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 ? 2 : 1;
  if (want == 1 || i + want > s.size()) return 1;
  for (size_t k = 1; k < want; ++k)
    if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 1;
  return want;
}

std::string SpellHostName(std::string_view name) {
  if (!NeedsSpelling(name)) return std::string(name);
  std::string out;
  out.reserve(name.size() + 8);
  for (size_t i = 0; i < name.size(); ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (IsSpelledAnywhere(c) || (i + 1 == name.size() && IsSpelledAtEnd(c))) {
      out += static_cast<char>(kSpellLead);
      out += static_cast<char>(0x80 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string HostNameOf(std::string_view name) {
  if (name.find(static_cast<char>(kSpellLead)) == std::string_view::npos) return std::string(name);
  std::string out;
  out.reserve(name.size());
  for (size_t i = 0; i < name.size();) {
    const auto b0 = static_cast<unsigned char>(name[i]);
    if (b0 == kSpellLead && i + 2 < name.size()) {
      const auto b1 = static_cast<unsigned char>(name[i + 1]);
      const auto b2 = static_cast<unsigned char>(name[i + 2]);
      const auto c = static_cast<unsigned char>(((b1 & 1) << 6) | (b2 & 0x3F));
      // Only what SpellHostName writes is undone, so every other private character stays.
      if ((b1 & 0xFE) == 0x80 && (b2 & 0xC0) == 0x80 &&
          (IsSpelledAnywhere(c) || (i + 3 == name.size() && IsSpelledAtEnd(c)))) {
        out += static_cast<char>(c);
        i += 3;
        continue;
      }
    }
    out += static_cast<char>(b0);
    ++i;
  }
  // "." and ".." are never names of their own: a spelled one stays as written.
  if (out == "." || out == "..") return std::string(name);
  return out;
}

using detail::EqualsIgnoreCase;
using detail::FoldCase;

namespace {

// A mapped network share ("\\server\share").
struct Share {
  std::string prefix;
  std::string host;
  DriveType type = DriveType::Remote;
  int64_t capacity = -1;
};

struct DriveMap {
  std::array<std::optional<DriveInfo>, 26> drives;
  std::vector<Share> shares;
};

struct State {
  std::mutex mu;
  std::shared_ptr<const DriveMap> map;
  std::array<std::shared_ptr<detail::DriveUsage>, 26> usage;
  bool cwdKnown = false;
  char curDrive = 'C';
  std::array<std::string, 26> driveDir;  // per drive: path below its root, "" = root
};

State& St() {
  static State s;
  return s;
}

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

std::string HomeFolder() {
  if (const char* h = std::getenv("HOME"); h && *h) return h;
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/";
}

// A host folder as the map keeps it: absolute, no trailing '/', "~/" expanded.
std::optional<std::string> CleanHostFolder(std::string p) {
  if (p == "~" || p.rfind("~/", 0) == 0) p = HomeFolder() + p.substr(1);
  if (p.empty() || p[0] != '/') return std::nullopt;
  std::string n = std::filesystem::path(p).lexically_normal().string();
  while (n.size() > 1 && n.back() == '/') n.pop_back();
  return n;
}

DriveType ParseType(const std::string& t) {
  std::string l;
  for (char c : t) l += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (l == "removable") return DriveType::Removable;
  if (l == "network" || l == "remote") return DriveType::Remote;
  if (l == "cdrom") return DriveType::CDRom;
  return DriveType::Fixed;
}

const char* TypeName(DriveType t) {
  switch (t) {
    case DriveType::Removable: return "removable";
    case DriveType::Remote: return "network";
    case DriveType::CDRom: return "cdrom";
    default: return "fixed";
  }
}

std::string UnescapeMount(const std::string& s) {
  // The mount table writes blanks and the like as \ooo.
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 3 < s.size() && std::isdigit(static_cast<unsigned char>(s[i + 1]))) {
      out += static_cast<char>(std::stoi(s.substr(i + 1, 3), nullptr, 8));
      i += 3;
    } else {
      out += s[i];
    }
  }
  return out;
}

// The whole disk behind a partition name ("sdb1" -> "sdb").
std::string DiskOf(const std::string& dev) {
  std::error_code ec;
  std::filesystem::path sys = std::filesystem::path("/sys/class/block") / dev;
  if (std::filesystem::exists(sys / "partition", ec)) {
    auto real = std::filesystem::canonical(sys, ec);
    if (!ec) return real.parent_path().filename().string();
  }
  return dev;
}

// The mount point of the first removable medium mounted, or "".
std::string FirstRemovableMount() {
  std::ifstream mounts("/proc/self/mounts");
  std::string line;
  while (std::getline(mounts, line)) {
    std::istringstream in(line);
    std::string dev, mnt;
    if (!(in >> dev >> mnt) || dev.rfind("/dev/", 0) != 0) continue;
    std::error_code ec;
    auto real = std::filesystem::canonical(dev, ec);
    if (ec) continue;
    std::ifstream flag("/sys/block/" + DiskOf(real.filename().string()) + "/removable");
    int removable = 0;
    if (flag >> removable && removable == 1) return UnescapeMount(mnt);
  }
  return "";
}

std::shared_ptr<const DriveMap> LoadMap() {
  auto map = std::make_shared<DriveMap>();
  std::ifstream in(ConfigFolder() + "/drives.ini");
  if (!in) {
    DriveInfo c;
    c.Letter = 'C';
    c.HostPath = "/";
    map->drives['C' - 'A'] = c;
    if (std::string a = FirstRemovableMount(); !a.empty()) {
      DriveInfo d;
      d.Letter = 'A';
      d.HostPath = a;
      d.Type = DriveType::Removable;
      map->drives[0] = d;
    }
    return map;
  }
  struct Section {
    std::string name;
    std::map<std::string, std::string> keys;
  };
  std::vector<Section> sections;
  std::string line;
  while (std::getline(in, line)) {
    line = Trim(line);
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line.front() == '[' && line.back() == ']') {
      sections.push_back({Trim(line.substr(1, line.size() - 2)), {}});
    } else if (size_t eq = line.find('='); eq != std::string::npos && !sections.empty()) {
      std::string key;
      for (char ch : Trim(line.substr(0, eq))) key += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      sections.back().keys[key] = Trim(line.substr(eq + 1));
    }
  }
  for (const Section& s : sections) {
    auto path = s.keys.count("path") ? CleanHostFolder(s.keys.at("path")) : std::nullopt;
    if (!path) continue;  // a drive without a usable folder does not exist
    int64_t capacity = -1;
    if (s.keys.count("capacity")) {
      const std::string& v = s.keys.at("capacity");
      char* end = nullptr;
      long long n = std::strtoll(v.c_str(), &end, 10);
      if (!v.empty() && end && *end == 0 && n >= 0) capacity = n;
    }
    DriveType type = s.keys.count("type") ? ParseType(s.keys.at("type")) : DriveType::Fixed;
    const bool ignoreCase = s.keys.count("case") && EqualsIgnoreCase(s.keys.at("case"), "ignore");
    std::string name = s.name;
    if (name.size() == 2 && name[1] == ':') name.pop_back();
    if (name.size() == 1 && std::isalpha(static_cast<unsigned char>(name[0]))) {
      DriveInfo d;
      d.Letter = FoldCase(name[0]);
      d.HostPath = *path;
      d.Type = type;
      d.Capacity = capacity;
      d.IgnoreCase = ignoreCase;
      map->drives[d.Letter - 'A'] = d;
    } else if (name.size() > 2 && name[0] == '\\' && name[1] == '\\') {
      while (name.size() > 2 && name.back() == '\\') name.pop_back();
      map->shares.push_back({name, *path, s.keys.count("type") ? type : DriveType::Remote, capacity});
    }
  }
  return map;
}

std::shared_ptr<const DriveMap> Map() {
  State& s = St();
  std::lock_guard lock(s.mu);
  if (!s.map) s.map = LoadMap();
  return s.map;
}

void ReplaceMap(std::shared_ptr<const DriveMap> map) {
  State& s = St();
  std::lock_guard lock(s.mu);
  s.map = std::move(map);
}

// A Windows path taken apart: the drive or share and the folders below its root.
struct Parsed {
  char drive = 0;           // 'A'..'Z', 0 for UNC
  std::string share;        // "\\server\share" for UNC
  std::vector<std::string> parts;
  bool trailingSlash = false;
};

std::vector<std::string> Split(const std::string& s) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i <= s.size()) {
    size_t j = s.find('\\', i);
    if (j == std::string::npos) j = s.size();
    if (j > i) out.push_back(s.substr(i, j - i));
    i = j + 1;
  }
  return out;
}

void EnsureCurrent(State& s, const DriveMap& map);

// The current folder's parts on a drive (the lock held).
std::vector<std::string> DriveDirParts(State& s, char drive) { return Split(s.driveDir[drive - 'A']); }

// Parses a path to its full form, with "." and ".." resolved and ".." stopping at the root.
// With `validate`, names that cannot exist on Windows fail with LastError.
bool ParseFull(const std::string& input, Parsed& out, bool validate) {
  if (input.find('\0') != std::string::npos) {
    SetLastError(ERROR_INVALID_NAME);
    return false;
  }
  std::string p = input;
  std::replace(p.begin(), p.end(), '/', '\\');
  std::vector<std::string> parts;
  std::string rest;
  if (p.size() >= 2 && p[0] == '\\' && p[1] == '\\') {
    std::vector<std::string> unc = Split(p.substr(2));
    if (unc.size() < 2 || unc[0] == "?" || unc[0] == ".") {
      SetLastError(ERROR_PATH_NOT_FOUND);
      return false;
    }
    out.share = "\\\\" + unc[0] + "\\" + unc[1];
    rest = p.substr(2 + unc[0].size() + 1 + unc[1].size());
    if (validate && (!detail::IsRepresentableName(unc[0]) || !detail::IsRepresentableName(unc[1]))) {
      SetLastError(ERROR_INVALID_NAME);
      return false;
    }
  } else {
    State& s = St();
    auto map = Map();
    std::lock_guard lock(s.mu);
    EnsureCurrent(s, *map);
    if (p.size() >= 2 && p[1] == ':' && std::isalpha(static_cast<unsigned char>(p[0]))) {
      out.drive = FoldCase(p[0]);
      rest = p.substr(2);
      if (rest.empty() || rest[0] != '\\') parts = DriveDirParts(s, out.drive);
    } else {
      out.drive = s.curDrive;
      rest = p;
      if (rest.empty() || rest[0] != '\\') parts = DriveDirParts(s, out.drive);
    }
  }
  out.trailingSlash = !rest.empty() && rest.back() == '\\';
  for (std::string& part : Split(rest)) {
    if (part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();  // never above the root
      continue;
    }
    if (validate && !detail::IsRepresentableName(part)) {
      SetLastError(ERROR_INVALID_NAME);
      return false;
    }
    parts.push_back(std::move(part));
  }
  out.parts = std::move(parts);
  return true;
}

std::string JoinWin(const Parsed& p) {
  std::string s = p.drive ? std::string(1, p.drive) + ":" : p.share;
  for (const std::string& part : p.parts) s += "\\" + part;
  if (p.parts.empty() || p.trailingSlash) s += "\\";
  return s;
}

std::string JoinHost(const std::string& base, const std::string& name) {
  return base == "/" ? "/" + name : base + "/" + name;
}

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

// The one entry of a host folder whose name equals `name` ignoring case, or "".
std::string UniqueCaseMatch(const std::string& folder, const std::string& name) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return "";
  std::string found;
  int count = 0;
  ForEachEntry(fd, [&](const char* entry) {
    if (EqualsIgnoreCase(entry, name) && ++count == 1) found = entry;
  });
  ::close(fd);
  return count == 1 ? found : "";
}

// The entry names of the few folders new files were last looked up in, so that a run of
// new files into one folder does not list it again for each (on ext4 every listing hashes
// the whole folder). A name is only ever looked up here after the exact name was not found.
//
// A copy is kept current by inotify, which the kernel feeds inside every create, delete
// and rename in the folder, by any process, before that call returns; the events since
// the last use are applied before each answer, so the copy is as fresh as a new listing.
// The watch is set before the folder is read, and each event sets a name's presence
// rather than counting it, so a change racing the reading comes out right either way.
// A folder is known by device and inode (checked against an lstat of its path at each
// use). The watch holds the inode, and the kernel lets go of it only after queueing
// IN_IGNORED, so the number cannot pass to another folder before that event is drained
// and the copy dropped. Only local file systems are cached, where
// every change goes through this kernel; on anything else, and whenever inotify fails or
// overflows, folders are simply listed again.
class FolderNames {
 public:
  // The unique case-insensitive match of `name` in the folder at `host` (lstat'ed as `st`),
  // "" for none or several; nothing when the folder cannot be cached (list it instead).
  std::optional<std::string> Match(const std::string& host, const struct stat& st, const std::string& name) {
    if (!S_ISDIR(st.st_mode)) return std::nullopt;
    std::lock_guard lock(mu_);
    if (!Ready()) return std::nullopt;
    Drain();
    Folder* f = Find(st.st_dev, st.st_ino);
    if (!f && !(f = Add(host, st))) return std::nullopt;
    f->used = ++clock_;
    auto it = f->byFold.find(Fold(name));
    if (it == f->byFold.end() || it->second.size() != 1) return std::string();
    return it->second.front();
  }

  static FolderNames& Instance() {
    static FolderNames* names = new FolderNames;  // never destroyed: used until exit
    return *names;
  }

 private:
  static constexpr size_t kFolders = 8;
  // Names kept in all; a folder holding more is listed each time. Well above the most files
  // one archive's folder can hold, so extracting into one folder stays linear.
  static constexpr size_t kMaxNames = size_t{1} << 18;
  static constexpr uint32_t kMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_ONLYDIR;

  struct Folder {
    dev_t dev = 0;
    ino_t ino = 0;
    int wd = -1;
    uint64_t used = 0;
    size_t names = 0;
    std::unordered_map<std::string, std::vector<std::string>> byFold;  // folded -> exact names
  };

  static std::string Fold(std::string_view name) {
    std::string f(name);
    for (char& c : f) c = FoldCase(c);
    return f;
  }

  bool Ready() {
    if (fd_ >= 0) return true;
    if (broken_) return false;
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0) {
      broken_ = true;
      return false;
    }
    static std::once_flag once;
    // A forked child shares the inotify queue with its parent: it must neither read the
    // parent's events nor remove its watches, so it starts over with none.
    std::call_once(once, [] {
      ::pthread_atfork([] { Instance().mu_.lock(); }, [] { Instance().mu_.unlock(); },
                       [] {
                         FolderNames& n = Instance();
                         if (n.fd_ >= 0) ::close(n.fd_);
                         n.fd_ = -1;
                         n.folders_.clear();
                         n.mu_.unlock();
                       });
    });
    return true;
  }

  Folder* Find(dev_t dev, ino_t ino) {
    for (Folder& f : folders_)
      if (f.dev == dev && f.ino == ino) return &f;
    return nullptr;
  }

  static bool LocalFileSystem(int dirFd) {
    struct statfs fs {};
    if (::fstatfs(dirFd, &fs) != 0) return false;
    switch (static_cast<unsigned long>(fs.f_type)) {
      case 0xEF53:      // ext2, ext3, ext4
      case 0x58465342:  // xfs
      case 0x9123683E:  // btrfs
      case 0x01021994:  // tmpfs
        return true;
      default:
        return false;
    }
  }

  Folder* Add(const std::string& host, const struct stat& st) {
    for (dev_t d : uncached_)
      if (d == st.st_dev) return nullptr;
    int dfd = ::open(host.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (dfd < 0) return nullptr;
    struct stat now {};
    if (::fstat(dfd, &now) != 0 || now.st_dev != st.st_dev || now.st_ino != st.st_ino) {
      ::close(dfd);  // replaced since the lstat: nothing to trust
      return nullptr;
    }
    if (!LocalFileSystem(dfd)) {
      if (uncached_.size() < 16) uncached_.push_back(st.st_dev);
      ::close(dfd);
      return nullptr;
    }
    // Watched through the open descriptor, so the watch is on the very folder read below.
    std::string self = "/proc/self/fd/" + std::to_string(dfd);
    int wd = ::inotify_add_watch(fd_, self.c_str(), kMask);
    if (wd < 0) {
      ::close(dfd);
      return nullptr;
    }
    for (Folder& f : folders_)
      if (f.wd == wd) {  // the same folder under a watch already (cannot be another inode)
        ::close(dfd);
        return &f;
      }
    Folder f;
    f.dev = st.st_dev;
    f.ino = st.st_ino;
    f.wd = wd;
    bool tooBig = false;
    ForEachEntry(dfd, [&](const char* entry) {
      if (!tooBig) tooBig = !Insert(f, entry);
    });
    ::close(dfd);
    if (tooBig) {
      ::inotify_rm_watch(fd_, wd);
      return nullptr;
    }
    // Room for the new folder: the least recently used ones go.
    auto kept = [&] {
      size_t n = f.names;
      for (const Folder& g : folders_) n += g.names;
      return n;
    };
    while (!folders_.empty() && (folders_.size() >= kFolders || kept() > kMaxNames)) {
      auto oldest = std::min_element(folders_.begin(), folders_.end(),
                                     [](const Folder& a, const Folder& b) { return a.used < b.used; });
      ::inotify_rm_watch(fd_, oldest->wd);
      folders_.erase(oldest);
    }
    folders_.push_back(std::move(f));
    Drain();  // what changed while the folder was read
    return Find(st.st_dev, st.st_ino);
  }

  // false once the folder holds too many names to keep.
  static bool Insert(Folder& f, std::string_view name) {
    auto& v = f.byFold[Fold(name)];
    if (std::find(v.begin(), v.end(), name) == v.end()) {
      v.emplace_back(name);
      ++f.names;
    }
    return f.names <= kMaxNames;
  }

  static void Erase(Folder& f, std::string_view name) {
    auto it = f.byFold.find(Fold(name));
    if (it == f.byFold.end()) return;
    auto& v = it->second;
    auto e = std::find(v.begin(), v.end(), name);
    if (e == v.end()) return;
    v.erase(e);
    --f.names;
    if (v.empty()) f.byFold.erase(it);
  }

  void DropAll() {
    for (Folder& f : folders_) ::inotify_rm_watch(fd_, f.wd);
    folders_.clear();
  }

  // Applies every event queued since the last call.
  void Drain() {
    alignas(struct inotify_event) char buf[16384];
    for (;;) {
      ssize_t n = ::read(fd_, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      // A read stops early only when the queue is empty, so room left for the largest
      // event means there is nothing more to read yet.
      const bool emptied = n >= 0 && sizeof buf - static_cast<size_t>(n) >= sizeof(struct inotify_event) + NAME_MAX + 1;
      if (n <= 0) {
        if (n < 0 && errno != EAGAIN) {
          // The queue cannot be read: nothing kept can be trusted any more.
          DropAll();
          ::close(fd_);
          fd_ = -1;
          broken_ = true;
        }
        return;
      }
      for (ssize_t off = 0; off < n;) {
        const auto* e = reinterpret_cast<const struct inotify_event*>(buf + off);
        off += static_cast<ssize_t>(sizeof(struct inotify_event) + e->len);
        if (e->mask & IN_Q_OVERFLOW) {
          DropAll();
          continue;
        }
        auto f = std::find_if(folders_.begin(), folders_.end(), [&](const Folder& x) { return x.wd == e->wd; });
        if (f == folders_.end()) continue;
        if (e->mask & (IN_IGNORED | IN_DELETE_SELF | IN_UNMOUNT)) {
          if (!(e->mask & IN_IGNORED)) ::inotify_rm_watch(fd_, f->wd);
          folders_.erase(f);
          continue;
        }
        if (e->len == 0) continue;
        std::string_view name(e->name);  // NUL-padded to its length
        if (e->mask & (IN_CREATE | IN_MOVED_TO)) {
          if (!Insert(*f, name)) {
            ::inotify_rm_watch(fd_, f->wd);
            folders_.erase(f);
          }
        } else if (e->mask & (IN_DELETE | IN_MOVED_FROM)) {
          Erase(*f, name);
        }
      }
      if (emptied) return;
    }
  }

  std::mutex mu_;
  int fd_ = -1;
  bool broken_ = false;
  uint64_t clock_ = 0;
  std::vector<Folder> folders_;
  std::vector<dev_t> uncached_;  // devices on file systems that are not cached
};

std::optional<std::string> HostToWin(const DriveMap& map, const std::string& hostPath) {
  if (hostPath.empty() || hostPath[0] != '/' || hostPath.find('\0') != std::string::npos) return std::nullopt;
  std::string h = std::filesystem::path(hostPath).lexically_normal().string();
  while (h.size() > 1 && h.back() == '/') h.pop_back();
  std::string bestRoot;
  std::string bestHost;
  size_t bestLen = 0;
  bool found = false;
  auto consider = [&](const std::string& host, const std::string& root) {
    bool covers = host == "/" || h == host || h.rfind(host + "/", 0) == 0;
    size_t len = host == "/" ? 0 : host.size();
    if (covers && (!found || len > bestLen)) {
      found = true;
      bestLen = len;
      bestRoot = root;
      bestHost = host;
    }
  };
  for (const auto& d : map.drives)
    if (d) consider(d->HostPath, std::string(1, d->Letter) + ":");
  for (const Share& s : map.shares) consider(s.host, s.prefix);
  if (!found) return std::nullopt;
  std::string rest = h.size() > bestLen ? h.substr(bestLen) : "";
  std::string win = bestRoot;
  size_t i = 0;
  while (i < rest.size()) {
    size_t j = rest.find('/', i);
    if (j == std::string::npos) j = rest.size();
    if (j > i) {
      win += "\\" + SpellHostName(std::string_view(rest).substr(i, j - i));
    }
    i = j + 1;
  }
  if (win == bestRoot) win += "\\";
  return win;
}

void EnsureCurrent(State& s, const DriveMap& map) {
  if (s.cwdKnown) return;
  s.cwdKnown = true;
  s.driveDir = {};
  // The process starts in the host's working folder when a drive covers it.
  char buf[PATH_MAX];
  if (::getcwd(buf, sizeof buf)) {
    if (auto win = HostToWin(map, buf); win && win->size() >= 3 && (*win)[1] == ':') {
      s.curDrive = (*win)[0];
      s.driveDir[s.curDrive - 'A'] = win->substr(3);
      return;
    }
  }
  s.curDrive = map.drives['C' - 'A'] ? 'C' : 0;
  for (int i = 0; i < 26 && !s.curDrive; ++i)
    if (map.drives[i]) s.curDrive = static_cast<char>('A' + i);
  if (!s.curDrive) s.curDrive = 'C';
}

}  // namespace

namespace {
thread_local int exactNames = 0;
}  // namespace

TExactNames::TExactNames() { ++exactNames; }
TExactNames::~TExactNames() { --exactNames; }

std::optional<detail::Resolved> detail::Resolve(const std::string& winPath) {
  Parsed p;
  if (winPath.empty()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return std::nullopt;
  }
  if (!ParseFull(winPath, p, true)) return std::nullopt;
  auto map = Map();
  Resolved r;
  if (p.drive) {
    const auto& d = map->drives[p.drive - 'A'];
    if (!d) {
      SetLastError(ERROR_PATH_NOT_FOUND);
      return std::nullopt;
    }
    r.driveRoot = d->HostPath;
    r.drive = p.drive;
  } else {
    const Share* found = nullptr;
    for (const Share& s : map->shares)
      if (EqualsIgnoreCase(s.prefix, p.share)) found = &s;
    if (!found) {
      SetLastError(ERROR_PATH_NOT_FOUND);
      return std::nullopt;
    }
    r.driveRoot = found->host;
  }
  // The exact host name first, in one call: when the whole path is there, every component
  // is there as written, which is what the walk below would find too. A new file in an
  // existing folder costs the folder's lstat and one listing of it; anything else walks.
  const size_t n = p.parts.size();
  // The host names the components stand for (spelled names undone).
  std::vector<std::string> names;
  names.reserve(n);
  for (const std::string& part : p.parts) names.push_back(HostNameOf(part));
  std::string host = r.driveRoot;
  size_t start = 0;          // the first component the walk still has to look up
  bool startMissing = false;  // that component is known not to exist as written
  bool parentKnown = false;   // `parentSt` is the lstat of the folder the walk starts in
  struct stat parentSt {};
  if (n > 0) {
    std::string parent = r.driveRoot;
    for (size_t i = 0; i + 1 < n; ++i) parent = JoinHost(parent, names[i]);
    std::string exact = JoinHost(parent, names[n - 1]);
    if (::lstat(exact.c_str(), &r.lst) == 0) {
      r.lstState = 1;
      r.host = std::move(exact);
      r.isRoot = false;
      r.win = JoinWin(p);
      return r;
    }
    r.lstState = -1;
    r.lstErrno = errno;
    if (n == 1) {
      startMissing = true;
    } else {
      if (::lstat(parent.c_str(), &parentSt) == 0) {
        host = std::move(parent);
        start = n - 1;
        startMissing = true;
        parentKnown = true;
      }
    }
  }
  bool exists = true;  // every folder so far is on the host
  for (size_t i = start; i < n; ++i) {
    const std::string& part = names[i];
    const bool last = i + 1 == n;
    std::string next = JoinHost(host, part);
    if (exists) {
      bool found = false;
      if (!(i == start && startMissing)) {
        found = ::lstat(next.c_str(), &r.lst) == 0;
        if (last) {
          r.lstState = found ? 1 : -1;
          r.lstErrno = found ? 0 : errno;
        }
      }
      if (!found) {
        std::string match;
        if (exactNames == 0) {
          std::optional<std::string> cached;
          if (i == start && parentKnown) cached = FolderNames::Instance().Match(host, parentSt, part);
          match = cached ? *cached : UniqueCaseMatch(host, part);
        }
        // A host name that itself holds such a private character is reached as written.
        struct stat literal {};
        if (match.empty() && part != p.parts[i] && ::lstat(JoinHost(host, p.parts[i]).c_str(), &literal) == 0)
          match = p.parts[i];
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
  r.host = std::move(host);
  r.isRoot = p.parts.empty();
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

std::string ConfigFolder() {
  if (const char* c = std::getenv("KOLVANE_CONFIG"); c && *c) return c;
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x == '/') return std::string(x) + "/kolvane";
  return HomeFolder() + "/.config/kolvane";
}

void ReloadDriveMap() {
  auto map = LoadMap();
  State& s = St();
  std::lock_guard lock(s.mu);
  s.map = std::move(map);
  s.cwdKnown = false;
}

std::vector<DriveInfo> Drives() {
  std::vector<DriveInfo> out;
  for (const auto& d : Map()->drives)
    if (d) out.push_back(*d);
  return out;
}

std::optional<DriveInfo> Drive(char letter) {
  char l = FoldCase(letter);
  if (l < 'A' || l > 'Z') return std::nullopt;
  return Map()->drives[l - 'A'];
}

void SetDrive(const DriveInfo& drive) {
  char l = FoldCase(drive.Letter);
  if (l < 'A' || l > 'Z') return;
  auto folder = CleanHostFolder(drive.HostPath);
  if (!folder) return;
  auto map = std::make_shared<DriveMap>(*Map());
  DriveInfo d = drive;
  d.Letter = l;
  d.HostPath = *folder;
  map->drives[l - 'A'] = d;
  ReplaceMap(std::move(map));
  // A new medium: its current folder is the root again, as after a disk swap.
  State& s = St();
  std::lock_guard lock(s.mu);
  s.driveDir[l - 'A'].clear();
}

void RemoveDrive(char letter) {
  char l = FoldCase(letter);
  if (l < 'A' || l > 'Z') return;
  auto map = std::make_shared<DriveMap>(*Map());
  map->drives[l - 'A'].reset();
  ReplaceMap(std::move(map));
}

bool SaveDriveMap() {
  auto map = Map();
  std::string text;
  auto section = [&](const std::string& name, const std::string& host, DriveType type, int64_t capacity) {
    text += "[" + name + "]\npath=" + host + "\ntype=" + TypeName(type) + "\n";
    if (capacity >= 0) text += "capacity=" + std::to_string(capacity) + "\n";
  };
  for (const auto& d : map->drives) {
    if (!d) continue;
    section(std::string(1, d->Letter), d->HostPath, d->Type, d->Capacity);
    if (d->IgnoreCase) text += "case=ignore\n";
  }
  for (const Share& s : map->shares) section(s.prefix, s.host, s.type, s.capacity);
  return detail::WriteFileAtomically(ConfigFolder() + "/drives.ini", text);
}

std::optional<std::string> ToHostPath(const std::string& winPath) {
  auto r = detail::Resolve(winPath);
  if (!r) return std::nullopt;
  return r->host;
}

std::optional<std::string> ToWindowsPath(const std::string& hostPath) { return HostToWin(*Map(), hostPath); }

std::string ExistingSpelling(const std::string& winPath) {
  const std::string full = ExpandFileName(winPath);
  if (full.empty()) return winPath;
  const bool trailing = full.back() == '\\';
  std::string cur = ExcludeTrailingBackslash(full);
  std::string rest;  // the part below `cur`, as given
  for (;;) {
    if (auto r = detail::Resolve(cur.size() == 2 ? cur + "\\" : cur)) {
      struct stat st {};
      auto win = ::lstat(r->host.c_str(), &st) == 0 ? HostToWin(*Map(), r->host) : std::nullopt;
      // Only through the same drive or share: another drive's longer prefix is no spelling.
      if (win && EqualsIgnoreCase(ExtractFileDrive(*win), ExtractFileDrive(r->win))) {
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
  if (a.size() != b.size() || !EqualsIgnoreCase(a, b)) return false;
  return NamesIgnoreCase(a) || ToHostPath(a) == ToHostPath(b);
}

bool NamesIgnoreCase(const std::string& winPath) {
  auto r = detail::Resolve(winPath);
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

std::string ExpandFileName(const std::string& path) {
  Parsed p;
  if (!ParseFull(path, p, false)) return "";
  return JoinWin(p);
}

bool IsAbsolutePath(const std::string& path) {
  if (path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' &&
      (path[2] == '\\' || path[2] == '/'))
    return true;
  return path.size() >= 2 && path[0] == '\\' && path[1] == '\\';
}

std::string GetCurrentDir() {
  auto map = Map();
  State& s = St();
  std::lock_guard lock(s.mu);
  EnsureCurrent(s, *map);
  const std::string& dir = s.driveDir[s.curDrive - 'A'];
  return std::string(1, s.curDrive) + ":\\" + dir;
}

bool SetCurrentDir(const std::string& winPath) {
  auto r = detail::Resolve(winPath);
  if (!r) return false;
  struct stat st {};
  if (::stat(r->host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  if (!r->drive) {  // the current folder is always on a drive letter
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  // Keep the names as the host spells them, so the current folder reads back exactly.
  auto win = ToWindowsPath(r->host);
  std::string below;
  if (win && win->size() > 2 && FoldCase((*win)[0]) == r->drive) below = win->substr(3);
  else below = r->win.substr(3);
  while (!below.empty() && below.back() == '\\') below.pop_back();
  auto map = Map();
  State& s = St();
  std::lock_guard lock(s.mu);
  EnsureCurrent(s, *map);
  s.curDrive = r->drive;
  s.driveDir[r->drive - 'A'] = below;
  return true;
}

std::string GetDriveCurrentDir(char drive) {
  auto map = Map();
  State& s = St();
  std::lock_guard lock(s.mu);
  EnsureCurrent(s, *map);
  char l = drive == 0 ? s.curDrive : (drive >= 1 && drive <= 26) ? static_cast<char>('A' + drive - 1) : FoldCase(drive);
  if (l < 'A' || l > 'Z') return "";
  const std::string& dir = s.driveDir[l - 'A'];
  return std::string(1, l) + ":\\" + (dir.empty() ? "" : dir + "\\");
}

std::string ProgramFolder(bool create) {
  std::string host;
  if (const char* h = std::getenv("KOLVANE_HOME"); h && *h) {
    host = h;
  } else {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) host = ProgramHostFolder(exe.parent_path().string(), create);  // an installed binary: the user's data folder
  }
  if (!host.empty() && host[0] != '/') host = std::filesystem::absolute(host).string();
  if (auto win = ToWindowsPath(host)) return IncludeTrailingBackslash(*win);
  // Not on any drive of the map: the current folder stands in, so files still land somewhere
  // the program can reach.
  return IncludeTrailingBackslash(GetCurrentDir());
}

namespace {
size_t LastDelimiter(const std::string& path, const char* delims) {
  size_t i = path.find_last_of(delims);
  return i == std::string::npos ? 0 : i + 1;
}
}  // namespace

std::string ExtractFilePath(const std::string& path) { return path.substr(0, LastDelimiter(path, "\\:")); }

std::string ExtractFileName(const std::string& path) { return path.substr(LastDelimiter(path, "\\:")); }

std::string ExtractFileExt(const std::string& path) {
  size_t i = path.find_last_of(".\\:");
  if (i == std::string::npos || path[i] != '.') return "";
  return path.substr(i);
}

std::string ExtractFileDrive(const std::string& path) {
  if (path.size() >= 2 && path[1] == ':') return path.substr(0, 2);
  if (path.size() >= 2 && path[0] == '\\' && path[1] == '\\') {
    size_t server = path.find('\\', 2);
    if (server == std::string::npos || server == 2) return "";
    size_t share = path.find('\\', server + 1);
    return path.substr(0, share == std::string::npos ? path.size() : share);
  }
  return "";
}

std::string ChangeFileExt(const std::string& path, const std::string& ext) {
  size_t i = path.find_last_of(".\\:");
  if (i == std::string::npos || path[i] != '.') return path + ext;
  return path.substr(0, i) + ext;
}

std::string IncludeTrailingBackslash(const std::string& path) {
  if (!path.empty() && path.back() == '\\') return path;
  return path + "\\";
}

std::string ExcludeTrailingBackslash(const std::string& path) {
  if (!path.empty() && path.back() == '\\') return path.substr(0, path.size() - 1);
  return path;
}

std::shared_ptr<detail::DriveUsage> detail::UsageOf(char letter) {
  char l = FoldCase(letter);
  if (l < 'A' || l > 'Z') return nullptr;
  auto map = Map();
  const auto& d = map->drives[l - 'A'];
  if (!d || d->Capacity < 0) return nullptr;
  State& s = St();
  std::lock_guard lock(s.mu);
  auto& u = s.usage[l - 'A'];
  if (!u || u->host != d->HostPath || u->capacity != d->Capacity) {
    u = std::make_shared<DriveUsage>();
    u->capacity = d->Capacity;
    u->host = d->HostPath;
  }
  return u;
}

int64_t detail::ScanUsedBytes(const std::string& host) {
  namespace fs = std::filesystem;
  int64_t total = 0;
  std::error_code ec;
  fs::recursive_directory_iterator it(host, fs::directory_options::skip_permission_denied, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    if (it->is_symlink(ec) || !it->is_regular_file(ec)) continue;
    if (it.depth() == 0 && it->path().filename() == kLabelFileName) continue;
    uintmax_t size = it->file_size(ec);
    if (!ec) total += static_cast<int64_t>(size);
    ec.clear();
  }
  return total;
}

}  // namespace kolvane::platform
