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
#include "platform/name_cache.h"

#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <sys/inotify.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/ascii.h"
#include "platform/file_descriptor.h"

namespace kolvane::platform::detail {

namespace {

class FolderNames {
 public:
  std::optional<std::string> Match(const std::string& host, const struct stat& st, const std::string& name) {
    if (!S_ISDIR(st.st_mode)) return std::nullopt;
    std::lock_guard lock(mu_);
    if (!Ready()) return std::nullopt;
    Drain();
    Folder* f = Find(st.st_dev, st.st_ino);
    if (!f && !(f = Add(host, st))) return std::nullopt;
    f->used = ++clock_;
    auto it = f->byFold.find(ToUpperAscii(name));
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

  bool Ready() {
    if (inotify_) return true;
    if (broken_) return false;
    inotify_.Reset(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!inotify_) {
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
                         n.inotify_.Reset();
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

  // The folder at `host` opened, when it is still the one lstat'ed as `st` and on a file
  // system whose listings can be kept.
  TFileDescriptor OpenCacheable(const std::string& host, const struct stat& st) {
    for (dev_t d : uncached_)
      if (d == st.st_dev) return {};
    TFileDescriptor dfd(::open(host.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!dfd) return {};
    struct stat now {};
    if (::fstat(dfd.Get(), &now) != 0 || now.st_dev != st.st_dev || now.st_ino != st.st_ino)
      return {};  // replaced since the lstat: nothing to trust
    if (!LocalFileSystem(dfd.Get())) {
      if (uncached_.size() < 16) uncached_.push_back(st.st_dev);
      return {};
    }
    return dfd;
  }

  Folder* Add(const std::string& host, const struct stat& st) {
    TFileDescriptor dfd = OpenCacheable(host, st);
    if (!dfd) return nullptr;
    // Watched through the open descriptor, so the watch is on the very folder read below.
    std::string self = "/proc/self/fd/" + std::to_string(dfd.Get());
    int wd = ::inotify_add_watch(inotify_.Get(), self.c_str(), kMask);
    if (wd < 0) return nullptr;
    for (Folder& f : folders_)
      if (f.wd == wd) return &f;  // the same folder under a watch already (cannot be another inode)
    Folder f;
    f.dev = st.st_dev;
    f.ino = st.st_ino;
    f.wd = wd;
    bool tooBig = false;
    ForEachEntry(dfd.Get(), [&](const char* entry) {
      if (!tooBig) tooBig = !Insert(f, entry);
    });
    dfd.Reset();
    if (tooBig) {
      ::inotify_rm_watch(inotify_.Get(), wd);
      return nullptr;
    }
    MakeRoomFor(f);
    folders_.push_back(std::move(f));
    Drain();  // what changed while the folder was read
    return Find(st.st_dev, st.st_ino);
  }

  // The least recently used folders go until `f` fits.
  void MakeRoomFor(const Folder& f) {
    auto kept = [&] {
      size_t n = f.names;
      for (const Folder& g : folders_) n += g.names;
      return n;
    };
    while (!folders_.empty() && (folders_.size() >= kFolders || kept() > kMaxNames)) {
      auto oldest = std::min_element(folders_.begin(), folders_.end(),
                                     [](const Folder& a, const Folder& b) { return a.used < b.used; });
      ::inotify_rm_watch(inotify_.Get(), oldest->wd);
      folders_.erase(oldest);
    }
  }

  // false once the folder holds too many names to keep.
  static bool Insert(Folder& f, std::string_view name) {
    auto& v = f.byFold[ToUpperAscii(std::string(name))];
    if (std::find(v.begin(), v.end(), name) == v.end()) {
      v.emplace_back(name);
      ++f.names;
    }
    return f.names <= kMaxNames;
  }

  static void Erase(Folder& f, std::string_view name) {
    auto it = f.byFold.find(ToUpperAscii(std::string(name)));
    if (it == f.byFold.end()) return;
    auto& v = it->second;
    auto e = std::find(v.begin(), v.end(), name);
    if (e == v.end()) return;
    v.erase(e);
    --f.names;
    if (v.empty()) f.byFold.erase(it);
  }

  void DropAll() {
    for (Folder& f : folders_) ::inotify_rm_watch(inotify_.Get(), f.wd);
    folders_.clear();
  }

  // Applies every event queued since the last call.
  void Drain() {
    alignas(struct inotify_event) char buf[16384];
    for (;;) {
      ssize_t n = ::read(inotify_.Get(), buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        if (n < 0 && errno != EAGAIN) {
          // The queue cannot be read: nothing kept can be trusted any more.
          DropAll();
          inotify_.Reset();
          broken_ = true;
        }
        return;
      }
      for (ssize_t off = 0; off < n;) {
        const auto* e = reinterpret_cast<const struct inotify_event*>(buf + off);
        off += static_cast<ssize_t>(sizeof(struct inotify_event) + e->len);
        Apply(*e);
      }
      // A read stops early only when the queue is empty, so room left for the largest
      // event means there is nothing more to read yet.
      if (sizeof buf - static_cast<size_t>(n) >= sizeof(struct inotify_event) + NAME_MAX + 1) return;
    }
  }

  void Apply(const struct inotify_event& e) {
    if (e.mask & IN_Q_OVERFLOW) {
      DropAll();
      return;
    }
    auto f = std::find_if(folders_.begin(), folders_.end(), [&](const Folder& x) { return x.wd == e.wd; });
    if (f == folders_.end()) return;
    if (e.mask & (IN_IGNORED | IN_DELETE_SELF | IN_UNMOUNT)) {
      if (!(e.mask & IN_IGNORED)) ::inotify_rm_watch(inotify_.Get(), f->wd);
      folders_.erase(f);
      return;
    }
    if (e.len == 0) return;
    std::string_view name(e.name);  // NUL-padded to its length
    if (e.mask & (IN_CREATE | IN_MOVED_TO)) {
      if (!Insert(*f, name)) {
        ::inotify_rm_watch(inotify_.Get(), f->wd);
        folders_.erase(f);
      }
    } else if (e.mask & (IN_DELETE | IN_MOVED_FROM)) {
      Erase(*f, name);
    }
  }

  std::mutex mu_;
  TFileDescriptor inotify_;
  bool broken_ = false;
  uint64_t clock_ = 0;
  std::vector<Folder> folders_;
  std::vector<dev_t> uncached_;  // devices on file systems that are not cached
};

}  // namespace

std::optional<std::string> CachedCaseMatch(const std::string& host, const struct stat& st, const std::string& name) {
  return FolderNames::Instance().Match(host, st, name);
}

}  // namespace kolvane::platform::detail
