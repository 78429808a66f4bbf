// The AES glue: PBKDF2-HMAC-SHA1 against RFC 6070, the 0x9901 field, and the cipher's
// counter and code over data handed in uneven pieces.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "codec/zip_aes.h"

namespace kolvane {
namespace {

// Tests the AES glue from three sides: key derivation against published vectors, field parsing
// over hand-built byte strings, and the cipher against itself. The cipher test encrypts one buffer
// whole and in pieces, compares ciphertext, verifier and code, then decrypts the result back to
// the plain text. Derived keys are compared as lowercase hex, so a mismatch prints as readable
// text.
std::string Hex(const uint8_t* p, size_t n) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s += digits[p[i] >> 4];
    s += digits[p[i] & 15];
  }
  return s;
}

// Password and Salt are strings with their own length because the last row holds zero bytes: its
// lengths 9 and 5 keep what follows the \0.
struct TPbkdf2Row {
  std::string Password;
  std::string Salt;
  unsigned Iterations;
  std::string Expected;  // hex
};

// RFC 6070: PBKDF2 with HMAC-SHA1 (the 16777216-round vector is left out: it takes minutes).
const TPbkdf2Row kRfc6070[] = {
    {"password", "salt", 1, "0c0420aeb2698345cf5eac70bf2d83c965ad8ee6"},
    {"password", "salt", 2, "ea600e44311f192490414fa62d3027f05da0c066"},
    {"password", "salt", 4096, "4b26e5f19ecd8cad1b1bff6b7839d8b12183b633"},
    {"passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096,
     "3d2eec4fe41c849b80c8d83662c0e44a8b291a964cf2f07038"},
    {std::string("pass\0word", 9), std::string("sa\0lt", 5), 4096, "56fa6aa75548099dcc37d7f03425e0c3"},
};

TEST(Pbkdf2HmacSha1, Rfc6070Vectors) {
  for (const TPbkdf2Row& row : kRfc6070) {
    SCOPED_TRACE(row.Expected);
    // Two hex digits make one byte, so the row sets the key length. The 50-digit row asks for 25
    // bytes, more than one 20-byte SHA-1 output, and so needs a second block; the 32-digit row
    // cuts the first to 16.
    std::vector<uint8_t> out(row.Expected.size() / 2);
    ASSERT_TRUE(Pbkdf2HmacSha1(row.Password, reinterpret_cast<const uint8_t*>(row.Salt.data()), row.Salt.size(),
                               row.Iterations, out.data(), out.size()));
    EXPECT_EQ(Hex(out.data(), out.size()), row.Expected);
  }
}

// Takes a byte list rather than a literal so that zero bytes survive. Numbers are little-endian:
// 0x01, 0x99 is the id 0x9901 and 7, 0 the data size.
std::string Field(std::initializer_list<uint8_t> bytes) { return std::string(bytes.begin(), bytes.end()); }

TEST(AesField, ReadsOnlyWhatItKnows) {
  struct TRow {
    const char* What;
    std::string Extra;
    bool Found;
    uint16_t Version;
    uint8_t Strength;
    uint16_t Method;
  };
  const TRow rows[] = {
      {"AE-2, 256, deflated", Field({0x01, 0x99, 7, 0, 2, 0, 'A', 'E', 3, 8, 0}), true, 2, 3, 8},
      {"AE-1, 128, stored", Field({0x01, 0x99, 7, 0, 1, 0, 'A', 'E', 1, 0, 0}), true, 1, 1, 0},
      {"behind another field", Field({0x55, 0x54, 1, 0, 0, 0x01, 0x99, 7, 0, 2, 0, 'A', 'E', 2, 8, 0}), true, 2, 2, 8},
      {"vendor version 3", Field({0x01, 0x99, 7, 0, 3, 0, 'A', 'E', 3, 8, 0}), false, 0, 0, 0},
      {"strength 4", Field({0x01, 0x99, 7, 0, 2, 0, 'A', 'E', 4, 8, 0}), false, 0, 0, 0},
      {"vendor id not AE", Field({0x01, 0x99, 7, 0, 2, 0, 'A', 'X', 3, 8, 0}), false, 0, 0, 0},
      {"field too short", Field({0x01, 0x99, 6, 0, 2, 0, 'A', 'E', 3, 8}), false, 0, 0, 0},
      {"cut off", Field({0x01, 0x99, 7, 0, 2, 0, 'A', 'E'}), false, 0, 0, 0},
      {"none", Field({0x55, 0x54, 1, 0, 0}), false, 0, 0, 0},
  };
  for (const TRow& r : rows) {
    SCOPED_TRACE(r.What);
    auto f = FindAesField(r.Extra);
    // Must be an ASSERT: f is dereferenced below on the strength of it.
    ASSERT_EQ(f.has_value(), r.Found);
    if (!f) continue;
    EXPECT_EQ(f->VendorVersion, r.Version);
    EXPECT_EQ(f->Strength, r.Strength);
    EXPECT_EQ(f->Method, r.Method);
  }
  EXPECT_EQ(MakeAesField({2, 3, 8}), rows[0].Extra);
}

// The keystream runs on across calls: any split of the data gives the same ciphertext and
// code, and decryption undoes it.
TEST(AesCipher, PiecesDoNotChangeTheResult) {
  // 70000 bytes are 4375 blocks of 16, so the block counter has to carry out of its lowest byte.
  std::string plain(70000, '\0');
  // i * 7 alone repeats every 256 bytes; i >> 9 adds one every 512, so data taken from the wrong
  // offset shows.
  for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<char>(i * 7 + (i >> 9));
  const uint8_t salt[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  for (uint8_t strength = 1; strength <= 3; ++strength) {
    SCOPED_TRACE(int(strength));
    std::string whole = plain;
    TAesCipher a;
    uint8_t va[2], vb[2], ma[10], mb[10], md[10];
    ASSERT_TRUE(a.Init("pw", salt, strength, va));
    a.Encrypt(reinterpret_cast<uint8_t*>(whole.data()), whole.size());
    a.Final(ma);

    std::string pieces = plain;
    TAesCipher b;
    ASSERT_TRUE(b.Init("pw", salt, strength, vb));
    // The first cuts end at offsets 1, 16, 32 and 49: inside a block, on its edge, after a full
    // block, and one byte past an edge.
    const size_t cuts[] = {1, 15, 16, 17, 4095, 4096, 16000, 33};
    size_t at = 0;
    for (size_t k = 0; at < pieces.size(); ++k) {
      size_t n = std::min(cuts[k % 8], pieces.size() - at);
      b.Encrypt(reinterpret_cast<uint8_t*>(pieces.data()) + at, n);
      at += n;
    }
    b.Final(mb);
    EXPECT_EQ(whole, pieces);
    EXPECT_EQ(0, std::memcmp(va, vb, 2));
    EXPECT_EQ(0, std::memcmp(ma, mb, 10));
    // Without this, a cipher that left the data alone would pass the other comparisons.
    EXPECT_NE(whole, plain);

    TAesCipher d;
    ASSERT_TRUE(d.Init("pw", salt, strength, vb));
    d.Decrypt(reinterpret_cast<uint8_t*>(whole.data()), whole.size());
    d.Final(md);
    EXPECT_EQ(whole, plain);
    // The code covers the ciphertext, so decryption has to take each byte into it before turning
    // it back into plain text.
    EXPECT_EQ(0, std::memcmp(ma, md, 10));
  }
}

}  // namespace
}  // namespace kolvane
