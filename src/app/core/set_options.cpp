#include "app/core/set_options.h"

#include "app/core/text_file.h"
#include "platform/exception.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace kolvane {
namespace {

// The key of an option line; nothing for a comment or a line without "=".
std::optional<std::string> KeyOf(const std::string& line) {
  if (line.empty() || line[0] == '#') return std::nullopt;
  const size_t eq = line.find('=');
  if (eq == std::string::npos) return std::nullopt;
  return TrimBlanks(line.substr(0, eq));
}

std::string ValueOf(const std::string& line) { return line.substr(line.find('=') + 1); }

}  // namespace

std::string SetOptionsPath(const std::string& setPath) { return platform::ChangeFileExt(setPath, kSetOptionsExt); }

std::optional<std::string> TSetOptions::Get(const std::string& key) const {
  for (const std::string& line : lines_)
    if (KeyOf(line) == key) return ValueOf(line);
  return std::nullopt;
}

std::vector<std::string> TSetOptions::GetAll(const std::string& key) const {
  std::vector<std::string> values;
  for (const std::string& line : lines_)
    if (KeyOf(line) == key) values.push_back(ValueOf(line));
  return values;
}

void TSetOptions::Set(const std::string& key, const std::string& value) { SetAll(key, {value}); }

void TSetOptions::SetAll(const std::string& key, const std::vector<std::string>& values) {
  std::vector<std::string> out;
  bool placed = false;
  for (const std::string& line : lines_) {
    if (KeyOf(line) != key) {
      out.push_back(line);
      continue;
    }
    if (placed) continue;
    for (const std::string& v : values) out.push_back(key + "=" + v);
    placed = true;
  }
  if (!placed)
    for (const std::string& v : values) out.push_back(key + "=" + v);
  lines_ = std::move(out);
}

bool TSetOptions::Empty() const {
  for (const std::string& line : lines_)
    if (KeyOf(line)) return false;
  return true;
}

TSetOptions TSetOptions::FromLines(std::vector<std::string> lines) {
  TSetOptions options;
  options.lines_ = std::move(lines);
  return options;
}

TSetOptions ReadSetOptions(const std::string& setPath) {
  const std::string path = SetOptionsPath(setPath);
  if (!platform::FileExists(path)) return {};
  return TSetOptions::FromLines(ReadTextLines(path));
}

void WriteSetOptions(const std::string& setPath, const TSetOptions& options) {
  const std::string path = SetOptionsPath(setPath);
  if (options.Empty()) {
    if (platform::FileExists(path) && !platform::DeleteFile(path)) platform::RaiseLastOSError(path);
    return;
  }
  WriteTextLines(path, options.Lines());
}

}  // namespace kolvane
