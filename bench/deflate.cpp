// Compressor speed and size against zlib's deflate (raw, windowBits -15, memLevel 8, default
// strategy), in the same run, on big.dat as one stream and on the corpus tree file by file.
//
//   bench_deflate [levels...]      default levels 1 6 7 9
//   KOLVANE_CORPUS   corpus folder (default /tmp/kolvane-corpus, made by make-corpus);
//                    when it is missing a synthetic 32 MiB stream is used instead
//   KOLVANE_BENCH_REPS   timed repetitions per case, best kept (default 3)
// Times are the thread's CPU time.
// The last column, the CRC-32 of all our output, shows that a faster encoder still gives the
// same bytes.
#include <time.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "zip/zip_header.h"
#include "codec/deflate.h"

namespace {

using Bytes = std::vector<uint8_t>;
// Seconds of CPU time of this thread: on a shared machine other processes then slow
// neither side, and the ratio to zlib holds.
double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

Bytes ReadFile(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// Text-like and binary-like data when there is no corpus.
Bytes Synthetic(size_t n) {
  Bytes b;
  b.reserve(n);
  uint32_t s = 12345;
  auto next = [&] { return s = s * 1664525u + 1013904223u; };
  static const char* words[] = {"static", "const", "return", "template", "struct", "int",
                                "unsigned", "void", "if", "else", "for", "while", "the", "of"};
  while (b.size() < n) {
    uint32_t r = next();
    if ((r >> 20) % 4 == 0) {
      for (int i = 0; i < 64; ++i) b.push_back(static_cast<uint8_t>(next() >> ((r & 1) ? 24 : 28)));
    } else {
      const char* w = words[(r >> 8) % 14];
      b.insert(b.end(), w, w + std::char_traits<char>::length(w));
      b.push_back((r >> 16) % 9 == 0 ? '\n' : ' ');
    }
  }
  b.resize(n);
  return b;
}

struct TCase {
  std::string Name;
  std::vector<Bytes> Files;
  size_t Total = 0;
  std::vector<std::string> Paths;  // of the tree's files
};

struct TResult {
  double Seconds = 1e30;
  size_t Size = 0;
  uint32_t Crc = 0;               // CRC-32 of all output of the last repetition
  std::vector<size_t> FileSizes;  // of the last repetition
};

TResult RunOurs(kolvane::TDeflater& d, const TCase& c, int level, int reps) {
  TResult best;
  Bytes out;
  out.reserve(c.Total + c.Total / 8 + 1024);
  for (int rep = 0; rep < reps; ++rep) {
    out.clear();
    best.FileSizes.clear();
    const double t0 = CpuSeconds();
    for (const auto& f : c.Files) {
      size_t at = 0;
      kolvane::TReadEntryData read = [&](uint8_t* buf, size_t count) {
        size_t n = std::min(count, f.size() - at);
        std::memcpy(buf, f.data() + at, n);
        at += n;
        return n;
      };
      kolvane::TWriteArchiveData write = [&](const uint8_t* buf, size_t count) {
        out.insert(out.end(), buf, buf + count);
      };
      uint16_t flags = 0, method = 8, internal = kolvane::kInternalUnknown;
      best.FileSizes.push_back(static_cast<size_t>(d.Deflate(flags, method, internal, level, read, write)));
    }
    const double s = CpuSeconds() - t0;
    best.Seconds = std::min(best.Seconds, s);
    best.Size = out.size();
  }
  best.Crc = static_cast<uint32_t>(crc32(0, out.data(), static_cast<uInt>(out.size())));
  return best;
}

TResult RunZlib(const TCase& c, int level, int reps) {
  TResult best;
  z_stream z{};
  if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) std::abort();
  Bytes out(c.Total + c.Total / 8 + 65536);
  for (int rep = 0; rep < reps; ++rep) {
    size_t total = 0;
    best.FileSizes.clear();
    const double t0 = CpuSeconds();
    for (const auto& f : c.Files) {
      deflateReset(&z);
      z.next_in = const_cast<Bytef*>(f.data());
      z.avail_in = static_cast<uInt>(f.size());
      z.next_out = out.data() + total;
      z.avail_out = static_cast<uInt>(out.size() - total);
      if (deflate(&z, Z_FINISH) != Z_STREAM_END) std::abort();
      total += z.total_out;
      best.FileSizes.push_back(z.total_out);
    }
    const double s = CpuSeconds() - t0;
    best.Seconds = std::min(best.Seconds, s);
    best.Size = total;
  }
  deflateEnd(&z);
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> levels;
  for (int i = 1; i < argc; ++i) levels.push_back(std::atoi(argv[i]));
  if (levels.empty()) levels = {1, 6, 7, 9};
  const char* env = std::getenv("KOLVANE_CORPUS");
  const std::filesystem::path root = env ? env : "/tmp/kolvane-corpus";
  const int reps = std::getenv("KOLVANE_BENCH_REPS") ? std::atoi(std::getenv("KOLVANE_BENCH_REPS")) : 3;

  std::vector<TCase> cases;
  if (std::filesystem::exists(root / "big.dat")) {
    TCase big;
    big.Name = "big.dat";
    big.Files.push_back(ReadFile(root / "big.dat"));
    big.Total = big.Files[0].size();
    cases.push_back(std::move(big));
  } else {
    std::printf("no %s: using a synthetic 32 MiB stream\n", (root / "big.dat").c_str());
    TCase big;
    big.Name = "synthetic";
    big.Files.push_back(Synthetic(32u << 20));
    big.Total = big.Files[0].size();
    cases.push_back(std::move(big));
  }
  if (std::filesystem::is_directory(root / "tree")) {
    std::vector<std::filesystem::path> paths;
    for (auto& e : std::filesystem::recursive_directory_iterator(root / "tree"))
      if (e.is_regular_file()) paths.push_back(e.path());
    std::sort(paths.begin(), paths.end());
    TCase tree;
    tree.Name = "tree (" + std::to_string(paths.size()) + " files)";
    for (auto& p : paths) {
      tree.Files.push_back(ReadFile(p));
      tree.Paths.push_back(std::filesystem::relative(p, root / "tree").string());
      tree.Total += tree.Files.back().size();
    }
    cases.push_back(std::move(tree));
  }

  std::printf("zlib %s, best of %d\n", zlibVersion(), reps);
  std::printf("%-18s %5s %12s %12s %8s %9s %9s %7s %10s\n", "input", "level", "ours bytes",
              "zlib bytes", "size %", "ours MB/s", "zlib MB/s", "speed", "ours crc");
  kolvane::TDeflater d;
  d.AllocateBuffers();
  for (const auto& c : cases) {
    for (int level : levels) {
      TResult ours = RunOurs(d, c, level, reps);
      TResult zl = RunZlib(c, level, reps);
      double mb = static_cast<double>(c.Total) / 1e6;
      std::printf("%-18s %5d %12zu %12zu %+7.2f%% %9.1f %9.1f %7.2f   %08x\n", c.Name.c_str(), level,
                  ours.Size, zl.Size, 100.0 * (static_cast<double>(ours.Size) / zl.Size - 1.0),
                  mb / ours.Seconds, mb / zl.Seconds, zl.Seconds / ours.Seconds, ours.Crc);
      if (c.Files.size() > 1) {
        // File by file: how many come out more than 0.5% larger than zlib's, and the worst.
        size_t over = 0, worstAt = 0;
        double worst = -1e9;
        for (size_t i = 0; i < c.Files.size(); ++i) {
          double dev = 100.0 * (static_cast<double>(ours.FileSizes[i]) / std::max<size_t>(1, zl.FileSizes[i]) - 1.0);
          if (dev > 0.5) ++over;
          if (dev > worst) worst = dev, worstAt = i;
        }
        std::printf("%-18s %5s files over +0.5%%: %zu of %zu; largest %+.2f%% (%zu vs %zu bytes, %s)\n", "",
                    "", over, c.Files.size(), worst, ours.FileSizes[worstAt], zl.FileSizes[worstAt],
                    c.Paths[worstAt].c_str());
      }
      std::fflush(stdout);
    }
  }
  return 0;
}
