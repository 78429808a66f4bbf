// The process's current folders (one a drive, as on Windows) and the program's folder.
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "platform/ascii.h"
#include "platform/drive_map.h"
#include "platform/exception.h"
#include "platform/program_folder.h"

namespace kolvane::platform {

using namespace detail;

void detail::EnsureCurrent(PathState& s, const DriveMap& map) {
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

std::string GetCurrentDir() {
  auto map = Map();
  PathState& s = St();
  std::lock_guard lock(s.mu);
  EnsureCurrent(s, *map);
  const std::string& dir = s.driveDir[s.curDrive - 'A'];
  return std::string(1, s.curDrive) + ":\\" + dir;
}

bool SetCurrentDir(const std::string& winPath) {
  auto r = Resolve(winPath);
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
  if (win && win->size() > 2 && ToUpperAscii((*win)[0]) == r->drive) below = win->substr(3);
  else below = r->win.substr(3);
  while (!below.empty() && below.back() == '\\') below.pop_back();
  auto map = Map();
  PathState& s = St();
  std::lock_guard lock(s.mu);
  EnsureCurrent(s, *map);
  s.curDrive = r->drive;
  s.driveDir[r->drive - 'A'] = below;
  return true;
}

std::string GetDriveCurrentDir(char drive) {
  auto map = Map();
  PathState& s = St();
  std::lock_guard lock(s.mu);
  EnsureCurrent(s, *map);
  char l = drive == 0 ? s.curDrive : (drive >= 1 && drive <= 26) ? static_cast<char>('A' + drive - 1) : ToUpperAscii(drive);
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

std::string HelpFilePath(const std::string& name) {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return HelpFilePath(name, ec ? std::string() : exe.parent_path().string());
}

std::string HelpFilePath(const std::string& name, const std::string& exeFolder) {
  const std::string own = ProgramFolder() + name;
  std::error_code ec;
  if (auto host = ToHostPath(own); host && std::filesystem::is_regular_file(*host, ec)) return own;
  if (exeFolder.empty()) return own;
  const std::filesystem::path folder(exeFolder);
  for (const std::filesystem::path& candidate : {folder / name, folder.parent_path() / "share" / "kolvane" / name}) {
    if (!std::filesystem::is_regular_file(candidate, ec)) continue;
    if (auto win = ToWindowsPath(candidate.string())) return *win;
  }
  return own;
}

}  // namespace kolvane::platform
