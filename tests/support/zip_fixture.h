// A small zip reader for tests, independent of the engine's own records: it walks an
// archive's central directory and hands out each entry's raw compressed bytes, so decoder
// tests can run on archives other programs made. No spanning, no Zip64, no repair.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kolvane::testing {

struct TFixtureEntry {
  std::string Name;
  uint16_t Method = 0;
  uint16_t Flags = 0;
  uint32_t Crc32 = 0;
  uint32_t CompressedSize = 0;
  uint32_t UncompressedSize = 0;
  uint32_t LocalHeaderOffset = 0;
  size_t DataOffset = 0;  // where the compressed data starts in the archive
};

class ZipFixture {
 public:
  // Reads a whole archive; false (with Error set) when its directory cannot be walked.
  bool Open(const std::string& hostPath);
  // The same from bytes in memory.
  bool Parse(std::string bytes);

  const std::vector<TFixtureEntry>& Entries() const { return entries_; }
  // The entry of that name (raw, or code page 437 read as UTF-8); null when none.
  const TFixtureEntry* Find(std::string_view name) const;
  // The entry's compressed bytes (after any encryption header: those stay in).
  std::string_view Data(const TFixtureEntry& e) const {
    return std::string_view(bytes_).substr(e.DataOffset, e.CompressedSize);
  }

  std::string Error;

 private:
  std::string bytes_;
  std::vector<TFixtureEntry> entries_;
};

// One row of the peers' EXPECTED.tsv: what an entry must decode to.
struct TExpectedEntry {
  std::string Archive;
  std::string Entry;
  int Method = 0;
  uint64_t Size = 0;
  uint32_t Crc32 = 0;
  std::string Sha256;  // lower-case hex
};
// Every row of peers/EXPECTED.tsv.
std::vector<TExpectedEntry> ReadExpectedEntries();

// SHA-256 of a byte string, as lower-case hex (FIPS 180-4).
std::string Sha256Hex(std::string_view data);

}  // namespace kolvane::testing
