// The traditional PKWARE cipher (APPNOTE 6.1), both ways: the reader decrypts, the writer
// encrypts with the same key schedule.
//
// Three 32-bit keys start from fixed values and are stirred by every byte of the password,
// then by every plain byte of the entry: the 12-byte encryption header first, then the
// data, with one key state running through both. The key stream byte comes from the low
// 16 bits of the third key.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "codec/crc32.h"
#include "format/zip_format.h"

namespace kolvane {

class TTraditionalCipher {
 public:
  // Keys set up from the password (its bytes as stored, no conversion).
  explicit TTraditionalCipher(const std::string& password = std::string()) { Init(password); }
  void Init(const std::string& password);
  // Decrypts n bytes in place.
  void Decrypt(uint8_t* data, size_t n);
  // Decrypts one byte.
  uint8_t DecryptByte(uint8_t cipher) {
    uint8_t plain = cipher ^ StreamByte();
    UpdateKeys(plain);
    return plain;
  }
  // The writer's side: encrypts one byte (the keys take the plain byte, as when decrypting).
  uint8_t EncryptByte(uint8_t plain) {
    uint8_t cipher = plain ^ StreamByte();
    UpdateKeys(plain);
    return cipher;
  }
  // Encrypts n bytes in place.
  void Encrypt(uint8_t* data, size_t n) {
    for (size_t i = 0; i < n; ++i) data[i] = EncryptByte(data[i]);
  }

 private:
  uint8_t StreamByte() const {
    uint32_t t = (key2_ | 2) & 0xFFFF;
    return static_cast<uint8_t>((t * (t ^ 1)) >> 8);
  }
  void UpdateKeys(uint8_t plain) {
    key0_ = CrcUpdateByte(key0_, plain);
    key1_ = (key1_ + (key0_ & 0xFF)) * 134775813u + 1;
    key2_ = CrcUpdateByte(key2_, static_cast<uint8_t>(key1_ >> 24));
  }
  uint32_t key0_ = 0, key1_ = 0, key2_ = 0;
};

// The value the last decrypted header byte must have: the high byte of the DOS time when
// sizes and CRC follow the data (they were not known when the header was made), else the
// high byte of the CRC-32.
constexpr uint8_t EncryptionCheckByte(uint16_t flags, uint32_t dosDateTime, uint32_t crc32) {
  return (flags & zipfmt::kFlagDataDescriptor) ? static_cast<uint8_t>(dosDateTime >> 8) : static_cast<uint8_t>(crc32 >> 24);
}

}  // namespace kolvane
