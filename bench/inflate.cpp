// Inflate throughput against zlib's raw inflate, on the corpus's big.dat deflated by zlib at
// levels 1, 6 and 9. Ours runs through the byte source (16000-byte input pieces) and the
// 16000-byte output buffer; zlib gets the same input pieces and a 16000-byte output buffer.
// Where libdeflate is installed (libdeflate-dev) it runs too, with what suits it best: the
// whole stream in one call into one buffer of the whole output.
// MB/s are of uncompressed output. Corpus folder: $KOLVANE_CORPUS, else /tmp/kolvane-corpus;
// without big.dat, 32 MiB of generated text-like data is used instead.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "codec/inflate.h"

#if KOLVANE_BENCH_LIBDEFLATE
#include <libdeflate.h>
#endif

namespace {

using Bytes = std::vector<uint8_t>;

Bytes GeneratedData(size_t size) {
  std::mt19937 rng(1);
  static const char* words[] = {"backup ", "archive ", "window ", "deflate ", "the ", "of ",
                                "\n", "0123456789", "static ", "return "};
  Bytes d;
  while (d.size() < size) {
    unsigned pick = rng() % 14;
    if (pick < 10) {
      for (const char* p = words[pick]; *p; ++p) d.push_back(static_cast<uint8_t>(*p));
    } else {
      for (int i = 0; i < 6; ++i) d.push_back(static_cast<uint8_t>(rng()));
    }
  }
  d.resize(size);
  return d;
}

const Bytes& Corpus() {
  static const Bytes data = [] {
    const char* env = std::getenv("KOLVANE_CORPUS");
    std::string path = std::string(env && *env ? env : "/tmp/kolvane-corpus") + "/big.dat";
    std::ifstream in(path, std::ios::binary);
    if (in) return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::fprintf(stderr, "%s not found; using generated data\n", path.c_str());
    return GeneratedData(32 << 20);
  }();
  return data;
}

const Bytes& Stream(int level) {
  static std::map<int, Bytes> streams;
  auto it = streams.find(level);
  if (it != streams.end()) return it->second;
  const Bytes& data = Corpus();
  z_stream z{};
  deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  Bytes out(deflateBound(&z, data.size()));
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return streams[level] = std::move(out);
}

// Our driver shape: input pieces of 16000 bytes, output counted and dropped.
class TBenchIO : public kolvane::TDecodeIO {
 public:
  TBenchIO(const Bytes& in, uint8_t* window) : data_(in.data()), end_(in.data() + in.size()) {
    Window = window;
    InPtr = InEnd = data_;
  }
  bool Refill() override {
    if (InEnd == end_) return false;
    InPtr = InEnd;
    InEnd = InPtr + std::min<size_t>(16000, static_cast<size_t>(end_ - InPtr));
    return true;
  }
  void WriteOut() override {
    Total += OutCount;
    benchmark::DoNotOptimize(OutBuf[0]);
    OutCount = 0;
  }
  size_t Total = 0;

 private:
  const uint8_t* data_;
  const uint8_t* end_;
};

void BM_Kolvane(benchmark::State& state) {
  const Bytes& stream = Stream(static_cast<int>(state.range(0)));
  std::vector<uint8_t> window(kolvane::kWindowAlloc);
  size_t total = 0;
  for (auto _ : state) {
    TBenchIO io(stream, window.data());
    if (kolvane::Inflate(io) != kolvane::kInflateOK || io.Total != Corpus().size())
      state.SkipWithError("inflate failed");
    total += io.Total;
  }
  state.SetBytesProcessed(static_cast<int64_t>(total));
}

void BM_Zlib(benchmark::State& state) {
  const Bytes& stream = Stream(static_cast<int>(state.range(0)));
  uint8_t out[16000];
  size_t total = 0;
  for (auto _ : state) {
    z_stream z{};
    inflateInit2(&z, -15);
    size_t pos = 0;
    int r = Z_OK;
    while (r == Z_OK) {
      if (z.avail_in == 0) {
        size_t n = std::min<size_t>(16000, stream.size() - pos);
        z.next_in = const_cast<Bytef*>(stream.data() + pos);
        z.avail_in = static_cast<uInt>(n);
        pos += n;
      }
      z.next_out = out;
      z.avail_out = sizeof out;
      r = inflate(&z, Z_NO_FLUSH);
      total += sizeof out - z.avail_out;
      benchmark::DoNotOptimize(out[0]);
    }
    if (r != Z_STREAM_END) state.SkipWithError("zlib inflate failed");
    inflateEnd(&z);
  }
  state.SetBytesProcessed(static_cast<int64_t>(total));
}

#if KOLVANE_BENCH_LIBDEFLATE
void BM_Libdeflate(benchmark::State& state) {
  const Bytes& stream = Stream(static_cast<int>(state.range(0)));
  std::vector<uint8_t> out(Corpus().size());
  libdeflate_decompressor* d = libdeflate_alloc_decompressor();
  size_t total = 0;
  for (auto _ : state) {
    size_t got = 0;
    if (libdeflate_deflate_decompress(d, stream.data(), stream.size(), out.data(), out.size(), &got) !=
            LIBDEFLATE_SUCCESS ||
        got != out.size())
      state.SkipWithError("libdeflate failed");
    benchmark::DoNotOptimize(out[0]);
    total += got;
  }
  libdeflate_free_decompressor(d);
  state.SetBytesProcessed(static_cast<int64_t>(total));
}
#endif

// Level by level, ours then the peers', so all see the same machine load (on a shared
// machine add --benchmark_repetitions=15 --benchmark_enable_random_interleaving=true).
BENCHMARK(BM_Kolvane)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Zlib)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(1.0);
#if KOLVANE_BENCH_LIBDEFLATE
BENCHMARK(BM_Libdeflate)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(1.0);
#endif
BENCHMARK(BM_Kolvane)->Arg(6)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Zlib)->Arg(6)->Unit(benchmark::kMillisecond)->MinTime(1.0);
#if KOLVANE_BENCH_LIBDEFLATE
BENCHMARK(BM_Libdeflate)->Arg(6)->Unit(benchmark::kMillisecond)->MinTime(1.0);
#endif
BENCHMARK(BM_Kolvane)->Arg(9)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Zlib)->Arg(9)->Unit(benchmark::kMillisecond)->MinTime(1.0);
#if KOLVANE_BENCH_LIBDEFLATE
BENCHMARK(BM_Libdeflate)->Arg(9)->Unit(benchmark::kMillisecond)->MinTime(1.0);
#endif

}  // namespace

BENCHMARK_MAIN();
