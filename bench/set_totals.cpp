// Totals of a backup set whose entries are files of one folder: each entry searching its
// folder on its own (AddEntryToTotals, how the totals were counted before) against one
// listing per folder (CountEntries). The files live in a fresh temporary folder behind a
// drive map of their own; every run checks that both ways give the same totals.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/core/backup_set.h"
#include "platform/paths.h"

namespace {

namespace fs = std::filesystem;

// A drive C: on a temporary folder; a set of n entries names all n files of C:\Set<n>.
class SetFolder {
 public:
  SetFolder() {
    std::string templ = (fs::temp_directory_path() / "kolvane-bench-XXXXXX").string();
    root_ = ::mkdtemp(templ.data()) ? templ : std::string();
    fs::create_directories(fs::path(root_) / "config");
    ::setenv("KOLVANE_CONFIG", (root_ + "/config").c_str(), 1);
    std::ofstream(root_ + "/config/drives.ini") << "[C]\npath=" << root_ << "/C\ntype=fixed\n";
    kolvane::platform::ReloadDriveMap();
  }
  ~SetFolder() {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  // The entries of a set naming the `count` files of its folder, made on first use.
  std::vector<std::string> Entries(int count) {
    const std::string folder = "Set" + std::to_string(count);
    fs::create_directories(fs::path(root_) / "C" / folder);
    std::vector<std::string> entries;
    for (int i = 0; i < count; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "f%04d.dat", i);
      const fs::path host = fs::path(root_) / "C" / folder / name;
      if (!fs::exists(host)) std::ofstream(host) << std::string(static_cast<size_t>(i % 97 + 1), 'x');
      entries.push_back("C:\\" + folder + "\\" + name);
    }
    return entries;
  }

 private:
  std::string root_;
};

SetFolder& Folder() {
  static SetFolder folder;
  return folder;
}

kolvane::TEntryTotals OneSearchPerEntry(const std::vector<std::string>& entries) {
  kolvane::TEntryTotals totals;
  for (const std::string& e : entries) kolvane::AddEntryToTotals(totals, e, kolvane::IsWildcardEntry(e));
  return totals;
}

void CheckSame(benchmark::State& state, const std::vector<std::string>& entries) {
  const kolvane::TEntryTotals a = OneSearchPerEntry(entries), b = kolvane::CountEntries(entries);
  if (a.Files != b.Files || a.Bytes != b.Bytes) state.SkipWithError("the two ways give different totals");
}

void BM_OneSearchPerEntry(benchmark::State& state) {
  const auto entries = Folder().Entries(static_cast<int>(state.range(0)));
  CheckSame(state, entries);
  for (auto _ : state) benchmark::DoNotOptimize(OneSearchPerEntry(entries));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_OneListingPerFolder(benchmark::State& state) {
  const auto entries = Folder().Entries(static_cast<int>(state.range(0)));
  CheckSame(state, entries);
  for (auto _ : state) benchmark::DoNotOptimize(kolvane::CountEntries(entries));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The case one listing per folder does not win: a few entries of a large folder.
constexpr int kFewEntries = 10;
constexpr int kLargeFolder = 2000;

void BM_FewOfLargeFolder_OneSearchPerEntry(benchmark::State& state) {
  auto entries = Folder().Entries(kLargeFolder);
  entries.resize(kFewEntries);
  for (auto _ : state) benchmark::DoNotOptimize(OneSearchPerEntry(entries));
}

void BM_FewOfLargeFolder_OneListingPerFolder(benchmark::State& state) {
  auto entries = Folder().Entries(kLargeFolder);
  entries.resize(kFewEntries);
  for (auto _ : state) benchmark::DoNotOptimize(kolvane::CountEntries(entries));
}

BENCHMARK(BM_OneSearchPerEntry)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OneListingPerFolder)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FewOfLargeFolder_OneSearchPerEntry)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FewOfLargeFolder_OneListingPerFolder)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
