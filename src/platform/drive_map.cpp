// The drive map: which host folder stands behind each drive letter and network share.
//
// drives.ini holds one section a drive ("[C]", or "[\\server\share]" for a network share)
// with path=, type= (fixed, removable, network, cdrom) and capacity= (bytes). The map is
// read on first use and kept as an immutable snapshot; SetDrive and RemoveDrive replace the
// snapshot, so a caller holding the old one never sees half a change.
#include "platform/drive_map.h"

#include <pwd.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/ascii.h"
#include "platform/paths.h"
#include "platform/text_split.h"
#include "platform/volumes.h"

namespace kolvane::platform {

using namespace detail;

namespace {

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

// A host folder as the map keeps it: absolute, no trailing '/', "~/" expanded.
std::optional<std::string> CleanHostFolder(std::string p) {
  // Only "~" itself or "~/..." is expanded, so "~/Disks" becomes the home folder plus "/Disks",
  // while "~bob/x" stays as it is and is refused by the next test for not starting with '/'.
  if (p == "~" || p.rfind("~/", 0) == 0) p = HomeFolder() + p.substr(1);
  if (p.empty() || p[0] != '/') return std::nullopt;
  // Works on the text alone: "/srv/../data/" gives "/data" whether or not the folder exists, and
  // links are not followed. HostToWin compares these strings as prefixes and adds its own '/', so
  // a stored folder must not end in one, the root excepted.
  std::string n = std::filesystem::path(p).lexically_normal().string();
  while (n.size() > 1 && n.back() == '/') n.pop_back();
  return n;
}

// An unknown or misspelt type falls back to Fixed instead of dropping the drive.
DriveType ParseType(const std::string& t) {
  const std::string l = ToLowerAscii(t);
  if (l == "removable") return DriveType::Removable;
  if (l == "network" || l == "remote") return DriveType::Remote;
  if (l == "cdrom") return DriveType::CDRom;
  return DriveType::Fixed;
}

// The inverse of ParseType: each word given here must be one ParseType reads back as the same
// type, or a saved map would change when loaded.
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
      // Takes the three digits as octal: "\040" gives 32, a blank. The loop's own step then passes
      // the fourth character of the escape.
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
  // Only a partition has a "partition" entry in sysfs. Its real folder lies inside that of its
  // disk (.../block/sdb/sdb1), so the parent's name is the disk's; a whole disk is returned
  // unchanged.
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
    // Splitting at blanks works because blanks inside a mount point are escaped in the table.
    // Sources outside /dev/, such as proc or tmpfs, have no disk to ask about.
    if (!(in >> dev >> mnt) || dev.rfind("/dev/", 0) != 0) continue;
    std::error_code ec;
    // The source may be a link to the device node; sysfs knows only the real node's name.
    auto real = std::filesystem::canonical(dev, ec);
    if (ec) continue;
    // The removable flag belongs to the whole disk, hence DiskOf: for /dev/sdb1 the file read is
    // /sys/block/sdb/removable.
    std::ifstream flag("/sys/block/" + DiskOf(real.filename().string()) + "/removable");
    int removable = 0;
    if (flag >> removable && removable == 1) return UnescapeMount(mnt);
  }
  return "";
}

// Without drives.ini: C: is the host's root, A: the first removable medium mounted.
std::shared_ptr<DriveMap> DefaultMap() {
  auto map = std::make_shared<DriveMap>();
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
  int line = 0;                             // of its header in drives.ini
  std::map<std::string, std::string> keys;  // key names in lower case
  std::map<std::string, int> lines;         // the line each key was read from
};

// "line N: WHAT" for the first problem, kept in `problem`.
void Note(std::string& problem, int line, const std::string& what) {
  if (problem.empty()) problem = "line " + std::to_string(line) + ": " + what;
}

std::vector<Section> ReadSections(std::istream& in, std::string& problem) {
  std::vector<Section> sections;
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    line = Trim(line);
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line.front() == '[' && line.back() == ']') {
      sections.push_back({Trim(line.substr(1, line.size() - 2)), number, {}, {}});
    } else if (size_t eq = line.find('='); eq != std::string::npos && !sections.empty()) {
      const std::string key = ToLowerAscii(Trim(line.substr(0, eq)));
      sections.back().keys[key] = Trim(line.substr(eq + 1));
      sections.back().lines[key] = number;
    } else if (eq != std::string::npos) {
      Note(problem, number, "\"" + line + "\" stands before any [drive] section");
    } else {
      Note(problem, number, "\"" + line + "\" is neither a [drive] section nor a key=value line");
    }
  }
  return sections;
}

// capacity= as bytes, -1 when missing or not a whole non-negative number.
int64_t CapacityOf(const Section& s) {
  if (!s.keys.count("capacity")) return -1;
  const std::string& v = s.keys.at("capacity");
  char* end = nullptr;
  long long n = std::strtoll(v.c_str(), &end, 10);
  // The number must reach the end of the text: "1474560" is taken, "12abc" stops at 'a' and gives
  // -1. The empty text needs its own test, since there strtoll also stops at the terminating zero.
  return !v.empty() && end && *end == 0 && n >= 0 ? n : -1;
}

// What a section says that cannot be used, noted as the map's problem: a name that is no
// drive letter or share, a folder that is no absolute path, an unknown type, a capacity
// that is no number of bytes. (A section without path= names no drive, as before.)
void CheckSection(DriveMap& map, const Section& s) {
  std::string name = s.name;
  if (name.size() == 2 && name[1] == ':') name.pop_back();
  const bool letter = name.size() == 1 && std::isalpha(static_cast<unsigned char>(name[0]));
  const bool share = name.size() > 2 && name[0] == '\\' && name[1] == '\\';
  if (!letter && !share) Note(map.problem, s.line, "[" + s.name + "] is neither a drive letter nor a \\\\server\\share");
  if (s.keys.count("path") && !CleanHostFolder(s.keys.at("path")))
    Note(map.problem, s.lines.at("path"), "path=" + s.keys.at("path") + " is not an absolute folder");
  if (s.keys.count("type")) {
    const std::string t = ToLowerAscii(s.keys.at("type"));
    if (t != "fixed" && t != "removable" && t != "network" && t != "remote" && t != "cdrom")
      Note(map.problem, s.lines.at("type"), "type=" + s.keys.at("type") + " is not fixed, removable, network or cdrom");
  }
  if (s.keys.count("capacity") && CapacityOf(s) < 0)
    Note(map.problem, s.lines.at("capacity"), "capacity=" + s.keys.at("capacity") + " is not a number of bytes");
}

// One section into the map: a drive letter ("C" or "C:") or a share ("\\server\share").
void AddSection(DriveMap& map, const Section& s) {
  CheckSection(map, s);
  auto path = s.keys.count("path") ? CleanHostFolder(s.keys.at("path")) : std::nullopt;
  if (!path) return;  // a drive without a usable folder does not exist
  const int64_t capacity = CapacityOf(s);
  DriveType type = s.keys.count("type") ? ParseType(s.keys.at("type")) : DriveType::Fixed;
  const bool ignoreCase = s.keys.count("case") && EqualsIgnoreAsciiCase(s.keys.at("case"), "ignore");
  std::string name = s.name;
  if (name.size() == 2 && name[1] == ':') name.pop_back();
  if (name.size() == 1 && std::isalpha(static_cast<unsigned char>(name[0]))) {
    DriveInfo d;
    d.Letter = ToUpperAscii(name[0]);
    d.HostPath = *path;
    d.Type = type;
    d.Capacity = capacity;
    d.IgnoreCase = ignoreCase;
    map.drives[d.Letter - 'A'] = d;
  } else if (name.size() > 2 && name[0] == '\\' && name[1] == '\\') {
    while (name.size() > 2 && name.back() == '\\') name.pop_back();
    map.shares.push_back({name, *path, s.keys.count("type") ? type : DriveType::Remote, capacity});
  }
}

std::shared_ptr<const DriveMap> LoadMap() {
  std::ifstream in(ConfigFolder() + "/drives.ini");
  if (!in) return DefaultMap();
  auto map = std::make_shared<DriveMap>();
  for (const Section& s : ReadSections(in, map->problem)) AddSection(*map, s);
  if (!map->problem.empty()) map->problem = ConfigFolder() + "/drives.ini " + map->problem;
  return map;
}

// Only the pointer is swapped under the lock. The old snapshot lives on until its last holder lets
// go of it. The caller must not hold the mutex, which is not recursive.
void ReplaceMap(std::shared_ptr<const DriveMap> map) {
  PathState& s = St();
  std::lock_guard lock(s.mu);
  s.map = std::move(map);
}

// The drive's letter in upper case, 0 when it is no letter.
char DriveLetter(char letter) {
  const char l = ToUpperAscii(letter);
  return l >= 'A' && l <= 'Z' ? l : 0;
}

}  // namespace

// Built on first call, so it is ready even for code that runs during static initialisation.
PathState& detail::St() {
  static PathState s;
  return s;
}

std::shared_ptr<const DriveMap> detail::Map() {
  PathState& s = St();
  std::lock_guard lock(s.mu);
  // Loading happens with the mutex held, so that two first callers do not both read the file.
  // Nothing LoadMap calls may therefore use Map() or take this mutex: it would deadlock.
  if (!s.map) s.map = LoadMap();
  return s.map;
}

std::string detail::HomeFolder() {
  if (const char* h = std::getenv("HOME"); h && *h) return h;
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/";
}

std::string ConfigFolder() {
  if (const char* c = std::getenv("KOLVANE_CONFIG"); c && *c) return c;
  // A relative XDG_CONFIG_HOME is ignored, while KOLVANE_CONFIG above is taken as it stands and
  // without a subfolder.
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x == '/') return std::string(x) + "/kolvane";
  return HomeFolder() + "/.config/kolvane";
}

void ReloadDriveMap() {
  // The file is read before the lock is taken, so other threads go on with the old map meanwhile.
  auto map = LoadMap();
  PathState& s = St();
  std::lock_guard lock(s.mu);
  s.map = std::move(map);
  // The current folders were set up against the old map and have to be set up again.
  s.cwdKnown = false;
}

std::string DriveMapProblem() { return Map()->problem; }

std::vector<DriveInfo> Drives() {
  std::vector<DriveInfo> out;
  for (const auto& d : Map()->drives)
    if (d) out.push_back(*d);
  return out;
}

std::optional<DriveInfo> Drive(char letter) {
  const char l = DriveLetter(letter);
  if (!l) return std::nullopt;
  return Map()->drives[l - 'A'];
}

// Copies the snapshot, changes the copy and publishes it. A bad letter or a host folder that is
// not absolute leaves everything as it was, without an error.
void SetDrive(const DriveInfo& drive) {
  const char l = DriveLetter(drive.Letter);
  if (!l) return;
  auto folder = CleanHostFolder(drive.HostPath);
  if (!folder) return;
  auto map = std::make_shared<DriveMap>(*Map());
  DriveInfo d = drive;
  d.Letter = l;
  d.HostPath = *folder;
  map->drives[l - 'A'] = d;
  ReplaceMap(std::move(map));
  // A new medium: its current folder is the root again, as after a disk swap.
  PathState& s = St();
  // Taken only now because Map() and ReplaceMap each lock the same mutex themselves.
  std::lock_guard lock(s.mu);
  s.driveDir[l - 'A'].clear();
}

void RemoveDrive(char letter) {
  const char l = DriveLetter(letter);
  if (!l) return;
  auto map = std::make_shared<DriveMap>(*Map());
  map->drives[l - 'A'].reset();
  ReplaceMap(std::move(map));
}

// Writes the map in force in the form ReadSections and AddSection read. The text is built from the
// map alone, so comments in an existing drives.ini are not carried over, and a default map is
// written out like a loaded one.
bool SaveDriveMap() {
  auto map = Map();
  std::string text;
  auto section = [&](const std::string& name, const std::string& host, DriveType type, int64_t capacity) {
    text += "[" + name + "]\npath=" + host + "\ntype=" + TypeName(type) + "\n";
    // An unknown capacity is left out, which CapacityOf reads back as -1.
    if (capacity >= 0) text += "capacity=" + std::to_string(capacity) + "\n";
  };
  for (const auto& d : map->drives) {
    if (!d) continue;
    section(std::string(1, d->Letter), d->HostPath, d->Type, d->Capacity);
    // Must follow its drive's section at once, since a key belongs to the last header before it.
    if (d->IgnoreCase) text += "case=ignore\n";
  }
  for (const Share& s : map->shares) section(s.prefix, s.host, s.type, s.capacity);
  return WriteFileAtomically(ConfigFolder() + "/drives.ini", text);
}

std::optional<std::string> detail::HostToWin(const DriveMap& map, const std::string& hostPath) {
  if (hostPath.empty() || hostPath[0] != '/' || hostPath.find('\0') != std::string::npos) return std::nullopt;
  std::string h = std::filesystem::path(hostPath).lexically_normal().string();
  while (h.size() > 1 && h.back() == '/') h.pop_back();
  std::string bestRoot;
  size_t bestLen = 0;
  bool found = false;
  auto consider = [&](const std::string& host, const std::string& root) {
    // The added '/' keeps "/data" from covering "/data2/x".
    bool covers = host == "/" || h == host || h.rfind(host + "/", 0) == 0;
    // The root counts as length 0, so that any deeper folder beats it and the rest still begins
    // with '/'. With C: on "/" and D: on "/data", "/data/x/y" matches both; D: wins with 5 against
    // 0, and the rest is "/x/y".
    size_t len = host == "/" ? 0 : host.size();
    // On equal lengths the first one stays: the lowest letter, and drives before shares.
    if (covers && (!found || len > bestLen)) {
      found = true;
      bestLen = len;
      bestRoot = root;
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
    // Each component goes through SpellHostName on its own; empty ones between slashes are
    // skipped.
    if (j > i) win += "\\" + SpellHostName(std::string_view(rest).substr(i, j - i));
    i = j + 1;
  }
  // The mapped folder itself becomes "D:\", not "D:", which in Windows means the drive's current
  // folder.
  if (win == bestRoot) win += "\\";
  return win;
}

std::optional<std::string> ToWindowsPath(const std::string& hostPath) { return HostToWin(*Map(), hostPath); }

namespace {
// The host folder behind a drive ("C:") or share prefix, if mapped.
std::optional<std::string> HostFolderOf(const DriveMap& map, const std::string& drive) {
  if (drive.size() == 2) {
    const char l = DriveLetter(drive[0]);
    if (l && map.drives[l - 'A']) return map.drives[l - 'A']->HostPath;
    return std::nullopt;
  }
  for (const Share& s : map.shares)
    if (EqualsIgnoreAsciiCase(s.prefix, drive)) return s.host;
  return std::nullopt;
}
}  // namespace

std::optional<std::string> RootRelativeName(const std::string& winPath) {
  const std::string drive = ExtractFileDrive(winPath);
  if (drive.empty()) return std::nullopt;
  auto map = Map();
  const auto host = HostFolderOf(*map, drive);
  const auto root = HostFolderOf(*map, "C:");
  if (!host || !root) return std::nullopt;
  std::string below;
  if (*root == "/") {
    below = *host;
  } else if (*host == *root) {
    below.clear();
  } else if (host->rfind(*root + "/", 0) == 0) {
    below = host->substr(root->size());
  } else {
    return std::nullopt;
  }
  std::string name;
  for (const std::string& part : SplitNonEmpty(below, '/')) {
    name += SpellHostName(part);
    name += '\\';
  }
  std::string rest = winPath.substr(drive.size());
  if (!rest.empty() && rest[0] == '\\') rest.erase(0, 1);
  return name + rest;
}

std::optional<std::string> FromRootRelativeName(const std::string& name) {
  const auto root = HostFolderOf(*Map(), "C:");
  if (!root) return std::nullopt;
  std::string host = *root == "/" ? std::string() : *root;
  for (const std::string& part : SplitNonEmpty(name, '\\')) {
    host += '/';
    host += HostNameOf(part);
  }
  auto win = ToWindowsPath(host.empty() ? "/" : host);
  if (win && !name.empty() && name.back() == '\\') *win = IncludeTrailingBackslash(*win);
  return win;
}

// The usage record shared by callers for one letter, or null when the drive is absent or has no
// capacity set.
std::shared_ptr<DriveUsage> detail::UsageOf(char letter) {
  const char l = DriveLetter(letter);
  if (!l) return nullptr;
  auto map = Map();
  const auto& d = map->drives[l - 'A'];
  if (!d || d->Capacity < 0) return nullptr;
  PathState& s = St();
  std::lock_guard lock(s.mu);
  auto& u = s.usage[l - 'A'];
  // The record is renewed when another folder or capacity stands behind the letter, so bytes
  // counted for the old medium are not charged to the new one. Whoever holds the old record keeps
  // it.
  if (!u || u->host != d->HostPath || u->capacity != d->Capacity) {
    u = std::make_shared<DriveUsage>();
    u->capacity = d->Capacity;
    u->host = d->HostPath;
  }
  return u;
}

// Adds up the sizes of regular files at all depths. Links are not counted, as their targets may
// lie outside the drive.
int64_t detail::ScanUsedBytes(const std::string& host) {
  namespace fs = std::filesystem;
  int64_t total = 0;
  std::error_code ec;
  fs::recursive_directory_iterator it(host, fs::directory_options::skip_permission_denied, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    if (it->is_symlink(ec) || !it->is_regular_file(ec)) continue;
    // The file holding the volume label is no content of the drive; only the one directly in its
    // root is left out.
    if (it.depth() == 0 && it->path().filename() == kLabelFileName) continue;
    uintmax_t size = it->file_size(ec);
    if (!ec) total += static_cast<int64_t>(size);
    ec.clear();
  }
  return total;
}

}  // namespace kolvane::platform
