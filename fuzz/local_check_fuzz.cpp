// The local/central check over arbitrary bytes: every central header the end record leads
// to is checked against the local header it names (never reading outside the bytes), and
// against the local header our own writer makes for it, which must always agree with it.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/streams.h"
#include "format/zip_format.h"
#include "zip/zip_header.h"

namespace {

using namespace kolvane;

void Check(bool ok) {
  if (!ok) abort();
}

// The fixed bytes and extra field of the local header at `at`, when the bytes hold them.
bool LocalAt(std::string_view bytes, uint64_t at, const uint8_t*& fixed, std::string_view& extra) {
  if (at > bytes.size() || bytes.size() - at < zipfmt::local::kSize) return false;
  fixed = reinterpret_cast<const uint8_t*>(bytes.data() + at);
  const size_t start = at + zipfmt::local::kSize + zipfmt::GetLE16(fixed + zipfmt::local::kNameLength);
  const size_t length = zipfmt::GetLE16(fixed + zipfmt::local::kExtraLength);
  if (start > bytes.size() || bytes.size() - start < length) return false;
  extra = bytes.substr(start, length);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  TMemoryStream s(bytes);
  TEndCentral end;
  if (!end.FindEndCentral(s)) return 0;
  s.SetPosition(static_cast<int64_t>(end.CentralOffset));
  for (uint64_t i = 0; i < end.TotalEntries && i < 256; ++i) {
    TZipHeaderInfo h;
    if (!h.ReadCentralFromStream(s)) break;
    const uint8_t* fixed = nullptr;
    std::string_view extra;
    if (LocalAt(bytes, h.RelativeOffsetOfLocalHeader, fixed, extra)) (void)LocalHeaderMismatch(h, fixed, extra);
    // What the writer puts in front of this entry's data agrees with its central header.
    TMemoryStream out;
    TZipHeaderInfo copy = h;
    copy.SaveLocalToStream(out);
    const std::string local(out.Bytes());
    Check(LocalAt(local, 0, fixed, extra));
    Check(LocalHeaderMismatch(copy, fixed, extra).empty());
  }
  return 0;
}
