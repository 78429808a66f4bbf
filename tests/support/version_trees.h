// Helpers for tests of a set's versions: a tree of files as a map, a version's tree rebuilt
// with Info-ZIP unzip alone (README's way, independent of the program's own restore), and
// versions dated as if their runs had been made on given days. Header-only; the test links
// the application layer.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/core/versions.h"
#include "support/sandbox.h"
#include "zip/read/zip_reader.h"
#include "zip/write/raw_copy.h"

namespace kolvane::testing {

using TTree = std::map<std::string, std::string>;  // "Data/a.txt" -> contents

// The files below `root`/Data, by their path relative to `root`.
inline TTree TreeBelow(const std::string& root) {
  namespace fs = std::filesystem;
  TTree tree;
  if (!fs::exists(fs::path(root) / "Data")) return tree;
  for (const auto& e : fs::recursive_directory_iterator(fs::path(root) / "Data"))
    if (e.is_regular_file()) tree[fs::relative(e.path(), root).string()] = ReadWholeHostFile(e.path().string());
  return tree;
}

// A version archive's entries without its record.
inline std::vector<TZipHeaderInfo> VersionPayload(const std::string& versionArchive) {
  TZipReader r;
  r.SetZipName(versionArchive);
  r.ReadZip();
  std::vector<TZipHeaderInfo> out;
  for (int32_t i = 0; i < r.Count(); ++i)
    if (r.Entry(i).FullName().rfind(".kolvane\\", 0) != 0) out.push_back(r.Entry(i));
  return out;
}

// The tree of version `id` of `archive` (a Windows path; `hostArchive` the same on the
// host), rebuilt in `out` with unzip alone: the current archive, then each newer version
// archive, newest first: its added names deleted, its entries put back.
inline TTree RebuildWithUnzip(const std::string& archive, const std::string& hostArchive, const std::string& id,
                              const std::string& out) {
  namespace fs = std::filesystem;
  fs::remove_all(out);
  fs::create_directories(out);
  const auto run = [](const std::string& cmd) { return std::system(cmd.c_str()); };
  const auto q = [](const std::string& s) {
    std::string r = "'";
    for (char c : s) r += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return r + "'";
  };
  EXPECT_EQ(run("unzip -qo " + q(hostArchive) + " -d " + q(out)), 0);
  const std::vector<TVersion> versions = ListVersions(archive);
  const std::string folder = fs::path(hostArchive).replace_extension(".versions").string();
  for (size_t k = versions.size(); k-- > 0 && versions[k].Record.Id != id;) {
    const std::string v = q(folder + "/" + versions[k].Record.Id + ".zip");
    EXPECT_EQ(run("unzip -p " + v + " .kolvane/added | (cd " + q(out) + " && xargs -0r rm -rf --)"), 0);
    const int rc = run("unzip -qo " + v + " -x '.kolvane/*' -d " + q(out) + " >/dev/null 2>&1");
    EXPECT_TRUE(rc == 0 || rc == 11 << 8) << v;  // 11: the archive holds its record alone
  }
  return TreeBelow(out);
}

// Dates the versions of `archive`: version i made `days[i]` days after 2026-12-01 02:00 UTC
// (plus i seconds), as if its run had been made then; each archive is rewritten under its
// new id, entries copied raw. `trees` (by id) follows the new ids.
inline void AgeVersions(const std::string& archive, const std::vector<int>& days, std::map<std::string, TTree>& trees) {
  const std::vector<TVersion> versions = ListVersions(archive);
  ASSERT_EQ(versions.size(), days.size());
  const int64_t start = 1796090400;  // 2026-12-01 02:00 UTC
  for (size_t i = 0; i < versions.size(); ++i) {
    TVersionRecord rec = versions[i].Record;
    const TTree tree = trees[rec.Id];
    trees.erase(rec.Id);
    rec.Time = start + days[i] * 86400LL + static_cast<int64_t>(i);
    rec.Id = VersionIdAt(rec.Time);
    trees[rec.Id] = tree;
    WriteRawCopy(versions[i].Archive, VersionPayload(versions[i].Archive), VersionRecordEntries(rec),
                 VersionArchivePath(archive, rec.Id));
    ASSERT_TRUE(platform::DeleteFile(versions[i].Archive));
  }
}

}  // namespace kolvane::testing
