// The buffered file stream against C stdio (a FILE with an 8192-byte buffer, the same size)
// on a 32 MiB file in the page cache: sequential reads and writes in small pieces (a record
// header's size) and in large ones, and short reads after seeks (walking local headers).
// MB/s are of bytes moved. The file lives in $TMPDIR (or /tmp), mapped as drive T:.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/paths.h"
#include "base/streams.h"

namespace {

namespace fs = std::filesystem;
using kolvane::TBufferedFileStream;

constexpr int64_t kFileSize = 32 << 20;

struct Fixture {
  std::string hostDir;
  std::string hostFile;
  std::string winFile = "T:\\bench.dat";
  Fixture() {
    const char* tmp = std::getenv("TMPDIR");
    hostDir = std::string(tmp ? tmp : "/tmp") + "/kolvane-bench-streams";
    fs::create_directories(hostDir);
    hostFile = hostDir + "/bench.dat";
    kolvane::platform::DriveInfo d;
    d.Letter = 'T';
    d.HostPath = hostDir;
    kolvane::platform::SetDrive(d);
    std::vector<char> data(static_cast<size_t>(kFileSize));
    std::mt19937 rng(1);
    for (char& c : data) c = static_cast<char>(rng());
    FILE* f = std::fopen(hostFile.c_str(), "wb");
    std::fwrite(data.data(), 1, data.size(), f);
    std::fclose(f);
  }
  ~Fixture() {
    std::error_code ec;
    fs::remove_all(hostDir, ec);
  }
};

Fixture& Files() {
  static Fixture f;
  return f;
}

void BM_ReadOurs(benchmark::State& state) {
  const auto piece = static_cast<int64_t>(state.range(0));
  std::vector<char> buf(static_cast<size_t>(piece));
  Files();  // made before the timing starts
  for (auto _ : state) {
    TBufferedFileStream s(Files().winFile, kolvane::platform::fmOpenRead);
    for (int64_t left = kFileSize; left >= piece; left -= piece) s.ReadBuffer(buf.data(), piece);
    benchmark::DoNotOptimize(buf.data());
  }
  state.SetBytesProcessed(state.iterations() * kFileSize);
}

void BM_ReadStdio(benchmark::State& state) {
  const auto piece = static_cast<size_t>(state.range(0));
  std::vector<char> buf(piece);
  Files();  // made before the timing starts
  for (auto _ : state) {
    FILE* f = std::fopen(Files().hostFile.c_str(), "rb");
    std::setvbuf(f, nullptr, _IOFBF, kolvane::kStreamBufferSize);
    for (int64_t left = kFileSize; left >= static_cast<int64_t>(piece); left -= piece)
      if (std::fread(buf.data(), 1, piece, f) != piece) state.SkipWithError("short read");
    std::fclose(f);
    benchmark::DoNotOptimize(buf.data());
  }
  state.SetBytesProcessed(state.iterations() * kFileSize);
}

void BM_WriteOurs(benchmark::State& state) {
  const auto piece = static_cast<int64_t>(state.range(0));
  std::vector<char> buf(static_cast<size_t>(piece), 'x');
  Files();  // made before the timing starts
  for (auto _ : state) {
    TBufferedFileStream s("T:\\out.dat", kolvane::platform::fmCreate);
    for (int64_t left = kFileSize; left >= piece; left -= piece) s.WriteBuffer(buf.data(), piece);
    if (!s.Flush()) state.SkipWithError("flush failed");
  }
  state.SetBytesProcessed(state.iterations() * kFileSize);
}

void BM_WriteStdio(benchmark::State& state) {
  const auto piece = static_cast<size_t>(state.range(0));
  std::vector<char> buf(piece, 'x');
  const std::string out = Files().hostDir + "/out.dat";
  Files();  // made before the timing starts
  for (auto _ : state) {
    FILE* f = std::fopen(out.c_str(), "wb");
    std::setvbuf(f, nullptr, _IOFBF, kolvane::kStreamBufferSize);
    for (int64_t left = kFileSize; left >= static_cast<int64_t>(piece); left -= piece)
      std::fwrite(buf.data(), 1, piece, f);
    std::fclose(f);
  }
  state.SetBytesProcessed(state.iterations() * kFileSize);
}

// Read 30 bytes, skip `range(0)` bytes forward, repeat: a walk over local headers.
void BM_SeekReadOurs(benchmark::State& state) {
  const int64_t skip = state.range(0);
  char header[30];
  int64_t moved = 0;
  Files();  // made before the timing starts
  for (auto _ : state) {
    TBufferedFileStream s(Files().winFile, kolvane::platform::fmOpenRead);
    for (int64_t at = 0; at + 30 <= kFileSize; at += 30 + skip) {
      s.Seek(at, kolvane::soFromBeginning);
      s.ReadBuffer(header, 30);
      moved += 30;
    }
    benchmark::DoNotOptimize(header);
  }
  state.SetBytesProcessed(moved);
}

void BM_SeekReadStdio(benchmark::State& state) {
  const int64_t skip = state.range(0);
  char header[30];
  int64_t moved = 0;
  Files();  // made before the timing starts
  for (auto _ : state) {
    FILE* f = std::fopen(Files().hostFile.c_str(), "rb");
    std::setvbuf(f, nullptr, _IOFBF, kolvane::kStreamBufferSize);
    for (int64_t at = 0; at + 30 <= kFileSize; at += 30 + skip) {
      std::fseek(f, at, SEEK_SET);
      if (std::fread(header, 1, 30, f) != 30) state.SkipWithError("short read");
      moved += 30;
    }
    std::fclose(f);
    benchmark::DoNotOptimize(header);
  }
  state.SetBytesProcessed(moved);
}

BENCHMARK(BM_ReadOurs)->Arg(30)->Arg(4096)->Arg(65536)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadStdio)->Arg(30)->Arg(4096)->Arg(65536)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteOurs)->Arg(30)->Arg(4096)->Arg(65536)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteStdio)->Arg(30)->Arg(4096)->Arg(65536)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SeekReadOurs)->Arg(100)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SeekReadStdio)->Arg(100)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
