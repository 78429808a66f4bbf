#include "zip/zip_utils.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/exception.h"
#include "platform/paths.h"
#include "platform/volumes.h"
#include "base/streams.h"
#include "base/wildcard.h"
#include "zip/zip_header.h"  // RepairDosDateTime

namespace kolvane {

// --- directory search ---

TSearchData::TSearchData(const std::string& path) : Path(path), Pattern(path + "*.*") {
  FindResult = platform::FindFirst(Pattern, platform::faAnyFile, SearchRec);
}

TSearchData::~TSearchData() { platform::FindClose(SearchRec); }

void TSearchData::Next() {
  if (FindResult == 0) FindResult = platform::FindNext(SearchRec);
}

TDirSearch::TDirSearch(const std::string& folder, bool recurse, const std::string& mask)
    : mask_(mask), recurse_(recurse) {
  std::string path = folder;
  if (!path.empty() && path.back() != '\\') path += '\\';
  Push(path);
}

TDirSearch::~TDirSearch() {
  while (!stack_.empty()) Pop();
}

void TDirSearch::Push(const std::string& path) {
  stack_.push_back(std::make_unique<TSearchData>(path));
  folders_.push_back(path);
}

void TDirSearch::Pop() { stack_.pop_back(); }

bool TDirSearch::NextFile(platform::TSearchRec& searchRecord, std::string& fileName) {
  while (!stack_.empty()) {
    TSearchData& level = *stack_.back();
    if (!level.HasEntry()) {
      // This folder is done (or could not be listed): go on with its parent's next entry.
      Pop();
      if (!stack_.empty()) stack_.back()->Next();
      continue;
    }
    const platform::TSearchRec& rec = level.SearchRec;
    if ((rec.Attr & platform::faDirectory) != 0) {
      // A folder reached through a link is passed over (it may lead back up the tree). The
      // parent's entry moves on once the subfolder's listing is finished.
      if (recurse_ && rec.Name != "." && rec.Name != ".." && (rec.Attr & platform::faSymLink) == 0) {
        const std::string sub = level.Path + rec.Name + '\\';
        if (!SkipFolder || !SkipFolder(sub)) {
          Push(sub);
          continue;
        }
        level.Next();
        continue;
      }
      if (recurse_ && (rec.Attr & platform::faSymLink) != 0 && OnLinkedFolder && rec.Name != "." &&
          rec.Name != "..")
        OnLinkedFolder(level.Path + rec.Name);
      level.Next();
      continue;
    }
    // A name without an extension gets a '.' for the match, so that *.* takes it.
    std::string probe = rec.Name;
    if (probe.find('.') == std::string::npos) probe += '.';
    if (IsMatch(mask_, probe)) {
      searchRecord.Time = rec.Time;
      searchRecord.Size = rec.Size;
      searchRecord.Attr = rec.Attr;
      searchRecord.Name = rec.Name;
      searchRecord.impl.reset();  // the listing stays with the search
      fileName = level.Path + rec.Name;
      level.Next();
      return true;
    }
    level.Next();
  }
  fileName.clear();
  return false;
}

// --- percentages, dates, names ---

int64_t RoundHalfEven(double value) {
  double whole = std::floor(value);
  double rest = value - whole;
  auto w = static_cast<int64_t>(whole);
  if (rest > 0.5) return w + 1;
  if (rest < 0.5) return w;
  return (w % 2 == 0) ? w : w + 1;
}

int PercentDone(int64_t done, int64_t total) {
  if (total <= 0) return 0;
  int64_t p = RoundHalfEven(static_cast<double>(done) * 100.0 / static_cast<double>(total));
  return static_cast<int>(std::min<int64_t>(p, 100));
}

platform::TDateTime FileDateTime(const std::string& name) {
  int64_t age = platform::FileAge(name);
  platform::TDateTime value = 0;
  if (age < 0 ||
      !platform::TryDosDateTimeToDateTime(RepairDosDateTime(static_cast<uint32_t>(age)), value))
    return platform::Now();
  return value;
}

// Each component is probed in turn on the path built so far; one that is found and has a
// short name is replaced by it, any other is kept as written.
std::string ShortPathName(const std::string& path) {
  if (path.size() < 2 || path[1] != ':' || !std::isalpha(static_cast<unsigned char>(path[0])))
    return path;
  std::string p = path;
  if (p.size() == 2 || p[2] != '\\') p = p.substr(0, 2) + '\\' + p.substr(2);
  bool trailing = p.size() > 3 && p.back() == '\\';
  if (trailing) p.pop_back();
  std::string result = p.substr(0, 3);
  std::string probe = result;
  size_t pos = 3;
  while (pos < p.size()) {
    size_t end = p.find('\\', pos);
    if (end == std::string::npos) end = p.size();
    std::string component = p.substr(pos, end - pos);
    pos = end + 1;
    if (component.empty()) continue;
    probe += component;
    std::string shortName;
    platform::TSearchRec rec;
    if (platform::FindFirst(probe, platform::faAnyFile, rec) == 0) {
      std::string full = platform::GetShortPathName(probe);
      size_t cut = full.find_last_of('\\');
      shortName = cut == std::string::npos ? full : full.substr(cut + 1);
    }
    platform::FindClose(rec);
    result += (shortName.empty() ? component : shortName) + '\\';
    probe += '\\';
  }
  if (!trailing && result.size() > 3) result.pop_back();
  return result;
}

std::string NewTempFile(const std::string& folder) {
  std::string name = platform::CreateTempFile(folder, platform::kTempFilePrefix);
  if (name.empty()) platform::RaiseLastOSError(folder);
  return name;
}

// The source is opened denying writes, so a copy onto itself fails at the create instead
// of truncating the source.
void CopyWholeFile(const std::string& source, const std::string& dest) {
  TFileStream in(source, platform::fmOpenRead | platform::fmShareDenyWrite);
  TFileStream out(dest, platform::fmCreate);
  std::vector<uint8_t> buffer(64 * 1024);
  for (;;) {
    int64_t n = in.Read(buffer.data(), static_cast<int64_t>(buffer.size()));
    if (n <= 0) break;
    out.WriteBuffer(buffer.data(), n);
  }
}

bool HasWildcard(const std::string& name) { return name.find_first_of("*?<>|") != std::string::npos; }

std::string GetVolumeLabel(const std::string& root) {
  return platform::GetVolumeLabel(root).substr(0, 13);
}

bool SetVolumeLabel(const std::string& root, const std::string& label) {
  return platform::SetVolumeLabel(root, label);
}

// --- one-line helpers ---

std::string LeftStr(const std::string& s, size_t n) { return s.substr(0, n); }
std::string RightStr(const std::string& s, size_t n) {
  return n >= s.size() ? s : s.substr(s.size() - n);
}
bool FileExists(const std::string& name) { return platform::FileExists(name); }
}  // namespace kolvane
