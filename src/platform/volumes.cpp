// Drives as volumes: type, free space and labels.
//
// Labels. A drive whose folder is the mount point of a FAT medium has the medium's own label,
// read from /dev/disk/by-label and written with fatlabel when that tool is installed (at most
// 11 characters). Any other drive is a plain folder and keeps its label in the file
// .kolvane-label at its root, one line: at most 11 characters on removable and CD drives
// (they stand for FAT media), 32 on the others, as NTFS allows. The label keeps its case.
#include "platform/volumes.h"

#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/ascii.h"
#include "platform/exception.h"
#include "platform/host.h"

namespace kolvane::platform {

namespace {

namespace fs = std::filesystem;

// The drive letter of a root or any path on it ("a:", "C:\x"), 0 when there is none.
char LetterOf(const std::string& root) {
  if (root.size() >= 2 && root[1] == ':' && std::isalpha(static_cast<unsigned char>(root[0])))
    return ToUpperAscii(root[0]);
  if (root.size() >= 2 && root[0] == '\\' && root[1] == '\\') return 0;  // a share
  if (root.empty() || root[0] == '\\') return GetCurrentDir()[0];
  return 0;
}

std::optional<DriveInfo> DriveOfNumber(int drive) {
  if (drive == 0) return Drive(GetCurrentDir()[0]);
  if (drive < 1 || drive > 26) return std::nullopt;
  return Drive(static_cast<char>('A' + drive - 1));
}

// Bytes in use on a capped drive: the open files' shared count, else a fresh scan.
int64_t UsedBytes(char letter) {
  auto u = detail::UsageOf(letter);
  if (!u) return 0;
  if (u->openFiles == 0) u->used = detail::ScanUsedBytes(u->host);
  return u->used;
}

// The FAT device mounted exactly at a host folder, or "".
std::string FatDeviceAt(const std::string& folder) {
  std::ifstream mounts("/proc/self/mounts");
  std::string line;
  while (std::getline(mounts, line)) {
    std::istringstream in(line);
    std::string dev, mnt, type;
    if (!(in >> dev >> mnt >> type)) continue;
    if (mnt == folder && (type == "vfat" || type == "msdos" || type == "fat" || type == "exfat")) return dev;
  }
  return "";
}

// /dev/disk/by-label writes characters outside [A-Za-z0-9#+-.:=@_] as \xHH.
std::string UnescapeUdev(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // Only a well-formed \xHH escape is decoded; anything else is kept as it stands.
    if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] == 'x' && std::isxdigit(static_cast<unsigned char>(s[i + 2])) &&
        std::isxdigit(static_cast<unsigned char>(s[i + 3]))) {
      out += static_cast<char>(std::stoi(s.substr(i + 2, 2), nullptr, 16));
      i += 3;
    } else {
      out += s[i];
    }
  }
  return out;
}

std::string FatLabel(const std::string& device) {
  std::error_code ec;
  auto dev = fs::canonical(device, ec);
  if (ec) return "";
  for (fs::directory_iterator it("/dev/disk/by-label", ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code e2;
    if (fs::canonical(it->path(), e2) == dev && !e2) return UnescapeUdev(it->path().filename().string());
  }
  return "";
}

// Runs a program with its arguments (no shell) and waits; true when it exits with 0.
bool RunQuietly(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) {
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

size_t LabelLimit(DriveType type) { return type == DriveType::Removable || type == DriveType::CDRom ? 11 : 32; }

}  // namespace

DriveType GetDriveType(const std::string& root) {
  char l = LetterOf(root);
  if (!l) {
    return detail::Resolve(root) ? DriveType::Remote : DriveType::NoRootDir;  // a mapped share
  }
  auto d = Drive(l);
  return d ? d->Type : DriveType::NoRootDir;
}

int64_t DiskFree(int drive) {
  auto d = DriveOfNumber(drive);
  if (!d) return -1;
  struct statvfs sv {};
  int64_t free = -1;
  if (::statvfs(d->HostPath.c_str(), &sv) == 0) free = static_cast<int64_t>(sv.f_bavail) * static_cast<int64_t>(sv.f_frsize);
  if (d->Capacity >= 0) {
    int64_t left = std::max<int64_t>(0, d->Capacity - UsedBytes(d->Letter));
    free = free < 0 ? left : std::min(free, left);
  }
  return free;
}

int64_t DiskSize(int drive) {
  auto d = DriveOfNumber(drive);
  if (!d) return -1;
  struct statvfs sv {};
  int64_t size = -1;
  if (::statvfs(d->HostPath.c_str(), &sv) == 0) size = static_cast<int64_t>(sv.f_blocks) * static_cast<int64_t>(sv.f_frsize);
  if (d->Capacity >= 0) size = size < 0 ? d->Capacity : std::min(size, d->Capacity);
  return size;
}

std::string GetVolumeLabel(const std::string& root) {
  auto d = Drive(LetterOf(root));
  if (!d) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return "";
  }
  if (std::string dev = FatDeviceAt(d->HostPath); !dev.empty()) return FatLabel(dev);
  std::ifstream in(d->HostPath + (d->HostPath == "/" ? "" : "/") + kLabelFileName);
  std::string label;
  std::getline(in, label);
  while (!label.empty() && (label.back() == '\r' || label.back() == ' ')) label.pop_back();
  return label.substr(0, LabelLimit(d->Type));
}

bool SetVolumeLabel(const std::string& root, const std::string& label) {
  auto d = Drive(LetterOf(root));
  if (!d) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  for (unsigned char c : label)
    if (c < 0x20 || c == 0x7F) {
      SetLastError(ERROR_INVALID_NAME);
      return false;
    }
  if (std::string dev = FatDeviceAt(d->HostPath); !dev.empty()) {
    if (label.size() > 11) {
      SetLastError(ERROR_LABEL_TOO_LONG);
      return false;
    }
    std::vector<std::string> argv = {"fatlabel", dev};
    if (label.empty()) argv.push_back("--reset");  // fatlabel's way to remove a label
    else argv.push_back(label);
    if (RunQuietly(argv)) return true;
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  if (label.size() > LabelLimit(d->Type)) {
    SetLastError(ERROR_LABEL_TOO_LONG);
    return false;
  }
  std::string file = d->HostPath + (d->HostPath == "/" ? "" : "/") + kLabelFileName;
  if (label.empty()) {
    std::error_code ec;
    fs::remove(file, ec);
    if (ec) {
      detail::SetLastErrorFromErrno(ec.value(), file);
      return false;
    }
    return true;
  }
  return detail::WriteFileAtomically(file, label + "\n");
}

}  // namespace kolvane::platform
