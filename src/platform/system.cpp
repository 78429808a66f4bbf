// One running copy, the shell's "open", code pages and the environment.
#include "platform/system.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/exception.h"
#include "platform/files.h"
#include "platform/host.h"
#include "platform/paths.h"
#include "platform/text_split.h"

namespace kolvane::platform {

namespace {

// A guard's name as a file name: letters, digits, '-', '_' and '.' stay, every other byte
// becomes %XX, so different names never share a lock file and none leaves the folder.
std::string LockFileName(const std::string& name) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "kolvane-";
  for (unsigned char c : name) {
    if (std::isalnum(c) || c == '-' || c == '_' || (c == '.' && !out.empty() && out.back() != '.')) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out + ".lock";
}

std::string LockFolder() {
  if (const char* r = std::getenv("XDG_RUNTIME_DIR"); r && *r == '/') {
    struct stat st {};
    if (::stat(r, &st) == 0 && S_ISDIR(st.st_mode)) return r;
  }
  const char* t = std::getenv("TMPDIR");
  return t && *t == '/' ? t : "/tmp";
}

// Splits a command line into words as Windows programs do: blanks separate words, double
// quotes group, 2n backslashes before a quote give n and the quote groups, 2n+1 give n and
// a literal quote; other backslashes are literal.
std::vector<std::string> SplitCommandLine(const std::string& line) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false, quoted = false;
  for (size_t i = 0; i < line.size();) {
    char c = line[i];
    if (c == '\\') {
      size_t n = 0;
      while (i < line.size() && line[i] == '\\') ++n, ++i;
      if (i < line.size() && line[i] == '"') {
        word.append(n / 2, '\\');
        if (n % 2) {
          word += '"';
          ++i;
        }
      } else {
        word.append(n, '\\');
      }
      inWord = true;
    } else if (c == '"') {
      if (quoted && i + 1 < line.size() && line[i + 1] == '"') {  // "" inside quotes
        word += '"';
        i += 2;
      } else {
        quoted = !quoted;
        ++i;
      }
      inWord = true;
    } else if ((c == ' ' || c == '\t') && !quoted) {
      if (inWord) words.push_back(word);
      word.clear();
      inWord = false;
      ++i;
    } else {
      word += c;
      inWord = true;
      ++i;
    }
  }
  if (inWord) words.push_back(word);
  return words;
}

bool IsUrl(const std::string& s) {
  size_t colon = s.find(':');
  if (colon == std::string::npos || colon < 2) return false;  // "C:" is a drive
  for (size_t i = 0; i < colon; ++i) {
    char c = s[i];
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

// The executable a bare program name stands for on PATH, or "".
std::string FindOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
  for (const std::string& dir : SplitNonEmpty(dirs, ':')) {
    std::string candidate = dir + "/" + name;
    struct stat st {};
    // Relative entries (and the empty ones, passed over) would run whatever lies in the
    // working folder: skipped.
    if (dir[0] == '/' && ::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
      return candidate;
  }
  return "";
}

// Starts argv[0] (looked up on PATH when it has no '/') detached from this process, with no
// shell. true when the program could be started.
bool Spawn(std::vector<std::string> argv) {
  if (argv[0].find('/') == std::string::npos) {
    std::string found = FindOnPath(argv[0]);
    if (found.empty()) {
      SetLastError(ERROR_FILE_NOT_FOUND);
      return false;
    }
    argv[0] = found;
  }
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  int pipefd[2];
  if (::pipe2(pipefd, O_CLOEXEC) != 0) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }
  TFileDescriptor readEnd(pipefd[0]), writeEnd(pipefd[1]);
  pid_t pid = ::fork();
  if (pid < 0) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }
  if (pid == 0) {
    // The grandchild runs the program, so nobody has to reap it; an exec failure reaches
    // the parent through the pipe, which exec closes on success.
    readEnd.Reset();
    ::setsid();
    pid_t inner = ::fork();
    if (inner == 0) {
      ::execv(args[0], args.data());
      int err = errno;
      ssize_t ignored = ::write(writeEnd.Get(), &err, sizeof err);
      (void)ignored;
      ::_exit(127);
    }
    ::_exit(inner < 0 ? 1 : 0);
  }
  writeEnd.Reset();
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  int err = 0;
  ssize_t n;
  while ((n = ::read(readEnd.Get(), &err, sizeof err)) < 0 && errno == EINTR) {
  }
  readEnd.Reset();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }
  if (n == static_cast<ssize_t>(sizeof err)) {
    detail::SetLastErrorFromErrno(err);
    return false;
  }
  return true;
}

}  // namespace

TSingleInstance::~TSingleInstance() { Release(); }

std::string SingleInstanceSocketPath(const std::string& name) { return LockFolder() + "/" + LockFileName(name) + ".socket"; }

bool TSingleInstance::Acquire(const std::string& name) {
  Release();
  alreadyExists_ = false;
  std::string file = LockFolder() + "/" + LockFileName(name);
  TFileDescriptor fd(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd) {
    detail::SetLastErrorFromErrno(errno, file);
    return false;
  }
  if (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) {
    int err = errno;
    fd.Reset();
    if (err == EWOULDBLOCK) {
      alreadyExists_ = true;
      SetLastError(ERROR_ALREADY_EXISTS);
    } else {
      detail::SetLastErrorFromErrno(err, file);
    }
    return false;
  }
  fd_ = std::move(fd);
  SetLastError(ERROR_SUCCESS);
  return true;
}

void TSingleInstance::Release() {
  // The file stays: removing it could let a second copy lock a new file while a third still
  // holds the old one.
  fd_.Reset();
}

bool ShellOpen(const std::string& target, const std::string& parameters) {
  if (target.empty() || target.find('\0') != std::string::npos) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return false;
  }
  if (IsUrl(target)) return Spawn({"xdg-open", target});
  std::vector<std::string> words = SplitCommandLine(parameters);
  // A word that is a Windows path on a mapped drive reaches the program as its host path.
  for (std::string& w : words)
    if (IsAbsolutePath(w) && w.size() > 1 && w[1] == ':')
      if (auto h = ToHostPath(w)) w = *h;
  auto host = ToHostPath(target);
  struct stat st {};
  if (host && ::stat(host->c_str(), &st) == 0) {
    if (S_ISREG(st.st_mode) && ::access(host->c_str(), X_OK) == 0) {
      words.insert(words.begin(), *host);
      return Spawn(words);
    }
    return Spawn({"xdg-open", *host});  // a document or a folder
  }
  // A bare program name is looked up on PATH, as the shell would find it.
  if (target.find_first_of("\\/:") == std::string::npos) {
    words.insert(words.begin(), target);
    return Spawn(words);
  }
  SetLastError(ERROR_FILE_NOT_FOUND);
  return false;
}

std::string OemToAnsi(const std::string& text) { return text; }

std::string AnsiToOem(const std::string& text) { return text; }

std::string GetEnv(const std::string& name) {
  const char* v = std::getenv(name.c_str());
  return v ? v : "";
}

}  // namespace kolvane::platform
