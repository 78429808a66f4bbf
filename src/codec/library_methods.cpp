#include "codec/library_methods.h"

#include <bzlib.h>
#include <lzma.h>
#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <cstdlib>

#include "format/zip_format.h"

namespace kolvane {

namespace {

// No stream may make a decoder take more than this (xz and Zstandard say their window in
// the header; LZMA's dictionary is capped at the entry's size): a hostile header costs an
// error, not the machine's memory.
constexpr uint64_t kMemoryLimit = uint64_t{1} << 30;
// Zstandard's window, as a power of two: 1 GiB, the same bound.
constexpr int kZstdWindowLogMax = 30;

// The zip LZMA header: major and minor version of the SDK that wrote it, then the
// properties' size (LE16) and the properties (lc/lp/pb in one byte, the dictionary size).
constexpr size_t kLzmaHeaderSize = 4;
constexpr size_t kLzmaPropertiesSize = 5;

// What one step of a library's decoder did.
enum class TStep { More, End, Failed };

// The loop every library decoder shares: input from the byte source's pieces, output
// straight into the driver's buffer, written out whenever it fills. `step(in, inLen,
// out, outLen, inputEnded, reason)` runs the library once and moves the four values on.
// A step that takes no input and gives no output once the input is used up means the
// stream was cut short.
template <typename Step>
int RunDecoder(TDecodeIO& io, TLibraryReason* reason, Step step) {
  bool inputEnded = false;
  TLibraryReason why = lrNone;
  auto result = [&](int code, TLibraryReason r) {
    if (reason) *reason = r;
    return code;
  };
  for (;;) {
    if (io.InPtr == io.InEnd && !inputEnded) inputEnded = !io.Refill();
    if (io.OutCount == kOutBufSize) io.WriteOut();
    const uint8_t* in = io.InPtr;
    size_t inLen = static_cast<size_t>(io.InEnd - io.InPtr);
    uint8_t* out = io.OutBuf + io.OutCount;
    size_t outLen = kOutBufSize - io.OutCount;
    const size_t inBefore = inLen, outBefore = outLen;
    const TStep s = step(in, inLen, out, outLen, inputEnded, why);
    io.InPtr += inBefore - inLen;
    io.OutCount += outBefore - outLen;
    if (s == TStep::End) return result(kLibraryOK, lrNone);
    if (s == TStep::Failed) return result(kLibraryBadData, why);
    if (inputEnded && inLen == inBefore && outLen == outBefore) return result(kLibraryBadData, lrTruncated);
  }
}

// --- bzip2 ---

class TBzip2 {
 public:
  TBzip2() { ok_ = BZ2_bzDecompressInit(&s_, 0, 0) == BZ_OK; }
  ~TBzip2() {
    if (ok_) BZ2_bzDecompressEnd(&s_);
  }
  TBzip2(const TBzip2&) = delete;
  TBzip2& operator=(const TBzip2&) = delete;
  bool Ok() const { return ok_; }

  TStep Step(const uint8_t*& in, size_t& inLen, uint8_t*& out, size_t& outLen, bool, TLibraryReason& why) {
    // The library counts in unsigned ints; the pieces are far smaller.
    s_.next_in = const_cast<char*>(reinterpret_cast<const char*>(in));
    s_.avail_in = static_cast<unsigned>(inLen);
    s_.next_out = reinterpret_cast<char*>(out);
    s_.avail_out = static_cast<unsigned>(outLen);
    const int r = BZ2_bzDecompress(&s_);
    in = reinterpret_cast<const uint8_t*>(s_.next_in);
    inLen = s_.avail_in;
    out = reinterpret_cast<uint8_t*>(s_.next_out);
    outLen = s_.avail_out;
    if (r == BZ_STREAM_END) return TStep::End;
    if (r == BZ_OK) return TStep::More;
    why = r == BZ_MEM_ERROR ? lrOutOfMemory : r == BZ_DATA_ERROR_MAGIC ? lrBadHeader : lrBadData;
    return TStep::Failed;
  }

 private:
  bz_stream s_{};
  bool ok_ = false;
};

int DecodeBzip2(TDecodeIO& io, TLibraryReason* reason) {
  TBzip2 bz;
  if (!bz.Ok()) {
    if (reason) *reason = lrOutOfMemory;
    return kLibraryBadData;
  }
  return RunDecoder(io, reason, [&bz](auto&... a) { return bz.Step(a...); });
}

// --- LZMA and xz ---

class TLzma {
 public:
  TLzma() = default;
  ~TLzma() { lzma_end(&s_); }
  TLzma(const TLzma&) = delete;
  TLzma& operator=(const TLzma&) = delete;
  lzma_stream& Stream() { return s_; }

  TStep Step(const uint8_t*& in, size_t& inLen, uint8_t*& out, size_t& outLen, bool inputEnded,
             TLibraryReason& why) {
    s_.next_in = in;
    s_.avail_in = inLen;
    s_.next_out = out;
    s_.avail_out = outLen;
    const lzma_ret r = lzma_code(&s_, inputEnded ? LZMA_FINISH : LZMA_RUN);
    in = s_.next_in;
    inLen = s_.avail_in;
    out = s_.next_out;
    outLen = s_.avail_out;
    switch (r) {
      case LZMA_OK: return TStep::More;
      case LZMA_STREAM_END: return TStep::End;
      // With LZMA_FINISH and nothing more to give, the library says the buffer ran dry.
      case LZMA_BUF_ERROR: why = lrTruncated; break;
      case LZMA_MEM_ERROR: why = lrOutOfMemory; break;
      case LZMA_MEMLIMIT_ERROR: why = lrTooMuchMemory; break;
      case LZMA_FORMAT_ERROR:
      case LZMA_OPTIONS_ERROR:
      case LZMA_UNSUPPORTED_CHECK: why = lrBadHeader; break;
      default: why = lrBadData; break;
    }
    return TStep::Failed;
  }

 private:
  lzma_stream s_ = LZMA_STREAM_INIT;
};

// Reads exactly n bytes from the byte source; false when the data ends first.
bool ReadHeaderBytes(TDecodeIO& io, uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (!io.NextByte(p[i])) return false;
  return true;
}

int DecodeLzma(TDecodeIO& io, TLibraryReason* reason) {
  auto fail = [reason](TLibraryReason r) {
    if (reason) *reason = r;
    return kLibraryBadData;
  };
  uint8_t header[kLzmaHeaderSize];
  if (!ReadHeaderBytes(io, header, sizeof header)) return fail(lrTruncated);
  const uint16_t propertiesSize = zipfmt::GetLE16(header + 2);
  if (propertiesSize != kLzmaPropertiesSize) return fail(lrBadHeader);
  uint8_t properties[kLzmaPropertiesSize];
  if (!ReadHeaderBytes(io, properties, sizeof properties)) return fail(lrTruncated);

  lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
  if (lzma_properties_decode(&filters[0], nullptr, properties, sizeof properties) != LZMA_OK)
    return fail(lrBadHeader);
  auto* options = static_cast<lzma_options_lzma*>(filters[0].options);
  struct TFreeOptions {
    void* p;
    ~TFreeOptions() { std::free(p); }
  } freeOptions{options};
  // The entry's size ends a stream without an end marker; one with it may carry it there.
  // Nothing past that size is ever wanted, so the dictionary need not be larger.
  const uint64_t size = io.UncompressedSize < 0 ? 0 : static_cast<uint64_t>(io.UncompressedSize);
  const uint64_t dictionary = std::max<uint64_t>(size, LZMA_DICT_SIZE_MIN);
  if (options->dict_size > dictionary) options->dict_size = static_cast<uint32_t>(dictionary);
  if (options->dict_size > kMemoryLimit) return fail(lrTooMuchMemory);
  filters[0].id = LZMA_FILTER_LZMA1EXT;
  options->ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
  lzma_set_ext_size(*options, size);

  TLzma lz;
  const lzma_ret r = lzma_raw_decoder(&lz.Stream(), filters);
  if (r != LZMA_OK) return fail(r == LZMA_MEM_ERROR ? lrOutOfMemory : lrBadHeader);
  return RunDecoder(io, reason, [&lz](auto&... a) { return lz.Step(a...); });
}

int DecodeXz(TDecodeIO& io, TLibraryReason* reason) {
  TLzma lz;
  const lzma_ret r = lzma_stream_decoder(&lz.Stream(), kMemoryLimit, 0);
  if (r != LZMA_OK) {
    if (reason) *reason = lrOutOfMemory;
    return kLibraryBadData;
  }
  return RunDecoder(io, reason, [&lz](auto&... a) { return lz.Step(a...); });
}

// --- Zstandard ---

class TZstd {
 public:
  TZstd() : d_(ZSTD_createDStream()) {
    if (d_) ZSTD_DCtx_setParameter(d_, ZSTD_d_windowLogMax, kZstdWindowLogMax);
  }
  ~TZstd() { ZSTD_freeDStream(d_); }
  TZstd(const TZstd&) = delete;
  TZstd& operator=(const TZstd&) = delete;
  bool Ok() const { return d_ != nullptr; }

  // A frame's end is the stream's end when the data ends there; another frame may follow.
  TStep Step(const uint8_t*& in, size_t& inLen, uint8_t*& out, size_t& outLen, bool inputEnded,
             TLibraryReason& why) {
    if (inputEnded && inLen == 0 && frameDone_) return TStep::End;
    ZSTD_inBuffer ib{in, inLen, 0};
    ZSTD_outBuffer ob{out, outLen, 0};
    const size_t r = ZSTD_decompressStream(d_, &ob, &ib);
    in += ib.pos;
    inLen -= ib.pos;
    out += ob.pos;
    outLen -= ob.pos;
    if (ZSTD_isError(r)) {
      const ZSTD_ErrorCode code = ZSTD_getErrorCode(r);
      why = code == ZSTD_error_memory_allocation ? lrOutOfMemory
            : code == ZSTD_error_frameParameter_windowTooLarge ? lrTooMuchMemory
            : code == ZSTD_error_prefix_unknown || code == ZSTD_error_frameParameter_unsupported ? lrBadHeader
                                                                                              : lrBadData;
      return TStep::Failed;
    }
    frameDone_ = r == 0;
    return frameDone_ && inputEnded && inLen == 0 ? TStep::End : TStep::More;
  }

 private:
  ZSTD_DStream* d_;
  bool frameDone_ = false;  // the last call ended a frame, all its output given
};

int DecodeZstd(TDecodeIO& io, TLibraryReason* reason) {
  TZstd z;
  if (!z.Ok()) {
    if (reason) *reason = lrOutOfMemory;
    return kLibraryBadData;
  }
  return RunDecoder(io, reason, [&z](auto&... a) { return z.Step(a...); });
}

}  // namespace

const char* LibraryReasonText(TLibraryReason reason) {
  switch (reason) {
    case lrNone: return "no error";
    case lrTruncated: return "the data ends before the stream does";
    case lrBadHeader: return "invalid stream header";
    case lrBadData: return "corrupt stream";
    case lrTooMuchMemory: return "the stream needs more memory than allowed";
    case lrOutOfMemory: return "out of memory";
  }
  return "damaged data";
}

bool IsLibraryMethod(uint16_t method) {
  return method == zipfmt::kMethodBzip2 || method == zipfmt::kMethodLzma || method == zipfmt::kMethodXz ||
         method == zipfmt::kMethodZstd;
}

int DecodeWithLibrary(uint16_t method, TDecodeIO& io, TLibraryReason* reason) {
  if (reason) *reason = lrNone;
  switch (method) {
    case zipfmt::kMethodBzip2: return DecodeBzip2(io, reason);
    case zipfmt::kMethodLzma: return DecodeLzma(io, reason);
    case zipfmt::kMethodXz: return DecodeXz(io, reason);
    case zipfmt::kMethodZstd: return DecodeZstd(io, reason);
    default:
      if (reason) *reason = lrBadHeader;
      return kLibraryBadData;
  }
}

}  // namespace kolvane
