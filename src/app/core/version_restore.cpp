/*
 * Lists or restores a past state by planning which archive holds each of its entries and then
 * working through that plan one archive at a time. Listing takes sizes from each source's own
 * directory and sorts the merged result; restoring repeats the ordinary restore once per source
 * and adds up the counts. Both expect the caller's object to hold the current archive's directory
 * already.
 */
#include "app/core/version_restore.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>

#include "platform/exception.h"
#include "zip/read/zip_reader.h"
#include "zip/zip_directory.h"

namespace kolvane {

namespace {

size_t VersionIndex(const std::vector<TVersion>& versions, const std::string& archive, const std::string& id) {
  const auto j = FindVersion(versions, id);
  if (!j) throw Exception(archive + " has no version " + id);
  return *j;
}

}  // namespace

std::vector<TArchiveItem> VersionEntries(const std::string& archive, const std::string& id, TZipReader& current) {
  const std::vector<TVersion> versions = ListVersions(archive);
  const TVersionRestorePlan plan =
      PlanVersionRestore(archive, versions, VersionIndex(versions, archive, id), current, {});
  std::vector<TArchiveItem> items;
  for (const auto& [from, names] : plan.Parts) {
    // The sizes come from the directory of the archive each entry is read from.
    std::unordered_map<std::string, int64_t> sizes;
    // Lives for one part only; the current archive never needs it, as its directory is already in
    // the caller's reader.
    TZipReader other;
    TZipReader* reader = &current;
    if (from != archive) {
      other.SetZipName(from);
      other.ReadZip();
      reader = &other;
    }
    for (int32_t i = 0; i < reader->Count(); ++i) sizes[reader->Entry(i).FullName()] = reader->UnCompressedSize(i);
    // A name the directory lacks is listed with size 0, since operator[] inserts a zero.
    for (const std::string& name : names) items.push_back({name, sizes[name]});
  }
  // The order of a directory read by file name: the name without its folders, letter case
  // ignored, then the whole name.
  auto fileName = [](const std::string& name) {
    const size_t slash = name.rfind('\\');
    return std::string_view(name).substr(slash == std::string::npos ? 0 : slash + 1);
  };
  std::sort(items.begin(), items.end(), [&](const TArchiveItem& a, const TArchiveItem& b) {
    if (const int c = CompareText(fileName(a.Name), fileName(b.Name)); c != 0) return c < 0;
    // Names that differ only in letter case fall through to the byte order below, so the list has
    // one fixed order.
    if (const int c = CompareText(a.Name, b.Name); c != 0) return c < 0;
    return a.Name < b.Name;
  });
  return items;
}

int32_t RunVersionRestore(TZipWriter& zip, const TRestoreRequest& request, const std::string& id) {
  const std::vector<TVersion> versions = ListVersions(request.Archive);
  const TVersionRestorePlan plan =
      PlanVersionRestore(request.Archive, versions, VersionIndex(versions, request.Archive, id), zip, request.Entries);
  int32_t written = 0;
  TRestoreRequest part = request;
  for (const auto& [from, names] : plan.Parts) {
    part.Archive = from;
    part.Entries = names;
    written += RunRestore(zip, part);
  }
  return written;
}

}  // namespace kolvane
