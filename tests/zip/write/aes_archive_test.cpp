// WinZip AES archives: written by us and read by 7-Zip, written by 7-Zip and read by us,
// at every key size, AE-1 and AE-2, stored and deflated, with an empty entry; the bytes of
// one entry against values worked out independently; wrong passwords, altered data, cut
// salts, non-ASCII passwords, and an update that must leave encrypted entries as they were.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "codec/zip_aes.h"
#include "zip/write/writer_support.h"

namespace kolvane {
namespace {

using testing::CaptureCommand;
using testing::RandomBytes;
using testing::RunCommand;
using testing::ShellQuote;
using testing::TextBytes;
using testing::ZipFixture;

const char* const kPassword = "c0rrect h0rse";

class AesArchiveTest : public testing::WriterTest {
 protected:
  void SetUp() override {
    WriterTest::SetUp();
    MakeFile("C/src/a.txt", TextBytes(30000));
    MakeFile("C/src/b.bin", RandomBytes(40000, 5));
    MakeFile("C/src/empty.txt", "");
  }
  void TearDown() override {
    SetAesSaltSource(nullptr);
    WriterTest::TearDown();
  }
  std::map<std::string, std::string> Names() const {
    return {{"a.txt", "C/src/a.txt"}, {"b.bin", "C/src/b.bin"}, {"empty.txt", "C/src/empty.txt"}};
  }
  void Write(const std::string& zip, TZipCipher cipher, uint16_t version, int level,
             const std::string& password = kPassword) {
    TZipWriter w;
    w.SetZipName(zip);
    w.SetRootDir("C:\\src\\");
    w.SetRelativePaths(true);
    w.FilesList() = {"C:\\src\\*.*"};
    w.Password = password;
    w.Cipher = cipher;
    w.AesVersion = version;
    w.PackLevel = level;
    ASSERT_EQ(w.Zip(), 3);
  }
  // 7-Zip's test and extraction, compared file by file.
  void Expect7zipGives(const std::string& zipRel, const std::string& password = kPassword) {
    std::string out = CaptureCommand("7zz t -p" + ShellQuote(password) + " " + Q(zipRel) + " 2>&1");
    EXPECT_NE(out.find("Everything is Ok"), std::string::npos) << out;
    std::filesystem::remove_all(HostPath("C/x"));
    ASSERT_EQ(RunCommand("7zz x -y -p" + ShellQuote(password) + " -o" + Q("C/x") + " " + Q(zipRel) + " >/dev/null"), 0);
    for (auto& [name, source] : Names()) EXPECT_EQ(ReadHostFile("C/x/" + name), ReadHostFile(source)) << name;
  }
  // Our own extraction into C/out; the count UnZip gives.
  int32_t Extract(const std::string& zip, const std::string& password, TZipReader* reader = nullptr) {
    TZipReader own;
    TZipReader& r = reader ? *reader : own;
    std::filesystem::remove_all(HostPath("C/out"));
    r.SetZipName(zip);
    r.SetDestDir("C:\\out");
    r.RecreateDirs = true;
    r.DoAll = true;
    r.OverwriteMode = Always;
    r.Password = password;
    return r.UnZip();
  }
  void ExpectExtracted() {
    for (auto& [name, source] : Names()) EXPECT_EQ(ReadHostFile("C/out/" + name), ReadHostFile(source)) << name;
  }
};

struct TAesRow {
  TZipCipher Cipher;
  uint16_t Version;
  int Level;
};

TEST_F(AesArchiveTest, OurArchivesPass7zip) {
  const TAesRow rows[] = {{zcAes128, 1, 0}, {zcAes128, 2, 6}, {zcAes192, 1, 6}, {zcAes192, 2, 0},
                          {zcAes256, 1, 6}, {zcAes256, 2, 6}, {zcAes256, 2, 0}, {zcAes256, 1, 0}};
  for (const TAesRow& row : rows) {
    SCOPED_TRACE("strength " + std::to_string(row.Cipher) + " AE-" + std::to_string(row.Version) + " level " +
                 std::to_string(row.Level));
    std::filesystem::remove(HostPath("C/t.zip"));
    Write("C:\\t.zip", row.Cipher, row.Version, row.Level);
    Expect7zipGives("C/t.zip");
    EXPECT_EQ(Extract("C:\\t.zip", kPassword), 3);
    ExpectExtracted();

    ZipFixture z;
    ASSERT_TRUE(z.Open(HostPath("C/t.zip"))) << z.Error;
    const size_t overhead = zipfmt::aes::SaltSize(static_cast<uint8_t>(row.Cipher)) + 2 + 10;
    for (auto& e : z.Entries()) {
      EXPECT_EQ(e.Method, zipfmt::kMethodAes) << e.Name;
      EXPECT_TRUE(e.Flags & zipfmt::kFlagEncrypted) << e.Name;
      // AE-2 keeps the plain data's CRC to itself.
      EXPECT_EQ(e.Crc32, row.Version == 2 ? 0u : testing::ZlibCrc(ReadHostFile("C/src/" + e.Name))) << e.Name;
      EXPECT_GE(e.CompressedSize, overhead) << e.Name;
    }
    std::string listing = CaptureCommand("7zz l -slt " + Q("C/t.zip"));
    const char* bits = row.Cipher == zcAes128 ? "AES-128" : row.Cipher == zcAes192 ? "AES-192" : "AES-256";
    EXPECT_NE(listing.find(std::string("Method = ") + bits + (row.Level == 0 ? " Store" : " Deflate")),
              std::string::npos)
        << listing;
  }
}

TEST_F(AesArchiveTest, SevenZipArchivesExtractAndTest) {
  for (const char* method : {"AES128", "AES192", "AES256"}) {
    for (const char* level : {"-mx=0", "-mx=5"}) {
      SCOPED_TRACE(std::string(method) + " " + level);
      std::filesystem::remove(HostPath("C/p.zip"));
      ASSERT_EQ(RunCommand("cd " + Q("C/src") + " && 7zz a -tzip " + level + " -mem=" + method + " -p" +
                           ShellQuote(kPassword) + " ../p.zip a.txt b.bin empty.txt >/dev/null"),
                0);
      EXPECT_EQ(Extract("C:\\p.zip", kPassword), 3);
      ExpectExtracted();
      TZipReader r;
      r.SetZipName("C:\\p.zip");
      r.Password = kPassword;
      r.ReadZip();
      for (int32_t i = 0; i < r.Count(); ++i) EXPECT_TRUE(r.FileIsOK(i)) << r.FullName(i);
    }
  }
}

// One entry's bytes, fixed salt: salt, verifier, counter-mode data and code as worked out
// with Python's hashlib.pbkdf2_hmac, hmac and an AES block function, apart from this code.
TEST_F(AesArchiveTest, KnownAnswerForOneEntry) {
  MakeFile("C/kat/kat.txt", "Kolvane AES known answer\n");
  SetAesSaltSource([](uint8_t* out, size_t n) {
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(i);
  });
  TZipWriter w;
  w.SetZipName("C:\\kat.zip");
  w.SetRootDir("C:\\kat\\");
  w.SetRelativePaths(true);
  w.FilesList() = {"C:\\kat\\kat.txt"};
  w.Password = "password";
  w.Cipher = zcAes256;
  w.PackLevel = 0;
  ASSERT_EQ(w.Zip(), 1);
  ZipFixture z;
  ASSERT_TRUE(z.Open(HostPath("C/kat.zip"))) << z.Error;
  ASSERT_EQ(z.Entries().size(), 1u);
  const auto& e = z.Entries()[0];
  std::string hex;
  for (unsigned char c : z.Data(e)) {
    static const char* d = "0123456789abcdef";
    hex += d[c >> 4];
    hex += d[c & 15];
  }
  EXPECT_EQ(hex,
            "000102030405060708090a0b0c0d0e0f"  // salt
            "256b"                              // password verifier
            "c0bba62db95ff2830c02c7a0d0cb5731434790a7bfae96931e"  // the 25 data bytes
            "67b2d94fe9e058c362fa");                              // authentication code
  // The AES field in both headers: AE-2, "AE", 256 bits, stored.
  const std::string bytes = ReadHostFile("C/kat.zip");
  const std::string field("\x01\x99\x07\x00\x02\x00\x41\x45\x03\x00\x00", 11);
  // In the local extra field (beside the extended timestamp), and again in the central one.
  const size_t local = bytes.find(field);
  ASSERT_NE(local, std::string::npos);
  EXPECT_LT(local, e.DataOffset);
  EXPECT_GT(bytes.rfind(field), e.DataOffset + e.CompressedSize);
  EXPECT_EQ(e.Crc32, 0u);
  std::string out = CaptureCommand("7zz t -ppassword " + Q("C/kat.zip") + " 2>&1");
  EXPECT_NE(out.find("Everything is Ok"), std::string::npos) << out;
}

TEST_F(AesArchiveTest, AWrongPasswordIsAskedAgainThenGivenUp) {
  Write("C:\\t.zip", zcAes256, 2, 6);
  TZipReader r;
  std::vector<std::string> skipped;
  r.OnSkippingFile = [&](TObject*, TSkipReason reason, const std::string& name, int32_t) {
    EXPECT_EQ(reason, SkipBadPassword);
    skipped.push_back(name);
  };
  bool badCrc = false;
  r.OnBadCRC = [&](TObject*, int32_t, int32_t, int32_t) { badCrc = true; };
  EXPECT_EQ(Extract("C:\\t.zip", "wrong", &r), 0);
  EXPECT_EQ(skipped.size(), 3u);
  EXPECT_FALSE(badCrc);  // never reported as damage
  EXPECT_EQ(r.FailureReason(), kReasonWrongPassword);
  EXPECT_FALSE(HostExists("C/out/a.txt"));

  // The bad-password event hands in the right one on the second try.
  TZipReader retry;
  int asked = 0;
  retry.OnBadPassword = [&](TObject*, int32_t, std::string& NewPassword) {
    ++asked;
    NewPassword = kPassword;
  };
  EXPECT_EQ(Extract("C:\\t.zip", "wrong", &retry), 3);
  EXPECT_EQ(asked, 1);  // the password is kept for the next entries
  ExpectExtracted();
}

// 7-Zip reads an AES entry's password as UTF-8 (what WinZip does); it refuses to write a zip
// archive under a password that is not ASCII, so that direction is ours alone.
TEST_F(AesArchiveTest, NonAsciiPasswordsAreUtf8) {
  const std::string password = "p\xC3\xA4ssw\xC3\xB6rd \xE2\x82\xAC";  // "pässwörd €" in UTF-8
  Write("C:\\t.zip", zcAes256, 2, 6, password);
  Expect7zipGives("C/t.zip", password);
  EXPECT_EQ(Extract("C:\\t.zip", password), 3);
  ExpectExtracted();
  // The same letters in Latin-1 are other bytes, so another password.
  EXPECT_EQ(Extract("C:\\t.zip", "p\xE4ssw\xF6rd \x80"), 0);
}

// Patches byte `at` of the first entry's data in C/t.zip.
void FlipDataByte(testing::WriterTest& t, const std::string& hostZip, const std::string& name, size_t at) {
  ZipFixture z;
  ASSERT_TRUE(z.Open(hostZip)) << z.Error;
  const auto* e = z.Find(name);
  ASSERT_NE(e, nullptr);
  std::string bytes = testing::ReadWholeHostFile(hostZip);
  bytes[e->DataOffset + at] = static_cast<char>(bytes[e->DataOffset + at] ^ 0x01);
  std::FILE* f = std::fopen(hostZip.c_str(), "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  (void)t;
}

TEST_F(AesArchiveTest, AlteredDataFailsItsCodeAndLeavesNoFile) {
  for (int level : {0, 6}) {
    SCOPED_TRACE(level);
    std::filesystem::remove(HostPath("C/t.zip"));
    Write("C:\\t.zip", zcAes256, 2, level);
    // Past the 16-byte salt and the verifier, well inside the data.
    FlipDataByte(*this, HostPath("C/t.zip"), "b.bin", 16 + 2 + 1000);
    TZipReader r;
    std::vector<int32_t> bad;
    r.OnBadCRC = [&](TObject*, int32_t, int32_t, int32_t i) { bad.push_back(i); };
    bool askedPassword = false;
    r.OnBadPassword = [&](TObject*, int32_t, std::string&) { askedPassword = true; };
    EXPECT_EQ(Extract("C:\\t.zip", kPassword, &r), 2);
    ASSERT_EQ(bad.size(), 1u);
    EXPECT_EQ(r.FullName(bad[0]), "b.bin");
    EXPECT_FALSE(askedPassword);  // the password was right
    EXPECT_FALSE(HostExists("C/out/b.bin"));
    EXPECT_EQ(ReadHostFile("C/out/a.txt"), ReadHostFile("C/src/a.txt"));
    TZipReader t;
    t.SetZipName("C:\\t.zip");
    t.Password = kPassword;
    t.ReadZip();
    for (int32_t i = 0; i < t.Count(); ++i) {
      EXPECT_EQ(t.FileIsOK(i), t.FullName(i) != "b.bin") << t.FullName(i);
      if (t.FullName(i) == "b.bin") {
        EXPECT_EQ(t.FailureReason(), kReasonTampered);
      }
    }
  }
}

TEST_F(AesArchiveTest, AFlippedCodeByteFailsTooEvenForAnEmptyEntry) {
  Write("C:\\t.zip", zcAes128, 2, 6);
  // empty.txt's data is salt (8), verifier (2) and code (10): the last byte is the code's.
  FlipDataByte(*this, HostPath("C/t.zip"), "empty.txt", 8 + 2 + 9);
  TZipReader r;
  r.SetZipName("C:\\t.zip");
  r.Password = kPassword;
  r.ReadZip();
  for (int32_t i = 0; i < r.Count(); ++i) EXPECT_EQ(r.FileIsOK(i), r.FullName(i) != "empty.txt") << r.FullName(i);
}

// AE-1 keeps the plain data's CRC beside the authentication code, which covers only the
// encrypted bytes: a CRC changed in the headers passes the code and must fail the CRC check.
TEST_F(AesArchiveTest, AnAe1EntryWhoseHeaderCrcWasChangedFailsItsCheck) {
  Write("C:\\t.zip", zcAes256, zipfmt::aes::kVersionAE1, 6);
  const std::string host = HostPath("C/t.zip");
  {
    TZipReader control;
    control.SetZipName("C:\\t.zip");
    control.Password = kPassword;
    control.ReadZip();
    for (int32_t i = 0; i < control.Count(); ++i) EXPECT_TRUE(control.FileIsOK(i)) << control.FullName(i);
  }
  ZipFixture z;
  ASSERT_TRUE(z.Open(host)) << z.Error;
  const auto* e = z.Find("a.txt");
  ASSERT_NE(e, nullptr);
  ASSERT_NE(e->Crc32, 0u);  // AE-1: the CRC is kept
  std::string bytes = testing::ReadWholeHostFile(host);
  char crc[4];
  std::memcpy(crc, &e->Crc32, 4);  // little-endian on every machine this runs on
  int patched = 0;
  for (size_t at = 0; at + 4 <= bytes.size(); ++at) {
    bool inData = false;
    for (const auto& d : z.Entries()) inData |= at + 4 > d.DataOffset && at < d.DataOffset + d.CompressedSize;
    if (inData || std::memcmp(bytes.data() + at, crc, 4) != 0) continue;
    bytes[at] = static_cast<char>(bytes[at] ^ 0x10);
    ++patched;
  }
  ASSERT_GE(patched, 2);  // the local and the central header
  std::FILE* f = std::fopen(host.c_str(), "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);

  TZipReader r;
  r.SetZipName("C:\\t.zip");
  r.Password = kPassword;
  r.ReadZip();
  for (int32_t i = 0; i < r.Count(); ++i) EXPECT_EQ(r.FileIsOK(i), r.FullName(i) != "a.txt") << r.FullName(i);
  TZipReader x;
  std::vector<std::string> bad;
  x.OnBadCRC = [&](TObject*, int32_t, int32_t, int32_t i) { bad.push_back(x.FullName(i)); };
  EXPECT_EQ(Extract("C:\\t.zip", kPassword, &x), 2);
  EXPECT_EQ(bad, std::vector<std::string>{"a.txt"});
  EXPECT_FALSE(HostExists("C/out/a.txt"));
}

TEST_F(AesArchiveTest, ATruncatedSaltIsDamageNotACrash) {
  Write("C:\\t.zip", zcAes256, 2, 6);
  ZipFixture z;
  ASSERT_TRUE(z.Open(HostPath("C/t.zip")));
  const auto* e = z.Find("empty.txt");
  ASSERT_NE(e, nullptr);
  std::string bytes = ReadHostFile("C/t.zip");
  // Both headers of empty.txt claim 12 bytes: less than its 16-byte salt, verifier and code.
  auto patch = [&](size_t at) {
    bytes[at] = 12;
    bytes[at + 1] = bytes[at + 2] = bytes[at + 3] = 0;
  };
  patch(e->LocalHeaderOffset + zipfmt::local::kCompressedSize);
  size_t central = bytes.find(std::string("PK\x01\x02", 4));
  while (central != std::string::npos && bytes.compare(central + 46, 9, "empty.txt") != 0)
    central = bytes.find(std::string("PK\x01\x02", 4), central + 1);
  ASSERT_NE(central, std::string::npos);
  patch(central + zipfmt::central::kCompressedSize);
  WriteHostFile("C/t.zip", bytes);
  TZipReader r;
  bool bad = false;
  r.OnBadCRC = [&](TObject*, int32_t, int32_t, int32_t) { bad = true; };
  EXPECT_EQ(Extract("C:\\t.zip", kPassword, &r), 2);
  EXPECT_TRUE(bad);
  EXPECT_EQ(r.FailureReason(), kReasonTampered);

  // An archive that ends inside the first entry's salt ends the run with the engine's error.
  Write("C:\\u.zip", zcAes256, 2, 6);
  ZipFixture u;
  ASSERT_TRUE(u.Open(HostPath("C/u.zip")));
  WriteHostFile("C/u.zip", ReadHostFile("C/u.zip").substr(0, u.Entries()[0].DataOffset + 5));
  TZipReader c;
  c.IncompleteZipMode = izAssumeBad;
  EXPECT_THROW(Extract("C:\\u.zip", kPassword, &c), Exception);
}

// Updating an AES archive, with no password or another cipher, leaves every kept entry's
// bytes (local header, extra fields, data) exactly as they were.
TEST_F(AesArchiveTest, AnUpdateKeepsEncryptedEntriesAsTheyWere) {
  Write("C:\\t.zip", zcAes192, 1, 6);
  ZipFixture before;
  ASSERT_TRUE(before.Open(HostPath("C/t.zip")));
  const std::string old = ReadHostFile("C/t.zip");
  auto record = [](const std::string& bytes, const testing::TFixtureEntry& e) {
    return bytes.substr(e.LocalHeaderOffset, e.DataOffset + e.CompressedSize - e.LocalHeaderOffset);
  };
  MakeFile("C/src/new.txt", TextBytes(500));
  TZipWriter w;
  w.SetZipName("C:\\t.zip");
  w.SetRootDir("C:\\src\\");
  w.SetRelativePaths(true);
  w.FilesList() = {"C:\\src\\new.txt"};
  ASSERT_EQ(w.Zip(), 1);
  ZipFixture after;
  ASSERT_TRUE(after.Open(HostPath("C/t.zip")));
  const std::string now = ReadHostFile("C/t.zip");
  for (const auto& e : before.Entries()) {
    const auto* k = after.Find(e.Name);
    ASSERT_NE(k, nullptr) << e.Name;
    EXPECT_EQ(record(now, *k), record(old, e)) << e.Name;
  }
  // The central AES fields are kept too: 7-Zip reads every kept entry, and the new one.
  std::string out = CaptureCommand("7zz t -p" + ShellQuote(kPassword) + " " + Q("C/t.zip") + " 2>&1");
  EXPECT_NE(out.find("Everything is Ok"), std::string::npos) << out;
  EXPECT_EQ(Extract("C:\\t.zip", kPassword), 4);
  ExpectExtracted();
}

TEST_F(AesArchiveTest, TheTraditionalCipherStaysOnRequest) {
  Write("C:\\t.zip", zcTraditional, 2, 6);
  ExpectPeersAccept("C/t.zip", kPassword);
  ZipFixture z;
  ASSERT_TRUE(z.Open(HostPath("C/t.zip")));
  for (auto& e : z.Entries()) EXPECT_EQ(e.Method == zipfmt::kMethodAes, false) << e.Name;
}

}  // namespace
}  // namespace kolvane
