// Temporary files: unique names, a lock while in use, removal on signals and at the next run.
//
// A temporary file is made without a name first (O_TMPFILE), locked, and only then linked
// under its name, so no other run ever sees it unlocked while this one lives. The lock is an
// flock on a descriptor kept for the file's life; Linux keeps flock apart from the record
// locks that mark sharing, so the two never meet. A run killed outright leaves its files
// unlocked, and the next run that looks into the folder removes them.
//
// The files in use are kept in a fixed table that a signal handler can walk: it only reads
// slots and calls unlink, both safe in a handler.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <random>

#include "platform/exception.h"
#include "platform/file_descriptor.h"
#include "platform/files.h"
#include "platform/host.h"
#include "platform/paths.h"

namespace kolvane::platform {

namespace {

constexpr int kSlots = 64;
constexpr size_t kHostMax = 4096;
constexpr int kUniqueDigits = 8;
constexpr const char* kTempSuffix = ".tmp";

enum SlotState : int { kFree = 0, kBusy = 1, kLive = 2 };

struct TTempSlot {
  std::atomic<int> State{kFree};
  int LockFd = -1;
  char Host[kHostMax];
};

TTempSlot g_slots[kSlots];
std::atomic<int> g_live{0};

void Remember(const std::string& host, int lockFd) {
  if (host.size() >= kHostMax) {
    ::close(lockFd);  // no room to remember it: it is still unique, only not cleaned on signals
    return;
  }
  for (TTempSlot& slot : g_slots) {
    int expected = kFree;
    if (!slot.State.compare_exchange_strong(expected, kBusy)) continue;
    std::memcpy(slot.Host, host.c_str(), host.size() + 1);
    slot.LockFd = lockFd;
    slot.State.store(kLive);
    g_live.fetch_add(1);
    return;
  }
  ::close(lockFd);
}

bool IsRemembered(const std::string& host) {
  if (g_live.load() == 0) return false;
  for (TTempSlot& slot : g_slots)
    if (slot.State.load() == kLive && host == slot.Host) return true;
  return false;
}

// "kolvane-" + exactly 8 hex digits + ".tmp": nothing else is taken for ours.
bool IsOurTempName(const char* name) {
  const size_t prefix = std::strlen(kTempFilePrefix), suffix = std::strlen(kTempSuffix);
  if (std::strlen(name) != prefix + kUniqueDigits + suffix) return false;
  if (std::strncmp(name, kTempFilePrefix, prefix) != 0 || std::strcmp(name + prefix + kUniqueDigits, kTempSuffix) != 0)
    return false;
  for (int i = 0; i < kUniqueDigits; ++i)
    if (!std::isxdigit(static_cast<unsigned char>(name[prefix + i]))) return false;
  return true;
}

// Creates `host` exclusively with the lock already held; the locked descriptor, or -1 with
// errno (EEXIST when the name is taken). Readable by its owner only: it may become an
// archive of private files.
int CreateLocked(const std::string& folderHost, const std::string& host) {
  if (TFileDescriptor fd(::open(folderHost.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600)); fd) {
    char proc[64];
    std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd.Get());
    if (::flock(fd.Get(), LOCK_EX) == 0 && ::linkat(AT_FDCWD, proc, AT_FDCWD, host.c_str(), AT_SYMLINK_FOLLOW) == 0)
      return fd.Release();
    int err = errno;
    fd.Reset();
    if (err == EEXIST) {
      errno = err;
      return -1;
    }
    // Some file systems (FAT, older network ones) have no unnamed files: the plain way.
  }
  int fd = ::open(host.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) ::flock(fd, LOCK_EX);
  return fd;
}

std::mt19937_64& Random() {
  static std::mt19937_64 rng{std::random_device{}()};
  return rng;
}

std::string UniqueName(const std::string& prefix) {
  char unique[16];
  std::snprintf(unique, sizeof unique, "%08X", static_cast<unsigned>(Random()() & 0xFFFFFFFFu));
  return prefix + unique + kTempSuffix;
}

// Steps that must not be cut (TSignalsDeferred): how many are running, the first signal
// that came meanwhile, and what to say when it comes.
std::atomic<int> g_deferred{0};
volatile std::sig_atomic_t g_pending = 0;
constexpr size_t kNoticeMax = 512;
char g_notice[kNoticeMax];

void CleanUpAndDie(int sig);

void InstallHandler(int sig) {
  struct sigaction sa {};
  sa.sa_handler = CleanUpAndDie;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESETHAND;
  ::sigaction(sig, &sa, nullptr);
}

void CleanUpAndDie(int sig) {
  if (g_deferred.load() > 0) {
    if (g_pending == 0) {
      g_pending = sig;
      if (const size_t n = std::strlen(g_notice); n > 0 && ::write(STDERR_FILENO, g_notice, n) < 0) g_notice[0] = 0;
    }
    InstallHandler(sig);  // the handler went with the signal: the next one waits as well
    return;
  }
  for (TTempSlot& slot : g_slots)
    if (slot.State.load() == kLive) ::unlink(slot.Host);
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

}  // namespace

bool IsTempFileName(const std::string& name) { return IsOurTempName(name.c_str()); }

void detail::ForgetTempFile(const std::string& hostPath) {
  if (g_live.load() == 0) return;
  for (TTempSlot& slot : g_slots) {
    int expected = kLive;
    if (hostPath != slot.Host || !slot.State.compare_exchange_strong(expected, kBusy)) continue;
    ::close(slot.LockFd);
    slot.LockFd = -1;
    slot.Host[0] = 0;
    g_live.fetch_sub(1);
    slot.State.store(kFree);
    return;
  }
}

int detail::CreateOwnTempFile(const std::string& folderHost, const std::string& prefix, std::string& name,
                              bool wantDescriptor) {
  if (!detail::IsRepresentableName(prefix.empty() ? "x" : prefix)) {
    SetLastError(ERROR_INVALID_NAME);
    return -1;
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = UniqueName(prefix);
    std::string host = folderHost + (folderHost == "/" ? "" : "/") + name;
    TFileDescriptor fd(CreateLocked(folderHost, host));
    if (fd) {
      // The writer's descriptor shares the locked one's open file: the lock holds while
      // either is open.
      const int out = wantDescriptor ? ::fcntl(fd.Get(), F_DUPFD_CLOEXEC, 0) : 0;
      if (out < 0) {
        const int err = errno;
        ::unlink(host.c_str());
        detail::SetLastErrorFromErrno(err, host);
        return -1;
      }
      Remember(host, fd.Release());
      return out;
    }
    if (errno != EEXIST) {
      detail::SetLastErrorFromErrno(errno, host);
      return -1;
    }
  }
  SetLastError(ERROR_FILE_EXISTS);
  return -1;
}

bool detail::CanLinkUnnamedFiles() {
  static const bool can = ::access("/proc/self/fd", X_OK) == 0;
  return can;
}

bool detail::LinkUnnamedFile(int fd, const std::string& host) {
  char proc[64];
  std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
  return ::linkat(AT_FDCWD, proc, AT_FDCWD, host.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

bool detail::LinkUnderTempName(int fd, const std::string& host, std::string& tempHost) {
  const size_t slash = host.find_last_of('/');
  const std::string folder = slash == std::string::npos ? std::string(".") : host.substr(0, slash);
  for (int attempt = 0; attempt < 100; ++attempt) {
    tempHost = folder + "/" + UniqueName(kTempFilePrefix);
    if (LinkUnnamedFile(fd, tempHost)) return true;
    if (errno != EEXIST) break;
  }
  tempHost.clear();
  return false;
}

std::string CreateTempFile(const std::string& folder, const std::string& prefix) {
  auto r = detail::Resolve(folder.empty() ? TempFolder() : folder);
  if (!r) return "";
  std::string name;
  if (detail::CreateOwnTempFile(r->host, prefix, name, false) < 0) return "";
  return IncludeTrailingBackslash(ExcludeTrailingBackslash(r->win)) + name;
}

void ReleaseTempFile(const std::string& path) {
  if (auto r = detail::Resolve(path)) detail::ForgetTempFile(r->host);
}

int RemoveStaleTempFiles(const std::string& folder) {
  auto r = detail::Resolve(folder.empty() ? TempFolder() : folder);
  if (!r) return 0;
  TFolderListing dir(r->host);
  if (!dir) return 0;
  int removed = 0;
  const std::string base = r->host == "/" ? "" : r->host;
  while (const dirent* e = dir.Next()) {
    if (!IsOurTempName(e->d_name)) continue;
    const std::string host = base + "/" + e->d_name;
    struct stat st {};
    if (::lstat(host.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || IsRemembered(host))
      continue;
    TFileDescriptor fd(::open(host.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd) continue;
    struct stat now {};
    // Locked means a live run still writes it; a file swapped under the name is left alone.
    if (::flock(fd.Get(), LOCK_EX | LOCK_NB) == 0 && ::fstat(fd.Get(), &now) == 0 && now.st_ino == st.st_ino &&
        now.st_dev == st.st_dev && ::unlink(host.c_str()) == 0)
      ++removed;
  }
  return removed;
}

void InstallTempCleanup() {
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction old {};
    // A signal ignored by whoever started us (nohup) stays ignored.
    if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    InstallHandler(sig);
  }
}

TSignalsDeferred::TSignalsDeferred(const std::string& notice) {
  if (g_deferred.fetch_add(1) == 0) {
    const size_t n = std::min(notice.size(), kNoticeMax - 2);
    std::memcpy(g_notice, notice.data(), n);
    g_notice[n] = n > 0 ? '\n' : 0;
    g_notice[n + (n > 0 ? 1 : 0)] = 0;
  }
}

TSignalsDeferred::~TSignalsDeferred() {
  if (g_deferred.fetch_sub(1) != 1) return;
  g_notice[0] = 0;
  if (const int sig = g_pending; sig != 0) {
    g_pending = 0;
    CleanUpAndDie(sig);
  }
}

}  // namespace kolvane::platform
