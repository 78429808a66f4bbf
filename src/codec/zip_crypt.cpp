/*
 * Sets up the three keys from a password and decrypts buffers in place; the keys carry over
 * between calls, so an entry's bytes must come in order.
 */
#include "codec/zip_crypt.h"

namespace kolvane {

// APPNOTE 6.1.5: the keys' starting values.
constexpr uint32_t kKey0 = 0x12345678;
constexpr uint32_t kKey1 = 0x23456789;
constexpr uint32_t kKey2 = 0x34567890;

void TTraditionalCipher::Init(const std::string& password) {
  key0_ = kKey0;
  key1_ = kKey1;
  key2_ = kKey2;
  for (char c : password) UpdateKeys(static_cast<uint8_t>(c));
}

void TTraditionalCipher::Decrypt(uint8_t* data, size_t n) {
  for (size_t i = 0; i < n; ++i) data[i] = DecryptByte(data[i]);
}

}  // namespace kolvane
