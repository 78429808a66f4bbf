// The registry file, registry.reg in the configuration folder:
//
//     REGEDIT4
//
//     [HKEY_LOCAL_MACHINE\Software\QTM\Kolvane\1.3]
//     "Left"="120"
//     "Unzip Folder"="C:\\Data"
//
// A section a key, its values below as "Name"="value" with '\' and '"' escaped by a '\',
// a blank line after each section, lines ending in LF. Values of other kinds (dword:, hex:)
// are kept as written but read as "". The file is read afresh by every call and written whole
// through a temporary file, so two accessors never lose each other's values and a crash
// leaves the old file or the new one. A file that does not start with REGEDIT4 is not ours:
// it reads as empty and is never overwritten.
#include "platform/registry.h"

#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>

#include "platform/ascii.h"
#include "platform/exception.h"
#include "platform/host.h"
#include "platform/paths.h"

namespace kolvane::platform {

namespace {


constexpr const char* kHeader = "REGEDIT4";
constexpr const char* kShellFolders =
    "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

struct Value {
  std::string name;
  bool isString = true;
  std::string text;  // the string, or the raw text after '=' for other kinds
};

struct Key {
  std::string name;  // full name, root included
  std::vector<Value> values;
};

struct RegFile {
  bool ours = true;  // false: the file is something else and must not be written
  std::vector<Key> keys;

  Key* Find(const std::string& name) {
    for (Key& k : keys)
      if (EqualsIgnoreAsciiCase(k.name, name)) return &k;
    return nullptr;
  }
};

const char* RootName(RootKey r) {
  switch (r) {
    case RootKey::HKEY_CLASSES_ROOT: return "HKEY_CLASSES_ROOT";
    case RootKey::HKEY_LOCAL_MACHINE: return "HKEY_LOCAL_MACHINE";
    case RootKey::HKEY_USERS: return "HKEY_USERS";
    default: return "HKEY_CURRENT_USER";
  }
}

// Reads a quoted, escaped string starting at s[i] == '"'; i ends after the closing quote.
std::optional<std::string> ReadQuoted(const std::string& s, size_t& i) {
  if (i >= s.size() || s[i] != '"') return std::nullopt;
  std::string out;
  for (++i; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size()) {
      out += s[++i];
    } else if (s[i] == '"') {
      ++i;
      return out;
    } else {
      out += s[i];
    }
  }
  return std::nullopt;
}

std::string Quote(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out + "\"";
}

RegFile Load() {
  RegFile f;
  std::ifstream in(RegistryFileName(), std::ios::binary);
  if (!in) return f;
  std::string line;
  bool first = true;
  Key* current = nullptr;
  std::string pending;  // a hex value continued over several lines
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (first) {
      if (line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
      first = false;
      if (line != kHeader) {
        f.ours = false;
        return f;
      }
      continue;
    }
    if (!pending.empty()) {
      pending += "\n" + line;
      if (!line.empty() && line.back() == '\\') continue;
      line = pending;
      pending.clear();
    } else if (!line.empty() && line.back() == '\\' && line.find("=hex") != std::string::npos) {
      pending = line;
      continue;
    }
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[' && line.back() == ']') {
      std::string name = line.substr(1, line.size() - 2);
      current = f.Find(name);
      if (!current) {
        f.keys.push_back({name, {}});
        current = &f.keys.back();
      }
      continue;
    }
    if (!current) continue;
    size_t i = 0;
    std::string name;
    if (line[0] == '@') {
      i = 1;
    } else {
      auto n = ReadQuoted(line, i);
      if (!n) continue;
      name = *n;
    }
    if (i >= line.size() || line[i] != '=') continue;
    ++i;
    Value v;
    v.name = name;
    if (i < line.size() && line[i] == '"') {
      auto t = ReadQuoted(line, i);
      if (!t) continue;
      v.text = *t;
    } else {
      v.isString = false;
      v.text = line.substr(i);
    }
    bool replaced = false;
    for (Value& old : current->values)
      if (EqualsIgnoreAsciiCase(old.name, v.name)) {
        old = v;
        replaced = true;
      }
    if (!replaced) current->values.push_back(v);
  }
  return f;
}

bool Save(const RegFile& f) {
  if (!f.ours) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  std::string text = std::string(kHeader) + "\n\n";
  for (const Key& k : f.keys) {
    text += "[" + k.name + "]\n";
    for (const Value& v : k.values)
      text += (v.name.empty() ? std::string("@") : Quote(v.name)) + "=" + (v.isString ? Quote(v.text) : v.text) + "\n";
    text += "\n";
  }
  return detail::WriteFileAtomically(RegistryFileName(), text);
}

// A key exists when its section does or a section below it does.
bool KeyIn(const RegFile& f, const std::string& full) {
  auto below = [&](const std::string& k) {
    return k.size() > full.size() && k[full.size()] == '\\' && EqualsIgnoreAsciiCase(k.substr(0, full.size()), full);
  };
  for (const Key& k : f.keys)
    if (EqualsIgnoreAsciiCase(k.name, full) || below(k.name)) return true;
  return EqualsIgnoreAsciiCase(kShellFolders, full) || below(kShellFolders);
}

std::string HomeFolder() {
  const char* h = std::getenv("HOME");
  return h && *h ? h : "/";
}

// The XDG desktop folder: XDG_DESKTOP_DIR of user-dirs.dirs, else ~/Desktop.
std::string DesktopHostFolder() {
  const char* x = std::getenv("XDG_CONFIG_HOME");
  std::string config = x && *x == '/' ? x : HomeFolder() + "/.config";
  std::ifstream in(config + "/user-dirs.dirs");
  std::string line;
  while (std::getline(in, line)) {
    const std::string key = "XDG_DESKTOP_DIR=";
    if (line.rfind(key, 0) != 0) continue;
    std::string v = line.substr(key.size());
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
    if (v.rfind("$HOME", 0) == 0) v = HomeFolder() + v.substr(5);
    if (!v.empty() && v[0] == '/') return v;
  }
  return HomeFolder() + "/Desktop";
}

std::string ProgramsHostFolder() {
  const char* x = std::getenv("XDG_DATA_HOME");
  return (x && *x == '/' ? std::string(x) : HomeFolder() + "/.local/share") + "/applications";
}

// The value the desktop's conventions give when the file has none.
std::optional<std::string> DefaultValue(const std::string& key, const std::string& name) {
  if (!EqualsIgnoreAsciiCase(key, kShellFolders)) return std::nullopt;
  std::optional<std::string> host;
  if (EqualsIgnoreAsciiCase(name, "Desktop")) host = DesktopHostFolder();
  else if (EqualsIgnoreAsciiCase(name, "Programs")) host = ProgramsHostFolder();
  if (!host) return std::nullopt;
  return ToWindowsPath(*host);
}

const Value* FindValue(RegFile& f, const std::string& key, const std::string& name) {
  Key* k = f.Find(key);
  if (!k) return nullptr;
  for (const Value& v : k->values)
    if (EqualsIgnoreAsciiCase(v.name, name)) return &v;
  return nullptr;
}

}  // namespace

std::string RegistryFileName() { return ConfigFolder() + "/registry.reg"; }

TRegistry::TRegistry(RootKey root) : root_(root) {}

TRegistry::~TRegistry() = default;

namespace {
// The full name of a key: relative to the open key unless it starts with '\'.
std::string FullName(RootKey root, const std::string& open, const std::string& key) {
  std::string base = (!key.empty() && key[0] == '\\') || open.empty() ? RootName(root) : open;
  std::string full = base;
  size_t i = 0;
  while (i <= key.size()) {
    size_t j = key.find('\\', i);
    if (j == std::string::npos) j = key.size();
    if (j > i) {
      full += '\\';
      full.append(key, i, j - i);
    }
    i = j + 1;
  }
  return full;
}
}  // namespace

bool TRegistry::OpenKey(const std::string& key, bool canCreate) {
  std::string full = FullName(root_, key_, key);
  RegFile f = Load();
  if (!KeyIn(f, full)) {
    if (!canCreate) {
      SetLastError(ERROR_FILE_NOT_FOUND);
      return false;
    }
    f.keys.push_back({full, {}});
    if (!Save(f)) return false;
  }
  key_ = full;
  writable_ = true;
  return true;
}

bool TRegistry::OpenKeyReadOnly(const std::string& key) {
  std::string full = FullName(root_, key_, key);
  if (!KeyIn(Load(), full)) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return false;
  }
  key_ = full;
  writable_ = false;
  return true;
}

void TRegistry::CloseKey() {
  key_.clear();
  writable_ = false;
}

bool TRegistry::KeyExists(const std::string& key) const { return KeyIn(Load(), FullName(root_, key_, key)); }

bool TRegistry::ValueExists(const std::string& name) const {
  if (key_.empty()) return false;
  RegFile f = Load();
  return FindValue(f, key_, name) || DefaultValue(key_, name);
}

std::string TRegistry::ReadString(const std::string& name) const {
  if (key_.empty()) return "";
  RegFile f = Load();
  if (const Value* v = FindValue(f, key_, name)) return v->isString ? v->text : "";
  return DefaultValue(key_, name).value_or("");
}

bool TRegistry::WriteString(const std::string& name, const std::string& value) {
  if (key_.empty() || !writable_) {
    SetLastError(key_.empty() ? ERROR_INVALID_HANDLE : ERROR_ACCESS_DENIED);
    return false;
  }
  // One line a value: a line break or NUL cannot be written back as it was.
  for (const std::string* s : {&name, &value})
    if (s->find_first_of(std::string("\r\n\0", 3)) != std::string::npos) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return false;
    }
  RegFile f = Load();
  Key* k = f.Find(key_);
  if (!k) {
    f.keys.push_back({key_, {}});
    k = &f.keys.back();
  }
  bool found = false;
  for (Value& v : k->values)
    if (EqualsIgnoreAsciiCase(v.name, name)) {
      v.isString = true;
      v.text = value;
      found = true;
    }
  if (!found) k->values.push_back({name, true, value});
  return Save(f);
}

bool TRegistry::DeleteValue(const std::string& name) {
  if (key_.empty() || !writable_) {
    SetLastError(key_.empty() ? ERROR_INVALID_HANDLE : ERROR_ACCESS_DENIED);
    return false;
  }
  RegFile f = Load();
  Key* k = f.Find(key_);
  if (!k) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return false;
  }
  size_t before = k->values.size();
  std::erase_if(k->values, [&](const Value& v) { return EqualsIgnoreAsciiCase(v.name, name); });
  if (k->values.size() == before) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return false;
  }
  return Save(f);
}

std::vector<std::string> TRegistry::GetValueNames() const {
  std::vector<std::string> names;
  if (key_.empty()) return names;
  RegFile f = Load();
  if (Key* k = f.Find(key_))
    for (const Value& v : k->values) names.push_back(v.name);
  for (const char* d : {"Desktop", "Programs"}) {
    bool have = false;
    for (const std::string& n : names) have = have || EqualsIgnoreAsciiCase(n, d);
    if (!have && DefaultValue(key_, d)) names.push_back(d);
  }
  return names;
}

}  // namespace kolvane::platform
