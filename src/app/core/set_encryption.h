// Encrypted backup sets. A set is marked encrypted by a small side file beside its ".bus"
// file (same name, extension ".enc"), so the set file itself stays what every reader of set
// files knows. The mark holds the cipher's name, never a password: the password is asked for
// (or given by the command line's password options) at every backup, restore, test and
// synchronize, and lives in the engine only for that run.
#pragma once

#include <string>

#include "zip/write/zip_writer.h"

namespace kolvane {

inline constexpr const char* kEncryptionMarkExt = ".enc";
inline constexpr const char* kEncryptionMarkText = "AES-256";

// The side file of a set file ("C:\Kolvane\Work.bus" -> "C:\Kolvane\Work.enc").
std::string EncryptionMarkPath(const std::string& setPath);
bool IsSetEncrypted(const std::string& setPath);
// Writes or removes the mark; raises platform::EOSError when that fails.
void MarkSetEncrypted(const std::string& setPath, bool encrypted);

// The engine encrypts new entries with AES-256 under `password` (and reads with it).
void UseSetPassword(TZipWriter& zip, const std::string& password);

// Clears the engine's password when it goes, however the run ends.
class TSetPasswordScope {
 public:
  TSetPasswordScope(TZipWriter& zip, const std::string& password) : zip_(zip) { UseSetPassword(zip, password); }
  ~TSetPasswordScope() { zip_.Password.clear(); }
  TSetPasswordScope(const TSetPasswordScope&) = delete;
  TSetPasswordScope& operator=(const TSetPasswordScope&) = delete;

 private:
  TZipWriter& zip_;
};

// The texts of both front ends.
inline constexpr const char* kSetPasswordTitle = "Backup Set Password";
std::string SetPasswordPrompt(const std::string& setName);
inline constexpr const char* kPasswordAgainPrompt = "Type the password again:";
inline constexpr const char* kPasswordsDiffer = "The passwords do not match.";

}  // namespace kolvane
