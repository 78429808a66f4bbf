// WinZip AES encryption (AE-1 and AE-2), both directions, over OpenSSL's libcrypto.
//
// From the password and the entry's salt PBKDF2-HMAC-SHA1 (1000 rounds) derives the AES key,
// an HMAC key of the same size and a 2-byte password verifier. The data is AES in counter
// mode with a 16-byte little-endian counter starting at 1; the authentication code is
// HMAC-SHA1 over the encrypted bytes, cut to 10 bytes. Unlike the traditional cipher, a
// wrong password is told apart from damaged data: the verifier refuses the password (one
// wrong password in 65536 passes it), the code refuses altered data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "format/zip_format.h"

namespace kolvane {

// What the 0x9901 extra field says.
struct TAesField {
  uint16_t VendorVersion = zipfmt::aes::kVersionAE2;
  uint8_t Strength = zipfmt::aes::kStrength256;
  uint16_t Method = zipfmt::kMethodDeflated;  // the real compression method
};

// The AES field of a header's extra bytes; nothing when there is none or it is not one
// this engine can read (unknown vendor, version or strength, wrong size).
std::optional<TAesField> FindAesField(std::string_view extra);
// The field's data (7 bytes), and the whole field with its header.
std::string AesFieldData(const TAesField& field);
std::string MakeAesField(const TAesField& field);

// PBKDF2 with HMAC-SHA1 (RFC 2898, the vectors of RFC 6070); false when libcrypto fails.
bool Pbkdf2HmacSha1(std::string_view password, const uint8_t* salt, size_t saltSize, unsigned iterations,
                    uint8_t* out, size_t outSize);

// Fills `out` with random bytes from the system's generator; throws when there is none.
void AesRandomBytes(uint8_t* out, size_t n);
// Tests make the salt predictable through this seam; null restores the random one.
using TAesSaltSource = std::function<void(uint8_t* out, size_t n)>;
void SetAesSaltSource(TAesSaltSource source);
// A salt for a new entry (through the seam when one is set).
void AesNewSalt(uint8_t* out, size_t n);

// One entry's cipher state: counter-mode keystream and the running authentication code.
class TAesCipher {
 public:
  TAesCipher();
  ~TAesCipher();
  TAesCipher(const TAesCipher&) = delete;
  TAesCipher& operator=(const TAesCipher&) = delete;

  // Derives the keys from the password (its bytes as given: UTF-8 from a terminal, as
  // 7-Zip and WinZip use) and the salt of the strength's size, and gives the verifier.
  // False when libcrypto fails.
  bool Init(std::string_view password, const uint8_t* salt, uint8_t strength,
            uint8_t verifier[zipfmt::aes::kVerifierSize]);
  // Encrypts in place; the code runs over the encrypted bytes.
  void Encrypt(uint8_t* data, size_t n);
  // Decrypts in place; the code runs over the encrypted bytes, before decryption.
  void Decrypt(uint8_t* data, size_t n);
  // The authentication code of everything since Init.
  void Final(uint8_t mac[zipfmt::aes::kMacSize]);

 private:
  void Crypt(uint8_t* data, size_t n);
  void Authenticate(const uint8_t* data, size_t n);
  struct TState;
  std::unique_ptr<TState> s_;
};

}  // namespace kolvane
