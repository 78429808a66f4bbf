// CRC-32 against zlib's crc32 and the published check values.
#include "codec/crc32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace kolvane {
namespace {

uint32_t ZlibCrc(uint32_t crc, const uint8_t* p, size_t n) {
  return static_cast<uint32_t>(::crc32(crc, p, static_cast<uInt>(n)));
}

struct KnownVector {
  const char* text;
  uint32_t crc;
};

TEST(Crc32, KnownVectors) {
  const KnownVector rows[] = {
      {"", 0x00000000},
      {"a", 0xE8B7BE43},
      {"abc", 0x352441C2},
      {"123456789", 0xCBF43926},  // the standard check value of CRC-32/ISO-HDLC
      {"The quick brown fox jumps over the lazy dog", 0x414FA339},
  };
  for (const auto& row : rows) {
    size_t n = std::strlen(row.text);
    EXPECT_EQ(Crc32(0, row.text, n), row.crc) << row.text;
    // The register form: preset, update, complement.
    EXPECT_EQ(~CrcUpdate(kCrcInit, row.text, n), row.crc) << row.text;
  }
}

// The one-byte step is the routine the cipher's key update uses; the bulk paths must agree
// with it byte for byte.
TEST(Crc32, ByteStepMatchesBulk) {
  std::mt19937 rng(7);
  std::vector<uint8_t> data(5000);
  for (auto& b : data) b = static_cast<uint8_t>(rng());
  uint32_t reg = kCrcInit;
  for (size_t i = 0; i < data.size(); ++i) {
    reg = CrcUpdateByte(reg, data[i]);
    if (i % 97 == 0 || i + 1 == data.size()) {
      ASSERT_EQ(reg, CrcUpdate(kCrcInit, data.data(), i + 1)) << i;
      ASSERT_EQ(reg, CrcUpdateTable(kCrcInit, data.data(), i + 1)) << i;
    }
  }
}

TEST(Crc32, TableMatchesPublishedValues) {
  EXPECT_EQ(kCrcTable[0], 0x00000000u);
  EXPECT_EQ(kCrcTable[1], 0x77073096u);
  EXPECT_EQ(kCrcTable[128], 0xEDB88320u);
  EXPECT_EQ(kCrcTable[255], 0x2D02EF8Du);
}

// Every length from 0 to 1100 (all the lane and tail splits of the folding path) at every
// alignment of a 16-byte lane, and random longer pieces continued from random values.
TEST(Crc32, EqualsZlibOverLengthsAndAlignments) {
  std::mt19937 rng(12345);
  std::vector<uint8_t> data(1 << 20);
  for (auto& b : data) b = static_cast<uint8_t>(rng());
  for (size_t offset = 0; offset < 16; ++offset)
    for (size_t n = 0; n <= 1100; ++n)
      ASSERT_EQ(Crc32(0, data.data() + offset, n), ZlibCrc(0, data.data() + offset, n))
          << "offset " << offset << " length " << n;
  for (int i = 0; i < 300; ++i) {
    size_t offset = rng() % 64;
    size_t n = rng() % (data.size() - 64);
    uint32_t start = static_cast<uint32_t>(rng());
    ASSERT_EQ(Crc32(start, data.data() + offset, n), ZlibCrc(start, data.data() + offset, n))
        << "offset " << offset << " length " << n;
    // The portable routine, which CPUs without carry-less multiply run.
    ASSERT_EQ(~CrcUpdateTable(~start, data.data() + offset, n),
              ZlibCrc(start, data.data() + offset, n))
        << "offset " << offset << " length " << n;
  }
}

// Patterns that random data rarely makes: all zeros, all ones, one bit set.
TEST(Crc32, EqualsZlibOnStructuredData) {
  for (uint8_t fill : {uint8_t{0x00}, uint8_t{0xFF}, uint8_t{0x80}}) {
    std::vector<uint8_t> data(70000, fill);
    for (size_t n : {size_t{64}, size_t{128}, size_t{129}, size_t{4096}, size_t{65536}, data.size()})
      EXPECT_EQ(Crc32(0, data.data(), n), ZlibCrc(0, data.data(), n)) << int(fill) << " " << n;
  }
  std::vector<uint8_t> single(1024, 0);
  for (size_t bit = 0; bit < single.size() * 8; bit += 37) {
    single[bit / 8] = static_cast<uint8_t>(1u << (bit % 8));
    ASSERT_EQ(Crc32(0, single.data(), single.size()), ZlibCrc(0, single.data(), single.size()));
    single[bit / 8] = 0;
  }
}

// Splitting a buffer anywhere and continuing the register gives the whole buffer's CRC.
TEST(Crc32, ContinuesAcrossPieces) {
  std::mt19937 rng(99);
  std::vector<uint8_t> data(10000);
  for (auto& b : data) b = static_cast<uint8_t>(rng());
  uint32_t whole = Crc32(0, data.data(), data.size());
  for (size_t cut : {size_t{1}, size_t{63}, size_t{64}, size_t{127}, size_t{128}, size_t{5000}, size_t{9999}}) {
    uint32_t reg = CrcUpdate(kCrcInit, data.data(), cut);
    reg = CrcUpdate(reg, data.data() + cut, data.size() - cut);
    EXPECT_EQ(~reg, whole) << cut;
  }
}

}  // namespace
}  // namespace kolvane
