// Reads arbitrary bytes as an archive through the records: the end record, the central
// headers it points to, the local headers they name, and local headers at every early
// offset. A read either succeeds or fails leaving the stream where it was; nothing raises.
// Every header that reads writes back and reads again to the same fields.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/streams.h"
#include "zip/zip_header.h"

namespace {

using kolvane::TMemoryStream;
using kolvane::TZipHeaderInfo;

void Check(bool ok) {
  if (!ok) abort();
}

void ExpectRoundTrip(const TZipHeaderInfo& h) {
  TMemoryStream out;
  h.SaveCentralToStream(out);
  Check(out.Size() == static_cast<int64_t>(h.CentralRecordSize()));
  out.SetPosition(0);
  TZipHeaderInfo back;
  Check(back.ReadCentralFromStream(out));
  Check(out.Position() == out.Size());
  Check(back.FullName() == h.FullName() && back.FileNameLength == h.FileNameLength);
  Check(back.CRC32 == h.CRC32 && back.CompressedSize == h.CompressedSize &&
        back.UncompressedSize == h.UncompressedSize &&
        back.LastModFileDateTime == h.LastModFileDateTime &&
        back.RelativeOffsetOfLocalHeader == h.RelativeOffsetOfLocalHeader);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TMemoryStream s(std::string_view(reinterpret_cast<const char*>(data), size));
  kolvane::TEndCentral end;
  if (end.FindEndCentral(s)) {
    Check(s.Position() == 0);
    Check(static_cast<size_t>(end.ZipCommentPos) + end.ZipCommentLength <= size);
    s.SetPosition(end.CentralOffset);
    for (int i = 0; static_cast<uint64_t>(i) < end.TotalEntries && i < 256; ++i) {
      TZipHeaderInfo h;
      int64_t at = s.Position();
      if (!h.ReadCentralFromStream(s)) {
        Check(s.Position() == at);
        break;
      }
      ExpectRoundTrip(h);
      int64_t next = s.Position();
      s.SetPosition(h.RelativeOffsetOfLocalHeader);
      TZipHeaderInfo local;
      int64_t localAt = s.Position();
      if (!local.ReadLocalFromStream(s)) Check(s.Position() == localAt);
      s.SetPosition(next);
    }
  }
  for (size_t at = 0; at < size && at < 512; ++at) {
    s.SetPosition(static_cast<int64_t>(at));
    TZipHeaderInfo h;
    if (h.ReadLocalFromStream(s)) {
      ExpectRoundTrip(h);
    } else {
      Check(s.Position() == static_cast<int64_t>(at));
    }
  }
  return 0;
}
