/*
 * Turns the bytes of a zip archive into a list of entries, loads the table of expected results and
 * computes SHA-256 digests to compare against it. Open reads a file and hands the bytes to Parse,
 * which locates the end record, walks the central directory and checks each local header before
 * accepting an entry. Find and Data work on what Parse stored, so a successful Parse comes first.
 * Another Parse replaces that storage and invalidates pointers and views obtained earlier. Error
 * is meaningful only after a false return.
 */
#include "support/zip_fixture.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <sstream>

#include "support/sandbox.h"
#include "format/zip_format.h"

namespace kolvane::testing {
namespace {

namespace zf = kolvane::zipfmt;

// The upper half of code page 437, the names' character set unless flag bit 11 is set.
constexpr uint16_t kCp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

std::string Cp437ToUtf8(std::string_view s) {
  std::string out;
  for (unsigned char c : s) {
    // ASCII bytes map to themselves, and the rest index the table from 0x80. Byte 0x81 takes
    // element 1, 0x00FC, which is written below as C3 BC.
    unsigned u = c < 0x80 ? c : kCp437High[c - 0x80];
    if (u < 0x80) {
      out += static_cast<char>(u);
    } else if (u < 0x800) {
      out += static_cast<char>(0xC0 | (u >> 6));
      out += static_cast<char>(0x80 | (u & 0x3F));
    } else {
      // Table values are 16 bits wide, so three bytes are the longest form needed. Byte 0xB0 gives
      // 0x2591, written as E2 96 91.
      out += static_cast<char>(0xE0 | (u >> 12));
      out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (u & 0x3F));
    }
  }
  return out;
}

// There is no bounds check here, so callers establish that the bytes they read lie inside the
// string. The unsigned view keeps bytes above 0x7F from turning negative.
const uint8_t* At(const std::string& s, size_t off) {
  return reinterpret_cast<const uint8_t*>(s.data()) + off;
}

}  // namespace

bool ZipFixture::Open(const std::string& hostPath) {
  std::string bytes = ReadWholeHostFile(hostPath);
  // An empty file and an unreadable one both arrive as an empty string, so they share this error.
  if (bytes.empty()) {
    Error = "cannot read " + hostPath;
    return false;
  }
  return Parse(std::move(bytes));
}

bool ZipFixture::Parse(std::string bytes) {
  bytes_ = std::move(bytes);
  entries_.clear();
  const std::string& b = bytes_;
  if (b.size() < zf::endcentral::kSize) {
    Error = "too short";
    return false;
  }
  // The end record: the last signature whose comment length reaches the end of the file
  // exactly, or failing that the last signature at all.
  size_t end = std::string::npos;
  // Scans backwards from the last position where a whole record fits. The decrement happens in the
  // condition, so position 0 is tested too: a file of exactly kSize bytes starts with p at 1 and
  // enters the body with 0.
  for (size_t p = b.size() - zf::endcentral::kSize + 1; p-- > 0;) {
    if (zf::GetLE32(At(b, p)) != zf::kEndCentralSignature) continue;
    // The first hit of a backward scan is the last signature in the file. It stays as the fallback
    // when no candidate passes the length test, for instance because extra bytes follow the
    // archive.
    if (end == std::string::npos) end = p;
    if (p + zf::endcentral::kSize + zf::GetLE16(At(b, p + zf::endcentral::kCommentLength)) ==
        b.size()) {
      end = p;
      break;
    }
  }
  if (end == std::string::npos) {
    Error = "no end of central directory record";
    return false;
  }
  const uint8_t* e = At(b, end);
  size_t count = zf::GetLE16(e + zf::endcentral::kTotalEntries);
  size_t cdSize = zf::GetLE32(e + zf::endcentral::kCentralSize);
  size_t cdOffset = zf::GetLE32(e + zf::endcentral::kCentralOffset);
  // Bytes in front of the archive shift every offset (self-extractor style).
  size_t shift = end >= cdOffset + cdSize ? end - (cdOffset + cdSize) : 0;
  // With a directory recorded at offset 100 and size 50, and the end record found at 170, shift is
  // 20 and the walk starts at 120.
  size_t p = cdOffset + shift;
  // An archive with a count of zero skips the loop and succeeds with no entries. On a failure,
  // entries accepted before the bad one remain in entries_.
  for (size_t i = 0; i < count; ++i) {
    if (p + zf::central::kSize > b.size() || zf::GetLE32(At(b, p)) != zf::kCentralHeaderSignature) {
      Error = "bad central header " + std::to_string(i);
      return false;
    }
    const uint8_t* c = At(b, p);
    TFixtureEntry x;
    x.Flags = zf::GetLE16(c + zf::central::kFlags);
    x.Method = zf::GetLE16(c + zf::central::kMethod);
    x.Crc32 = zf::GetLE32(c + zf::central::kCrc32);
    x.CompressedSize = zf::GetLE32(c + zf::central::kCompressedSize);
    x.UncompressedSize = zf::GetLE32(c + zf::central::kUncompressedSize);
    size_t nameLen = zf::GetLE16(c + zf::central::kNameLength);
    size_t extraLen = zf::GetLE16(c + zf::central::kExtraLength);
    size_t commentLen = zf::GetLE16(c + zf::central::kCommentLength);
    x.LocalHeaderOffset = zf::GetLE32(c + zf::central::kLocalHeaderOffset);
    if (p + zf::central::kSize + nameLen > b.size()) {
      Error = "name past the end";
      return false;
    }
    x.Name = b.substr(p + zf::central::kSize, nameLen);
    // The variable-length fields follow the fixed header in this order. The next round checks
    // bounds and signature at the new position before reading from it.
    p += zf::central::kSize + nameLen + extraLen + commentLen;

    size_t l = x.LocalHeaderOffset + shift;
    if (l + zf::local::kSize > b.size() || zf::GetLE32(At(b, l)) != zf::kLocalHeaderSignature) {
      Error = "bad local header for " + x.Name;
      return false;
    }
    // The local header has its own name and extra lengths, which may differ from the central ones,
    // so the data position must come from here. The sizes come from the central directory because
    // a local header may hold zeros when a data descriptor follows the data.
    x.DataOffset = l + zf::local::kSize + zf::GetLE16(At(b, l + zf::local::kNameLength)) +
                   zf::GetLE16(At(b, l + zf::local::kExtraLength));
    // Without this check, Data could return a shortened view or throw from substr.
    if (x.DataOffset + x.CompressedSize > b.size()) {
      Error = "data past the end for " + x.Name;
      return false;
    }
    entries_.push_back(std::move(x));
  }
  return true;
}

const TFixtureEntry* ZipFixture::Find(std::string_view name) const {
  // Raw names are tried across the whole list first, so an exact match wins over a converted one.
  // Among duplicates the earliest entry is returned.
  for (const auto& e : entries_)
    if (e.Name == name) return &e;
  // Names of old archives are in code page 437; the expected lists give them in UTF-8.
  for (const auto& e : entries_)
    if (!(e.Flags & zf::kFlagUtf8) && Cp437ToUtf8(e.Name) == name) return &e;
  return nullptr;
}

std::vector<TExpectedEntry> ReadExpectedEntries() {
  std::vector<TExpectedEntry> rows;
  std::istringstream in(ReadWholeHostFile(TestDataPath("peers/EXPECTED.tsv")));
  std::string line;
  // If the table cannot be read, the stream is empty and the function returns no rows.
  std::getline(in, line);  // the column names
  while (std::getline(in, line)) {
    std::vector<std::string> f;
    std::istringstream ls(line);
    for (std::string s; std::getline(ls, s, '\t');) f.push_back(s);
    // Blank and short lines are skipped. getline yields no field after a final tab, so a row with
    // an empty sixth column has five fields and is skipped as well.
    if (f.size() < 6) continue;
    TExpectedEntry r;
    r.Archive = f[0];
    r.Entry = f[1];
    r.Method = std::stoi(f[2]);
    r.Size = std::stoull(f[3]);
    // The checksum column is hexadecimal, unlike the decimal method and size. Text that is not a
    // number makes these conversions throw.
    r.Crc32 = static_cast<uint32_t>(std::stoul(f[4], nullptr, 16));
    r.Sha256 = f[5];
    rows.push_back(std::move(r));
  }
  return rows;
}

namespace {

constexpr std::array<uint32_t, 64> kK = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// n must lie between 1 and 31, since 0 would shift by the full 32 bits, which is undefined.
constexpr uint32_t Rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

// Folds 64 bytes at p into the running state h, so blocks must be passed in message order.
void Block(std::array<uint32_t, 8>& h, const uint8_t* p) {
  uint32_t w[64];
  // Words are big-endian whatever the host: bytes 61 62 63 80 become 0x61626380.
  for (int i = 0; i < 16; ++i)
    w[i] = (uint32_t(p[4 * i]) << 24) | (uint32_t(p[4 * i + 1]) << 16) |
           (uint32_t(p[4 * i + 2]) << 8) | p[4 * i + 3];
  for (int i = 16; i < 64; ++i) {
    uint32_t s0 = Rotr(w[i - 15], 7) ^ Rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
    uint32_t s1 = Rotr(w[i - 2], 17) ^ Rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], hh = h[7];
  for (int i = 0; i < 64; ++i) {
    uint32_t t1 =
        hh + (Rotr(e, 6) ^ Rotr(e, 11) ^ Rotr(e, 25)) + ((e & f) ^ (~e & g)) + kK[i] + w[i];
    uint32_t t2 = (Rotr(a, 2) ^ Rotr(a, 13) ^ Rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
    // The variables move down one place, and each must be read before it is overwritten. Setting d
    // before e, for example, would lose the value e needs.
    hh = g;
    g = f;
    f = e;
    e = d + t1;
    d = c;
    c = b;
    b = a;
    a = t1 + t2;
  }
  // The state from before the block is added back, which is why the rounds work on copies.
  // Unsigned wrap-around is part of the algorithm.
  h[0] += a;
  h[1] += b;
  h[2] += c;
  h[3] += d;
  h[4] += e;
  h[5] += f;
  h[6] += g;
  h[7] += hh;
}

}  // namespace

std::string Sha256Hex(std::string_view data) {
  std::array<uint32_t, 8> h = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                               0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  const auto* p = reinterpret_cast<const uint8_t*>(data.data());
  size_t n = data.size();
  size_t full = n / 64;
  for (size_t i = 0; i < full; ++i) Block(h, p + 64 * i);
  // The tail, the 0x80 marker and the bit length, in one or two blocks.
  uint8_t tail[128] = {};
  size_t rest = n - 64 * full;
  std::copy(p + 64 * full, p + n, tail);
  tail[rest] = 0x80;
  // With 55 bytes left, the marker and the 8-byte length exactly fill 64. With 56 they need 65, so
  // a second block is used.
  size_t tailLen = rest + 1 + 8 <= 64 ? 64 : 128;
  uint64_t bits = static_cast<uint64_t>(n) * 8;
  // The length is stored big-endian in the last eight bytes: a 3-byte input puts 24 in tail[63]
  // and zeros before it.
  for (int i = 0; i < 8; ++i) tail[tailLen - 1 - i] = static_cast<uint8_t>(bits >> (8 * i));
  for (size_t off = 0; off < tailLen; off += 64) Block(h, tail + off);
  std::string hex;
  char buf[9];
  for (uint32_t v : h) {
    // Padding to eight digits keeps leading zeros, so the result is 64 characters long. The
    // buffer's ninth byte holds the terminator.
    std::snprintf(buf, sizeof buf, "%08x", v);
    hex += buf;
  }
  return hex;
}

}  // namespace kolvane::testing
