/*
 * Reads and builds the AES extra field and runs one entry's encryption over libcrypto. Init comes
 * first: it derives both keys in one PBKDF2 run and sets up the contexts in TState, which the
 * later calls dereference. Encrypt and Decrypt advance one keystream and one running code, so
 * pieces must arrive in stream order, cut at any length. Final then closes the code, once.
 */
#include "codec/zip_aes.h"

#include <openssl/evp.h>
#include <openssl/core_names.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "codec/codec_errors.h"
#include "format/zip_extra.h"

namespace kolvane {

namespace {

using namespace zipfmt;

constexpr size_t kBlock = 16;
// Keystream is made this many blocks at a time: one libcrypto call per piece of data.
constexpr size_t kKeystreamBlocks = 256;
constexpr size_t kSha1Size = 20;

// A function-local static exists from its first use, so a source can be set even during another
// file's static initialization.
TAesSaltSource& SaltSource() {
  static TAesSaltSource source;
  return source;
}

// Encrypting counter blocks with ECB gives the counter-mode keystream; libcrypto's own CTR mode
// counts big-endian and would not match. Strengths other than the first two select AES-256, so the
// strength must be validated beforehand.
const EVP_CIPHER* EcbFor(uint8_t strength) {
  switch (strength) {
    case aes::kStrength128: return EVP_aes_128_ecb();
    case aes::kStrength192: return EVP_aes_192_ecb();
    default: return EVP_aes_256_ecb();
  }
}

}  // namespace

std::optional<TAesField> FindAesField(std::string_view extra) {
  const std::optional<std::string_view> data = FindExtraField(extra, extra::kAes);
  // The exact size is checked first because the reads below use fixed offsets.
  if (!data || data->size() != aes::kFieldDataSize) return std::nullopt;
  const auto* d = reinterpret_cast<const uint8_t*>(data->data());
  TAesField f;
  f.VendorVersion = GetLE16(d + aes::kVendorVersion);
  f.Strength = d[aes::kStrength];
  f.Method = GetLE16(d + aes::kMethod);
  if (GetLE16(d + aes::kVendorId) != aes::kVendorIdAE ||
      (f.VendorVersion != aes::kVersionAE1 && f.VendorVersion != aes::kVersionAE2) || !aes::ValidStrength(f.Strength))
    return std::nullopt;
  return f;
}

std::string AesFieldData(const TAesField& field) {
  uint8_t d[aes::kFieldDataSize];
  PutLE16(d + aes::kVendorVersion, field.VendorVersion);
  PutLE16(d + aes::kVendorId, aes::kVendorIdAE);
  d[aes::kStrength] = field.Strength;
  PutLE16(d + aes::kMethod, field.Method);
  // The length is explicit because the data can hold zero bytes, where a C string would end.
  return std::string(reinterpret_cast<const char*>(d), sizeof d);
}

std::string MakeAesField(const TAesField& field) { return MakeExtraField(extra::kAes, AesFieldData(field)); }

bool Pbkdf2HmacSha1(std::string_view password, const uint8_t* salt, size_t saltSize, unsigned iterations,
                    uint8_t* out, size_t outSize) {
  return PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt, static_cast<int>(saltSize),
                           static_cast<int>(iterations), EVP_sha1(), static_cast<int>(outSize), out) == 1;
}

void AesRandomBytes(uint8_t* out, size_t n) {
  if (RAND_bytes(out, static_cast<int>(n)) != 1) throw EFatalUnzipError("No random numbers for the encryption");
}

void SetAesSaltSource(TAesSaltSource source) { SaltSource() = std::move(source); }

void AesNewSalt(uint8_t* out, size_t n) {
  if (SaltSource())
    SaltSource()(out, n);
  else
    AesRandomBytes(out, n);
}

// Pointers start null, so the destructor frees just what Init managed to create.
struct TAesCipher::TState {
  EVP_CIPHER_CTX* Ecb = nullptr;
  EVP_MAC* MacAlgorithm = nullptr;
  EVP_MAC_CTX* Mac = nullptr;
  // Crypt increments before it copies, so starting from zero makes the first block's counter 1.
  uint8_t Counter[kBlock] = {};
  std::vector<uint8_t> Blocks = std::vector<uint8_t>(kKeystreamBlocks * kBlock);
  std::vector<uint8_t> Stream = std::vector<uint8_t>(kKeystreamBlocks * kBlock);
  size_t Used = 0;   // keystream bytes of Stream already spent
  size_t Have = 0;   // keystream bytes in Stream
  ~TState() {
    if (Ecb) EVP_CIPHER_CTX_free(Ecb);
    if (Mac) EVP_MAC_CTX_free(Mac);
    if (MacAlgorithm) EVP_MAC_free(MacAlgorithm);
  }
};

TAesCipher::TAesCipher() = default;
// Defined here because unique_ptr needs the complete TState to delete it.
TAesCipher::~TAesCipher() = default;

bool TAesCipher::Init(std::string_view password, const uint8_t* salt, uint8_t strength,
                      uint8_t verifier[aes::kVerifierSize]) {
  s_ = std::make_unique<TState>();
  const size_t keySize = aes::KeySize(strength);
  // Laid out as AES key, HMAC key, verifier. The array fits the largest case, AES-256: 32 + 32 + 2
  // = 66 bytes; AES-128 uses the first 34.
  uint8_t keys[2 * 32 + aes::kVerifierSize];
  const size_t derived = 2 * keySize + aes::kVerifierSize;
  if (!Pbkdf2HmacSha1(password, salt, aes::SaltSize(strength), aes::kIterations, keys, derived)) return false;
  std::memcpy(verifier, keys + 2 * keySize, aes::kVerifierSize);
  s_->Ecb = EVP_CIPHER_CTX_new();
  s_->MacAlgorithm = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
  s_->Mac = s_->MacAlgorithm ? EVP_MAC_CTX_new(s_->MacAlgorithm) : nullptr;
  // A writable array, since the parameter constructor takes a non-const char*; the size 0 makes it
  // measure the string.
  char digest[] = "SHA1";
  OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0), OSSL_PARAM_construct_end()};
  // The chain stops at the first failure, so no setup call receives a context that could not be
  // made.
  bool ok = s_->Ecb && s_->Mac && EVP_EncryptInit_ex(s_->Ecb, EcbFor(strength), nullptr, keys, nullptr) == 1 &&
            EVP_CIPHER_CTX_set_padding(s_->Ecb, 0) == 1 &&
            EVP_MAC_init(s_->Mac, keys + keySize, keySize, params) == 1;
  // The contexts have taken the keys by now. A plain memset on a buffer about to go out of scope
  // could be optimized away.
  OPENSSL_cleanse(keys, sizeof keys);
  if (!ok) s_.reset();
  return ok;
}

// XOR undoes itself, so both directions share this. Unspent keystream carries over: after a first
// call of 10 bytes, a call of 20 uses keystream bytes 10 to 29 of the same 4096-byte run.
void TAesCipher::Crypt(uint8_t* data, size_t n) {
  TState& s = *s_;
  while (n > 0) {
    if (s.Used == s.Have) {
      // The next run of counter blocks, encrypted in one call: counter 1, 2, ... as a
      // 16-byte little-endian number.
      for (size_t b = 0; b < kKeystreamBlocks; ++b) {
        // The loop header does all the work: it adds one and carries while a byte wraps to 0. FF
        // 00 becomes 00 01, that is 255 to 256.
        for (size_t i = 0; i < kBlock && ++s.Counter[i] == 0; ++i) {
        }
        std::memcpy(s.Blocks.data() + b * kBlock, s.Counter, kBlock);
      }
      int len = 0;
      if (EVP_EncryptUpdate(s.Ecb, s.Stream.data(), &len, s.Blocks.data(), static_cast<int>(s.Blocks.size())) != 1)
        throw EFatalUnzipError("Encryption failed");
      s.Have = static_cast<size_t>(len);
      s.Used = 0;
    }
    size_t take = std::min(n, s.Have - s.Used);
    const uint8_t* k = s.Stream.data() + s.Used;
    for (size_t i = 0; i < take; ++i) data[i] ^= k[i];
    s.Used += take;
    data += take;
    n -= take;
  }
}

// The authentication code covers every encrypted byte: a failed update would make the code
// of a good entry wrong (or let a damaged one pass), so it ends the entry.
void TAesCipher::Authenticate(const uint8_t* data, size_t n) {
  if (EVP_MAC_update(s_->Mac, data, n) != 1) throw EFatalUnzipError("Encryption failed");
}

void TAesCipher::Encrypt(uint8_t* data, size_t n) {
  Crypt(data, n);
  Authenticate(data, n);
}

void TAesCipher::Decrypt(uint8_t* data, size_t n) {
  // Crypt overwrites the buffer, so the encrypted bytes must be authenticated before it runs.
  Authenticate(data, n);
  Crypt(data, n);
}

void TAesCipher::Final(uint8_t mac[aes::kMacSize]) {
  uint8_t full[EVP_MAX_MD_SIZE];
  size_t len = 0;
  // HMAC-SHA1 gives 20 bytes, of which the first 10 are kept. Nothing is compared here; matching
  // the result with the stored code is up to the caller.
  if (EVP_MAC_final(s_->Mac, full, &len, sizeof full) != 1 || len < aes::kMacSize)
    throw EFatalUnzipError("Encryption failed");
  static_assert(aes::kMacSize <= kSha1Size);
  std::memcpy(mac, full, aes::kMacSize);
}

}  // namespace kolvane
