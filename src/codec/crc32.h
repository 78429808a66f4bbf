// CRC-32 of the zip format (APPNOTE 4.4.7): the IEEE 802.3 polynomial in its reflected
// form, the register preset to 0xFFFFFFFF and the stored value its complement.
//
// The engine works on the register: a running CRC starts at kCrcInit, every byte goes
// through CrcUpdateByte (one table step; the traditional cipher's key update uses exactly
// this step) or, in bulk, through CrcUpdate, and the value stored in a header is
// ~register. Crc32() is the finished form, equal to zlib's crc32() for every input.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace kolvane {

constexpr uint32_t kCrcPolynomial = 0xEDB88320;  // 0x04C11DB7 bit-reversed
constexpr uint32_t kCrcInit = 0xFFFFFFFF;

namespace crcdetail {
// Tables for slicing by 16: kTables[0] is the classic one-byte table; kTables[k][b] is
// the CRC of byte b followed by k zero bytes, so 16 bytes fold into the register at once.
constexpr std::array<std::array<uint32_t, 256>, 16> MakeTables() {
  std::array<std::array<uint32_t, 256>, 16> t{};
  for (uint32_t b = 0; b < 256; ++b) {
    uint32_t r = b;
    for (int i = 0; i < 8; ++i) r = (r & 1) ? (r >> 1) ^ kCrcPolynomial : r >> 1;
    t[0][b] = r;
  }
  for (size_t k = 1; k < 16; ++k)
    for (uint32_t b = 0; b < 256; ++b) t[k][b] = (t[k - 1][b] >> 8) ^ t[0][t[k - 1][b] & 0xFF];
  return t;
}
inline constexpr auto kTables = MakeTables();
}  // namespace crcdetail

// The one-byte table (APPNOTE's crc table).
inline constexpr const std::array<uint32_t, 256>& kCrcTable = crcdetail::kTables[0];
static_assert(crcdetail::kTables[0][1] == 0x77073096 && crcdetail::kTables[0][255] == 0x2D02EF8D,
              "published CRC-32 table entries");

// One byte into the register.
constexpr uint32_t CrcUpdateByte(uint32_t reg, uint8_t byte) {
  return kCrcTable[(reg ^ byte) & 0xFF] ^ (reg >> 8);
}

// Bytes into the register, as CrcUpdateByte would do them one by one (a folding routine
// with carry-less multiply where the CPU has it, else slicing by 16).
uint32_t CrcUpdate(uint32_t reg, const void* data, size_t length);
// The same with the portable table routine only; the reference the fast path is tested on.
uint32_t CrcUpdateTable(uint32_t reg, const void* data, size_t length);

// The finished CRC-32 of data, continuing from a finished value (0 to start), as zlib.
inline uint32_t Crc32(uint32_t crc, const void* data, size_t length) {
  return ~CrcUpdate(~crc, data, length);
}

// true when CrcUpdate uses the carry-less multiply path on this CPU.
bool CrcHasHardwarePath();

}  // namespace kolvane
