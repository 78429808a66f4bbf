// Opens arbitrary bytes as an archive held in memory, lists it, reads its comments and
// tests every entry, once without a password and once with one and the local-header scan.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "zip/read/zip_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kolvane;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  for (int pass = 0; pass < 2; ++pass) {
    TZipReader zip;
    zip.IncompleteZipMode = pass == 0 ? izAssumeMulti : izAssumeBad;
    zip.Password = pass == 0 ? "" : "password";
    zip.DoProcessMessages = pass == 1;
    // No other disk exists: a request for one is refused at once.
    zip.OnGetNextDisk = [](TObject*, int32_t, std::string& FName) { FName.clear(); };
    // A name on a server nobody maps, so no real file is ever opened in its place.
    zip.OpenZipStream(std::make_unique<TMemoryStream>(bytes), "\\\\fuzz\\memory\\archive.zip");
    try {
      zip.ReadZip();
      (void)zip.ZipComment();
      for (int32_t i = 0; i < zip.Count(); ++i) {
        (void)zip.FullName(i);
        (void)zip.DateTime(i);
        (void)zip.FileComment(i);
        (void)zip.FileIsOK(i);
      }
      if (pass == 1 && zip.Count() > 0) {
        std::vector<uint8_t> buffer;
        (void)zip.UnZipToBuffer(buffer, zip.FullName(0));
      }
    } catch (const Exception&) {
      // The engine's errors are the expected outcome of most inputs.
    }
  }
  return 0;
}
