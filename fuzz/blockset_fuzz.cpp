// Cuts arbitrary bytes into the blocks of a block set (set.001, set.002, ...) in a folder of
// its own and lists the set as kolvane-cli list does: every entry, each link's target (which
// may lie in another block), its comment and its test; then once more with the first block
// gone, as a set with a lost block is.
//
// Input: byte 0 gives the number of blocks (1 to 4), then one 16-bit little-endian length
// for each block but the last; the rest of the bytes are the blocks' contents in order, the
// last block taking what is left.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/paths.h"
#include "zip/read/zip_reader.h"

namespace {

constexpr int kMaxBlocks = 4;
constexpr char kDrive = 'Q';

// The folder behind drive Q:, made once per process and removed at its end.
const std::filesystem::path& Folder() {
  // Never destroyed, so the exit handler can still name it.
  static const std::filesystem::path& folder = *new std::filesystem::path([] {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/kolvane-blockset-fuzz-XXXXXX";
    if (!mkdtemp(pattern.data())) std::abort();
    kolvane::platform::DriveInfo drive;
    drive.Letter = kDrive;
    drive.HostPath = pattern;
    drive.Type = kolvane::platform::DriveType::Fixed;
    kolvane::platform::SetDrive(drive);
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(Folder(), ec);
    });
    return pattern;
  }());
  return folder;
}

std::string BlockName(int n) {
  char name[16];
  std::snprintf(name, sizeof name, "set.%03d", n);
  return name;
}

void List(const std::string& name) {
  using namespace kolvane;
  TZipReader zip;
  zip.DoProcessMessages = false;
  zip.SetZipName(name);
  try {
    zip.ReadZip();
    for (int32_t i = 0; i < zip.Count(); ++i) {
      const TZipHeaderInfo& e = zip.Entry(i);
      (void)e.FullName();
      if (e.IsSymLink()) (void)zip.LinkTarget(i);
      (void)zip.FileComment(i);
      (void)zip.FileIsOK(i);
    }
  } catch (const Exception&) {
    // The engine's errors (a damaged directory, a block that is not there) end a listing.
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::filesystem::path& folder = Folder();
  const int blocks = 1 + data[0] % kMaxBlocks;
  size_t at = 1;
  std::vector<size_t> lengths;
  for (int b = 0; b + 1 < blocks; ++b) {
    if (at + 2 > size) return 0;
    lengths.push_back(static_cast<size_t>(data[at] | data[at + 1] << 8));
    at += 2;
  }
  std::error_code ec;
  for (const auto& old : std::filesystem::directory_iterator(folder, ec)) std::filesystem::remove(old.path(), ec);
  for (int b = 0; b < blocks; ++b) {
    const size_t n = b + 1 < blocks ? std::min(lengths[static_cast<size_t>(b)], size - at) : size - at;
    std::ofstream(folder / BlockName(b + 1), std::ios::binary).write(reinterpret_cast<const char*>(data + at),
                                                                   static_cast<std::streamsize>(n));
    at += n;
  }
  const std::string drive = std::string(1, kDrive) + ":\\";
  List(drive + "set.zip");
  if (blocks > 1) {
    std::filesystem::remove(folder / BlockName(1), ec);
    List(drive + BlockName(blocks));
  }
  return 0;
}
