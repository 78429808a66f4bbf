/*
 * Records that a set is encrypted by the mere presence of its mark file, and loads a password with
 * its cipher settings into the engine.
 */
#include "app/core/set_encryption.h"

#include "app/core/text_file.h"
#include "platform/exception.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace kolvane {

std::string EncryptionMarkPath(const std::string& setPath) {
  return platform::ChangeFileExt(setPath, kEncryptionMarkExt);
}

bool IsSetEncrypted(const std::string& setPath) { return platform::FileExists(EncryptionMarkPath(setPath)); }

void MarkSetEncrypted(const std::string& setPath, bool encrypted) {
  const std::string mark = EncryptionMarkPath(setPath);
  if (encrypted) {
    WriteTextLines(mark, {kEncryptionMarkText});
  } else if (platform::FileExists(mark) && !platform::DeleteFile(mark)) {
    // Reached only when an existing mark could not be deleted; clearing a set that has no mark
    // succeeds silently.
    platform::RaiseLastOSError(mark);
  }
}

void UseSetPassword(TZipWriter& zip, const std::string& password) {
  zip.Password = password;
  // TSetPasswordScope clears only Password, so the cipher and version set here outlast it.
  zip.Cipher = zcAes256;
  zip.AesVersion = zipfmt::aes::kVersionAE2;
}

std::string SetPasswordPrompt(const std::string& setName) {
  return "The backup set \"" + setName + "\" is encrypted. Password:";
}

}  // namespace kolvane
