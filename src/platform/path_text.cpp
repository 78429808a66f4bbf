// Windows paths as text: taking them apart, putting them together, the full form of a
// relative one, and the helpers that only look at the characters.
#include "platform/path_text.h"

#include <algorithm>
#include <cctype>

#include "platform/ascii.h"
#include "platform/drive_map.h"
#include "platform/exception.h"
#include "platform/host.h"
#include "platform/text_split.h"

namespace kolvane::platform {

using namespace detail;

namespace {

// "\\server\share\rest": the share into `out`, the rest below it into `rest`.
bool ParseShare(const std::string& p, Parsed& out, std::string& rest, bool validate) {
  std::vector<std::string> unc = SplitNonEmpty(p.substr(2), '\\');
  // "\\?\" and "\\.\" are Windows device prefixes, not servers, so they fail here even without
  // `validate`.
  if (unc.size() < 2 || unc[0] == "?" || unc[0] == ".") {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  out.share = "\\\\" + unc[0] + "\\" + unc[1];
  rest = p.substr(2 + unc[0].size() + 1 + unc[1].size());
  if (validate && (!IsRepresentableName(unc[0]) || !IsRepresentableName(unc[1]))) {
    SetLastError(ERROR_INVALID_NAME);
    return false;
  }
  return true;
}

// "C:rest", "\rest" or "rest": the drive into `out`, the rest into `rest`, and the current
// folder of that drive into `parts` when the rest is relative.
void ParseOnDrive(const std::string& p, Parsed& out, std::string& rest, std::vector<std::string>& parts) {
  PathState& s = St();
  auto map = Map();
  // One lock covers the current drive and its folder, so both come from the same moment.
  // EnsureCurrent has to run before either is read.
  std::lock_guard lock(s.mu);
  EnsureCurrent(s, *map);
  if (p.size() >= 2 && p[1] == ':' && std::isalpha(static_cast<unsigned char>(p[0]))) {
    out.drive = ToUpperAscii(p[0]);
    rest = p.substr(2);
  } else {
    out.drive = s.curDrive;
    rest = p;
  }
  // With "work\src" current on C, "C:a.txt" starts from those two names, and so does a bare "C:";
  // "C:\a.txt" starts at the root with no parts.
  if (rest.empty() || rest[0] != '\\') parts = SplitNonEmpty(s.driveDir[out.drive - 'A'], '\\');
}

}  // namespace

// Embedded NULs and malformed shares fail even without `validate`. `out.parts` is set only on
// success, while the drive, share or trailing slash may already be filled in on failure, so `out`
// is not to be used then.
bool detail::ParseFull(const std::string& input, Parsed& out, bool validate) {
  if (input.find('\0') != std::string::npos) {
    SetLastError(ERROR_INVALID_NAME);
    return false;
  }
  std::string p = input;
  std::replace(p.begin(), p.end(), '/', '\\');
  std::vector<std::string> parts;
  std::string rest;
  if (p.size() >= 2 && p[0] == '\\' && p[1] == '\\') {
    if (!ParseShare(p, out, rest, validate)) return false;
  } else {
    ParseOnDrive(p, out, rest, parts);
  }
  // Taken from the raw text, because splitting drops the empty piece after a final backslash.
  out.trailingSlash = !rest.empty() && rest.back() == '\\';
  for (std::string& part : SplitNonEmpty(rest, '\\')) {
    if (part == ".") continue;
    if (part == "..") {
      // `parts` may already hold the current folder, so ".." climbs out of it too: "..\x" in
      // "C:\work\src" gives "C:\work\x".
      if (!parts.empty()) parts.pop_back();  // never above the root
      continue;
    }
    if (validate && !IsRepresentableName(part)) {
      SetLastError(ERROR_INVALID_NAME);
      return false;
    }
    parts.push_back(std::move(part));
  }
  out.parts = std::move(parts);
  return true;
}

std::string detail::JoinWin(const Parsed& p) {
  std::string s = p.drive ? std::string(1, p.drive) + ":" : p.share;
  for (const std::string& part : p.parts) s += "\\" + part;
  // A root needs its backslash: "C:" alone would parse as the current folder of C.
  if (p.parts.empty() || p.trailingSlash) s += "\\";
  return s;
}

std::string detail::JoinHost(const std::string& base, const std::string& name) {
  return base == "/" ? "/" + name : base + "/" + name;
}

std::string ExpandFileName(const std::string& path) {
  Parsed p;
  // Without validation a mask such as "*.txt" can be expanded as well.
  if (!ParseFull(path, p, false)) return "";
  return JoinWin(p);
}

// "C:a" and "\a" are not absolute, since they still depend on a current folder or drive.
bool IsAbsolutePath(const std::string& path) {
  if (path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' &&
      (path[2] == '\\' || path[2] == '/'))
    return true;
  return path.size() >= 2 && path[0] == '\\' && path[1] == '\\';
}

namespace {
// Returns the index just past the last delimiter, or 0 without one, so the folder and name cut
// there join back into the same path: "C:a.txt" gives "C:" and "a.txt".
size_t LastDelimiter(const std::string& path, const char* delims) {
  size_t i = path.find_last_of(delims);
  return i == std::string::npos ? 0 : i + 1;
}
}  // namespace

std::string ExtractFilePath(const std::string& path) { return path.substr(0, LastDelimiter(path, "\\:")); }

std::string ExtractFileName(const std::string& path) { return path.substr(LastDelimiter(path, "\\:")); }

std::string ExtractFileExt(const std::string& path) {
  // Searching for separators together with the dot keeps a folder's dot out: in "a.b\c" the last
  // hit is the backslash, so there is no extension.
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
    // For "\\srv\pub\a", `server` is 5 and `share` is 9, which leaves "\\srv\pub".
    return path.substr(0, share == std::string::npos ? path.size() : share);
  }
  return "";
}

// `ext` is appended as given, so it must bring its own dot; "" removes the extension.
std::string ChangeFileExt(const std::string& path, const std::string& ext) {
  size_t i = path.find_last_of(".\\:");
  if (i == std::string::npos || path[i] != '.') return path + ext;
  return path.substr(0, i) + ext;
}

std::string IncludeTrailingBackslash(const std::string& path) {
  if (!path.empty() && path.back() == '\\') return path;
  return path + "\\";
}

// Removes one backslash at most, and from a root too: "C:\" becomes "C:", which ParseFull reads as
// the current folder of C.
std::string ExcludeTrailingBackslash(const std::string& path) {
  if (!path.empty() && path.back() == '\\') return path.substr(0, path.size() - 1);
  return path;
}

}  // namespace kolvane::platform
