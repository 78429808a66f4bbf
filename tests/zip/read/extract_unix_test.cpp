// Extraction of what an archive made on Unix carries: permission bits, UTC times (folders
// after their contents, read-only files keeping theirs), symbolic links, and the safety
// rule that nothing is written through a link below the chosen folder. Also the reason
// every failed entry is given.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "platform/files.h"
#include "support/sandbox.h"
#include "zip/read/reader_support.h"
#include "zip/zip_errors.h"
#include "zip/read/zip_reader.h"

namespace kolvane {
namespace {

namespace fs = std::filesystem;
using testing::BuildZip;
using testing::RunCommand;
using testing::ShellQuote;
using testing::TBuildEntry;

constexpr int64_t kPrivateTime = 981173106;  // 2001-02-03 04:05:06 UTC
constexpr int64_t kFolderTime = 1262304000;  // 2010-01-01 00:00:00 UTC
constexpr int64_t kOldTime = 170812800;      // 1975-06-01: before the DOS epoch

class UnixExtractTest : public testing::Sandbox {
 protected:
  struct stat Lstat(const std::string& relative) {
    struct stat st {};
    EXPECT_EQ(::lstat(HostPath(relative).c_str(), &st), 0) << relative;
    return st;
  }
  std::string ReadLink(const std::string& relative) {
    char buf[4096];
    ssize_t n = ::readlink(HostPath(relative).c_str(), buf, sizeof buf);
    return n < 0 ? std::string("<not a link>") : std::string(buf, static_cast<size_t>(n));
  }
  // Extracts C:\<archive> into C:\out with every entry; the count.
  int32_t Unzip(const std::string& archive, TUZOverwriteMode mode = Never) {
    TZipReader zip;
    zip.SetZipName("C:\\" + archive);
    zip.SetDestDir("C:\\out");
    zip.RecreateDirs = true;
    zip.DoAll = true;
    zip.OverwriteMode = mode;
    zip.OnBadCRC = [&](TObject*, int32_t, int32_t, int32_t i) { failures_[zip.FullName(i)] = zip.FailureReason(); };
    return zip.UnZip();
  }
  std::map<std::string, std::string> failures_;
};

// The tree every peer archives: modes 0600, 0755 and 0444, a time before 1980, a folder
// with its own time, an empty folder, and links to a file, to a folder, to nothing.
void MakePeerTree(const std::string& root, bool links) {
  fs::create_directories(root + "/sub");
  fs::create_directories(root + "/emptydir");
  auto write = [&](const std::string& name, const std::string& text, fs::perms perms) {
    std::FILE* f = std::fopen((root + "/" + name).c_str(), "wb");
    std::fputs(text.c_str(), f);
    std::fclose(f);
    fs::permissions(root + "/" + name, perms);
  };
  write("private.txt", "secret\n", fs::perms::owner_read | fs::perms::owner_write);
  write("script.sh", "#!/bin/sh\necho hi\n", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                                  fs::perms::others_read | fs::perms::others_exec);
  write("ro.txt", "read only\n", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  write("old.txt", "from 1975\n", fs::perms::owner_read | fs::perms::owner_write);
  write("sub/inner.txt", "inner\n", fs::perms::owner_read | fs::perms::owner_write);
  fs::permissions(root + "/emptydir", fs::perms::owner_all);
  if (links) {
    fs::create_symlink("private.txt", root + "/link-file");
    fs::create_symlink("sub", root + "/link-dir");
    fs::create_symlink("nowhere/x", root + "/link-dangling");
    fs::create_symlink("../../outside", root + "/link-climbing");
    fs::create_symlink("/etc/hostname", root + "/link-absolute");
  }
  auto touch = [&](const std::string& name, int64_t t) {
    ASSERT_EQ(RunCommand("touch -h -d @" + std::to_string(t) + " " + ShellQuote(root + "/" + name)), 0);
  };
  touch("private.txt", kPrivateTime);
  touch("ro.txt", kPrivateTime);
  touch("old.txt", kOldTime);
  touch("sub/inner.txt", kPrivateTime);
  touch("sub", kFolderTime);
}

struct TPeerRow {
  const char* Tool;
  const char* Command;  // run in the tree; %s is the archive
  bool Links;           // the tool stores links as links
  bool ExactTimes;      // it writes a UTC time field (0x5455 or NTFS)
};

class PeerUnixArchiveTest : public UnixExtractTest, public ::testing::WithParamInterface<TPeerRow> {};

TEST_P(PeerUnixArchiveTest, ExtractsModesTimesFoldersAndLinks) {
  const TPeerRow& row = GetParam();
  const std::string tree = HostPath("C/tree");
  MakePeerTree(tree, row.Links);
  std::string command = row.Command;
  command.replace(command.find("%s"), 2, ShellQuote(HostPath("C/peer.zip")));
  ASSERT_EQ(RunCommand("cd " + ShellQuote(tree) + " && " + command), 0) << command;
  ASSERT_GT(Unzip("peer.zip"), 0);
  EXPECT_TRUE(failures_.empty()) << failures_.begin()->first << ": " << failures_.begin()->second;

  EXPECT_EQ(Lstat("C/out/private.txt").st_mode & 07777, 0600u);
  EXPECT_EQ(Lstat("C/out/script.sh").st_mode & 07777, 0755u);
  EXPECT_EQ(Lstat("C/out/ro.txt").st_mode & 07777, 0444u);
  EXPECT_EQ(Lstat("C/out/emptydir").st_mode & 07777, 0700u);
  EXPECT_TRUE(S_ISDIR(Lstat("C/out/emptydir").st_mode));
  EXPECT_EQ(ReadHostFile("C/out/sub/inner.txt"), "inner\n");
  if (row.ExactTimes) {
    EXPECT_EQ(Lstat("C/out/private.txt").st_mtime, kPrivateTime);
    EXPECT_EQ(Lstat("C/out/ro.txt").st_mtime, kPrivateTime);  // read-only, and its time kept
    EXPECT_EQ(Lstat("C/out/old.txt").st_mtime, kOldTime);
    EXPECT_EQ(Lstat("C/out/sub").st_mtime, kFolderTime);  // set after inner.txt was written
  } else {
    EXPECT_LE(std::llabs(Lstat("C/out/private.txt").st_mtime - kPrivateTime), 2);
    EXPECT_LE(std::llabs(Lstat("C/out/ro.txt").st_mtime - kPrivateTime), 2);
  }
  if (row.Links) {
    EXPECT_EQ(ReadLink("C/out/link-file"), "private.txt");
    EXPECT_EQ(ReadLink("C/out/link-dir"), "sub");
    EXPECT_EQ(ReadLink("C/out/link-dangling"), "nowhere/x");
    EXPECT_EQ(ReadLink("C/out/link-climbing"), "../../outside");
    EXPECT_EQ(ReadLink("C/out/link-absolute"), "/etc/hostname");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Peers, PeerUnixArchiveTest,
    ::testing::Values(TPeerRow{"InfoZip", "zip -q -r -y %s .", true, true},
                      TPeerRow{"SevenZip", "7zz a -tzip -snl %s . >/dev/null", true, true},
                      TPeerRow{"Bsdtar", "bsdtar -cf %s --format zip .", true, true},
                      // Python keeps modes but writes DOS times only, and follows links.
                      TPeerRow{"Python",
                               "python3 -c \"import zipfile,os,sys\nwith zipfile.ZipFile(sys.argv[1],'w',strict_timestamps=False) as z:\n"
                               "  for d,ds,fs in os.walk('.'):\n"
                               "    for n in ds+fs: z.write(os.path.join(d,n))\" %s",
                               false, false}),
    [](const ::testing::TestParamInfo<TPeerRow>& info) { return std::string(info.param.Tool); });

// --- nothing is written through a link below the chosen folder ---

class LinkSafetyTest : public UnixExtractTest {
 protected:
  void SetUp() override {
    UnixExtractTest::SetUp();
    fs::create_directories(HostPath("C/out"));
    fs::create_directories(HostPath("C/outside"));
  }
};

// Regression: an existing dangling link f -> ../outside/created.txt got the file created
// outside the folder.
TEST_F(LinkSafetyTest, ADanglingLinkWhereAFileGoesIsReplaced) {
  fs::create_symlink("../outside/created.txt", HostPath("C/out/f"));
  WriteHostFile("C/a.zip", BuildZip({{"f", "from the archive"}}));
  EXPECT_EQ(Unzip("a.zip", Always), 1);
  EXPECT_FALSE(fs::exists(HostPath("C/outside/created.txt")));
  EXPECT_FALSE(fs::is_symlink(HostPath("C/out/f")));
  EXPECT_EQ(ReadHostFile("C/out/f"), "from the archive");
}

// Regression: f -> ../outside/victim.txt with -o overwrote the victim.
TEST_F(LinkSafetyTest, ALinkToAFileOutsideIsReplacedNotWrittenThrough) {
  WriteHostFile("C/outside/victim.txt", "precious");
  fs::create_symlink("../outside/victim.txt", HostPath("C/out/f"));
  WriteHostFile("C/a.zip", BuildZip({{"f", "from the archive"}}));
  EXPECT_EQ(Unzip("a.zip", Always), 1);
  EXPECT_EQ(ReadHostFile("C/outside/victim.txt"), "precious");
  EXPECT_FALSE(fs::is_symlink(HostPath("C/out/f")));
  EXPECT_EQ(ReadHostFile("C/out/f"), "from the archive");
  // Without overwriting, the link is something there and stays.
  fs::remove(HostPath("C/out/f"));
  fs::create_symlink("../outside/victim.txt", HostPath("C/out/f"));
  EXPECT_EQ(Unzip("a.zip", Never), 0);
  EXPECT_EQ(ReadHostFile("C/outside/victim.txt"), "precious");
}

// Regression: link -> ../outside with an entry link/new.txt (or LINK/new.txt through the
// case-insensitive lookup) wrote outside.
TEST_F(LinkSafetyTest, ALinkWhereAFolderGoesFailsThatEntry) {
  fs::create_symlink("../outside", HostPath("C/out/link"));
  for (const char* name : {"link/new.txt", "link/deeper/new.txt"}) {
    SCOPED_TRACE(name);
    failures_.clear();
    WriteHostFile("C/a.zip", BuildZip({{name, "must stay inside"}, {"fine.txt", "fine"}}));
    EXPECT_EQ(Unzip("a.zip", Always), 1);
    EXPECT_TRUE(fs::is_empty(HostPath("C/outside")));
    std::string stored = name;
    for (char& c : stored)
      if (c == '/') c = '\\';
    ASSERT_EQ(failures_.count(stored), 1u);
    // The folder as the entry spells it.
    EXPECT_EQ(failures_[stored], "a link stands where a folder goes: " + stored.substr(0, 4));
    EXPECT_EQ(ReadHostFile("C/out/fine.txt"), "fine");
  }
}

// A folder alike but for case is another folder where names tell case apart: it is made
// beside the link and the entry lands in it, never through the link.
TEST_F(LinkSafetyTest, AFolderAlikeButForCaseIsMadeBesideTheLink) {
  fs::create_symlink("../outside", HostPath("C/out/link"));
  WriteHostFile("C/a.zip", BuildZip({{"LINK/new.txt", "stays inside"}, {"fine.txt", "fine"}}));
  EXPECT_EQ(Unzip("a.zip", Always), 2);
  EXPECT_TRUE(fs::is_empty(HostPath("C/outside")));
  EXPECT_EQ(ReadHostFile("C/out/LINK/new.txt"), "stays inside");
  EXPECT_EQ(ReadLink("C/out/link"), "../outside");
}

// The archive itself makes the link, then tries to write through it.
TEST_F(LinkSafetyTest, ALinkTheArchiveMadeIsNotWrittenThroughEither) {
  TBuildEntry link{"link", "../outside"};
  link.ExternalAttr = 0120777u << 16;
  std::string zip = BuildZip({link, {"link/new.txt", "must stay inside"}});
  // Made on Unix: the version-made-by high byte of the central header is 3.
  for (size_t p = zip.find("PK\x01\x02"); p != std::string::npos; p = zip.find("PK\x01\x02", p + 4)) zip[p + 5] = 3;
  WriteHostFile("C/a.zip", zip);
  EXPECT_EQ(Unzip("a.zip", Always), 1);
  EXPECT_EQ(ReadLink("C/out/link"), "../outside");
  EXPECT_TRUE(fs::is_empty(HostPath("C/outside")));
  EXPECT_EQ(failures_["link\\new.txt"], "a link stands where a folder goes: link");
}

// A restore to the listed places (no chosen folder) follows the user's own links among the
// parent folders, and replaces a link at the file's own name.
TEST_F(LinkSafetyTest, ListedPlacesFollowParentLinksAndReplaceTheNameLink) {
  fs::create_directories(HostPath("C/real"));
  fs::create_symlink("real", HostPath("C/home"));
  WriteHostFile("C/outside/victim.txt", "precious");
  fs::create_symlink("../outside/victim.txt", HostPath("C/real/f.txt"));
  WriteHostFile("C/a.zip", BuildZip({{"C:/home/f.txt", "restored"}}));
  TZipReader zip;
  zip.SetZipName("C:\\a.zip");
  zip.RecreateDirs = true;
  zip.DoAll = true;
  zip.OverwriteMode = Always;
  EXPECT_EQ(zip.UnZip(), 1);
  EXPECT_EQ(ReadHostFile("C/real/f.txt"), "restored");
  EXPECT_FALSE(fs::is_symlink(HostPath("C/real/f.txt")));
  EXPECT_EQ(ReadHostFile("C/outside/victim.txt"), "precious");
}

// --- every failure has its reason ---

struct TReasonRow {
  const char* Label;
  uint16_t Method;
  bool Damage;   // the stored CRC lies (stored) or the data is not deflate (method 8)
  const char* Reason;
};

class ReasonTest : public UnixExtractTest, public ::testing::WithParamInterface<TReasonRow> {};

TEST_P(ReasonTest, TheFailedEntryNamesItsReason) {
  const TReasonRow& row = GetParam();
  TBuildEntry e{"entry.bin", std::string(64, '\xFF')};
  e.Method = row.Method;
  if (row.Damage && row.Method == 0) e.CrcOverride = 0x12345678;
  WriteHostFile("C/a.zip", BuildZip({e}));
  WriteHostFile("C/out/entry.bin", "the old file");
  const bool unsupported = row.Method != 0 && row.Method != 8;
  EXPECT_EQ(Unzip("a.zip", Always), 0);
  EXPECT_EQ(failures_["entry.bin"], row.Reason);
  // A method the engine lacks never touches the file already there.
  if (unsupported) {
    EXPECT_EQ(ReadHostFile("C/out/entry.bin"), "the old file");
  }
  TZipReader zip;
  zip.SetZipName("C:\\a.zip");
  zip.ReadZip();
  EXPECT_FALSE(zip.FileIsOK(0));
  EXPECT_EQ(zip.FailureReason(), row.Reason);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ReasonTest,
    ::testing::Values(TReasonRow{"Ppmd", 98, false, "unsupported compression method 98 (PPMd)"},
                      TReasonRow{"Tokenized", 7, false, "unsupported compression method 7 (Tokenized)"},
                      TReasonRow{"NoName", 77, false, "unsupported compression method 77"},
                      TReasonRow{"AesWithoutItsField", 99, false, "unsupported AES encryption"},
                      TReasonRow{"BadCrc", 0, true, "bad CRC"},
                      TReasonRow{"NotDeflate", 8, true, "damaged data (invalid block type)"}),
    [](const ::testing::TestParamInfo<TReasonRow>& info) { return std::string(info.param.Label); });

TEST_F(UnixExtractTest, AWrongPasswordSaysSo) {
  WriteHostFile("C/src/secret.txt", "secret text\n");
  ASSERT_EQ(RunCommand("cd " + ShellQuote(HostPath("C/src")) + " && zip -q -P right " +
                       ShellQuote(HostPath("C/p.zip")) + " secret.txt"),
            0);
  TZipReader zip;
  zip.SetZipName("C:\\p.zip");
  zip.SetDestDir("C:\\out");
  zip.DoAll = true;
  zip.Password = "wrong";
  std::string reason;
  zip.OnSkippingFile = [&](TObject*, TSkipReason r, const std::string&, int32_t) {
    if (r == SkipBadPassword) reason = zip.FailureReason();
  };
  EXPECT_EQ(zip.UnZip(), 0);
  EXPECT_EQ(reason, "wrong password");
}

}  // namespace
}  // namespace kolvane
