// Extraction and testing: interoperation with Info-ZIP and Python archives, the peers'
// archives, target paths (also hostile ones), overwrite modes, passwords, CRC failures,
// memory output, the test cache and cancelling.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "platform/files.h"
#include "platform/paths.h"
#include "support/sandbox.h"
#include "zip/read/reader_support.h"
#include "codec/zip_crypt.h"
#include "zip/zip_errors.h"
#include "format/zip_format.h"
#include "zip/read/zip_reader.h"

namespace kolvane {
namespace {

namespace fs = std::filesystem;
using testing::BuildZip;
using testing::CaptureCommand;
using testing::RunCommand;
using testing::ShellQuote;
using testing::TBuildEntry;
using testing::TScriptedUI;

// Every file below a host folder: relative name -> contents; folders as "name/" -> "".
std::map<std::string, std::string> TreeOf(const std::string& root) {
  // A missing folder gives the same empty map as an empty one, so a caller can compare the tree of
  // a destination that was never made. Without the check the directory iterator would throw. The
  // map sorts its names, which gives the same order whatever order the host lists them in.
  std::map<std::string, std::string> tree;
  if (!fs::exists(root)) return tree;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    std::string rel = fs::relative(e.path(), root).string();
    if (e.is_directory())
      tree[rel + "/"] = "";
    else
      tree[rel] = testing::ReadWholeHostFile(e.path().string());
  }
  return tree;
}

// Puts one name on each line, folders with their slash, in the map's byte order, so capitals come
// before small letters: B.TXT stands before a.txt. Expected strings in the tests have to follow
// that order.
std::string Names(const std::map<std::string, std::string>& tree) {
  std::string s;
  for (const auto& [k, v] : tree) s += k + "\n";
  return s;
}

// Base of the extraction fixtures. The same archive goes by two names here: WriteZip takes the
// path below the sandbox, such as C/t.zip, while Prepare and the reader take the Windows form,
// C:\t.zip.
class ExtractTest : public testing::Sandbox {
 protected:
  void WriteZip(const std::string& relative, const std::string& bytes) { WriteHostFile(relative, bytes); }
  // A reader set up to extract everything of C:\t.zip into C:\out.
  void Prepare(TZipReader& zip, const std::string& archive = "C:\\t.zip") {
    // These are starting values only. A test that needs another destination, overwrite mode or
    // selection sets it after calling Prepare, since a later Prepare would put these back. ReadZip
    // is left to the test, and many go straight to UnZip.
    zip.SetZipName(archive);
    zip.SetDestDir("C:\\out");
    zip.DoAll = true;
    zip.RecreateDirs = true;
    zip.OverwriteMode = Always;
  }
};

// --- interoperation -------------------------------------------------------------------

struct TMakerRow {
  // The label becomes part of the test's name, so it has to be unique in the suite and hold only
  // letters, digits and underscores.
  const char* Label;
  const char* Command;  // run in the source folder; %Z is the archive's host path
  // An empty password means the archive is not encrypted; the reference extraction then leaves out
  // its -P option.
  const char* Password;
};

// Gives every maker the same source tree, so that a difference between two rows comes from the
// maker's command and not from the input.
class InteropTest : public ExtractTest, public ::testing::WithParamInterface<TMakerRow> {
 protected:
  // The tree holds a text with Windows line ends, a path with a space and capitals, an empty file
  // two folders down, an empty folder and a file of about 3 MiB. The archive is made at C/t.zip,
  // beside C/src and not in it, so no maker packs its own output.
  void SetUp() override {
    ExtractTest::SetUp();
    WriteHostFile("C/src/readme.txt", "Read me first.\r\n");
    WriteHostFile("C/src/Docs/Report 2024.TXT", std::string(20000, 'r') + "end");
    WriteHostFile("C/src/Docs/Deep/empty.dat", "");
    fs::create_directories(HostPath("C/src/EmptyDir"));
    std::string big;
    big.reserve(3 << 20);
    // A fixed start and arithmetic that wraps at 32 bits give the same bytes on every run. The top
    // two bits of x are nonzero in about three steps of four, which add a text line that
    // compresses well; the other steps add one byte taken from bits 16 to 23. The last line may
    // carry the file a little past 3 MiB.
    uint32_t x = 1;
    while (big.size() < (3u << 20)) {
      x = x * 1664525 + 1013904223;
      if (x >> 30) big += "line " + std::to_string(x % 1000) + " of the big file\n";
      else big += static_cast<char>(x >> 16);
    }
    WriteHostFile("C/src/big.bin", big);
  }
};

// Info-ZIP's unzip serves as the reference. The maker's archive is unpacked by it into ref and by
// the engine into C/out, and the two trees must agree in names, contents and times. In between,
// each entry is tested in place, which must leave the disk untouched.
TEST_P(InteropTest, ExtractsWhatUnzipExtracts) {
  const TMakerRow& row = GetParam();
  std::string cmd = row.Command;
  // Replaces every %Z, since a command may name the archive more than once, as the
  // InfoZipCommented row does. The loop ends when none is left, so the quoted path itself must not
  // contain %Z.
  for (size_t p; (p = cmd.find("%Z")) != std::string::npos;) cmd.replace(p, 2, ShellQuote(HostPath("C/t.zip")));
  ASSERT_EQ(RunCommand("cd " + ShellQuote(HostPath("C/src")) + " && " + cmd), 0) << cmd;
  std::string pw = row.Password;
  // The -o option overwrites without asking, so unzip cannot stop at a question nobody answers.
  // The folder ref lies beside C, out of the way of the engine's own output.
  ASSERT_EQ(RunCommand("unzip -q -o " + (pw.empty() ? std::string() : "-P " + pw + " ") +
                       ShellQuote(HostPath("C/t.zip")) + " -d " + ShellQuote(HostPath("ref"))),
            0);

  TZipReader zip;
  Prepare(zip);
  zip.Password = pw;
  zip.ReadZip();
  // Testing comes before UnZip, because the next check relies on C/out not being there yet.
  for (int i = 0; i < zip.Count(); ++i) EXPECT_TRUE(zip.FileIsOK(i)) << zip.FullName(i);
  EXPECT_FALSE(HostExists("C/out"));  // testing writes nothing
  // Folder entries count as extracted too, so the result must equal the full number of entries and
  // not just the number of files.
  EXPECT_EQ(zip.UnZip(), zip.Count());

  auto ours = TreeOf(HostPath("C/out"));
  auto theirs = TreeOf(HostPath("ref"));
  // Comparing the names first catches missing and surplus files, which the loop below cannot do
  // alone: it walks only the reference tree, and ours[name] makes an empty string for a name that
  // is absent, which would pass for an empty file.
  EXPECT_EQ(Names(ours), Names(theirs));
  for (const auto& [name, content] : theirs) {
    if (name.back() == '/') continue;
    // A plain truth check prints only the name on failure; an equality check would print both
    // contents, which for big.bin means megabytes.
    EXPECT_TRUE(ours[name] == content) << name;
    // Both come from the same DOS time (two-second steps) or a finer stamp rounded to it.
    auto t1 = fs::last_write_time(HostPath("C/out/" + name));
    auto t2 = fs::last_write_time(HostPath("ref/" + name));
    // The earlier time is taken from the later one, so the difference is not negative. The cast
    // drops fractions of a second: 2.9 seconds counts as 2 and still passes.
    auto diff = std::chrono::duration_cast<std::chrono::seconds>(t1 > t2 ? t1 - t2 : t2 - t1).count();
    EXPECT_LE(diff, 2) << name;
  }
}

// The \n here are real line breaks inside the shell's double quotes, so Python gets a script of
// several lines. It needs them because a for statement cannot follow other statements after a
// semicolon. The archive path arrives as sys.argv[1]. Folders are written as entries of their own,
// which keeps EmptyDir in the archive.
constexpr const char* kPythonStored =
    "python3 -c \"import zipfile,os,sys\nz=zipfile.ZipFile(sys.argv[1],'w',zipfile.ZIP_STORED)\n"
    "for r,ds,fs in os.walk('.'):\n for d in ds: z.write(os.path.join(r,d))\n for f in fs: z.write(os.path.join(r,f))\" %Z";
constexpr const char* kPythonDeflated =
    "python3 -c \"import zipfile,os,sys\nz=zipfile.ZipFile(sys.argv[1],'w',zipfile.ZIP_DEFLATED)\n"
    "for r,ds,fs in os.walk('.'):\n for d in ds: z.write(os.path.join(r,d))\n for f in fs: z.write(os.path.join(r,f))\" %Z";

// The rows vary the compression level, encryption, comments on the archive and its entries, and
// whether zip writes to a named file or to standard output. The streamed rows pack only the listed
// files, so their trees are smaller; that does no harm, as the reference is unpacked from the same
// archive. In the commented row the doubled backslashes leave \n for the shell's printf, which
// turns each into a line end.
INSTANTIATE_TEST_SUITE_P(
    Makers, InteropTest,
    ::testing::Values(TMakerRow{"InfoZip0", "zip -q -r -0 %Z .", ""}, TMakerRow{"InfoZip1", "zip -q -r -1 %Z .", ""},
                      TMakerRow{"InfoZip6", "zip -q -r -6 %Z .", ""}, TMakerRow{"InfoZip9", "zip -q -r -9 %Z .", ""},
                      TMakerRow{"InfoZipPassword", "zip -q -r -6 -P s3cret %Z .", "s3cret"},
                      TMakerRow{"InfoZipCommented",
                                "zip -q -r %Z . && echo comment | zip -q -z %Z && printf 'a\\nb\\nc\\nd\\ne\\nf\\ng\\n' "
                                "| zip -q -c %Z readme.txt big.bin",
                                ""},
                      TMakerRow{"Streamed", "zip -q - readme.txt big.bin Docs/Deep/empty.dat > %Z", ""},
                      TMakerRow{"StreamedPassword", "zip -q -P s3cret - readme.txt big.bin > %Z", "s3cret"},
                      TMakerRow{"PythonStored", kPythonStored, ""}, TMakerRow{"PythonDeflated", kPythonDeflated, ""}),
    [](const ::testing::TestParamInfo<TMakerRow>& info) { return std::string(info.param.Label); });

// --- the peers' archives ----------------------------------------------------------------

std::vector<std::vector<std::string>> ReadTsv(const std::string& path) {
  // Splits each line at its tabs. Empty columns in the middle are kept, but an empty one at the
  // end is lost: "a", tab, "b", tab gives two columns, not three. Callers must check the row's
  // size before they use an index.
  std::vector<std::vector<std::string>> rows;
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    std::vector<std::string> cols;
    std::stringstream ss(line);
    std::string c;
    while (std::getline(ss, c, '\t')) cols.push_back(c);
    rows.push_back(cols);
  }
  return rows;
}

// One expected file of a peer archive. Crc stays text and is matched against eight lower-case hex
// digits, and Sha is matched against what sha256sum prints.
struct TPeerEntry {
  std::string Name, Crc, Sha;
  uint64_t Size;
};

class PeersTest : public ExtractTest {
 protected:
  // Loads both tables, keyed by archive name, before each test. Rows with fewer than six columns
  // are passed over, since column 5 is read from both.
  void SetUp() override {
    ExtractTest::SetUp();
    for (auto& r : ReadTsv(testing::TestDataPath("peers/MANIFEST.tsv")))
      if (r.size() >= 6) notes_[r[0]] = r[5];
    // The fields are filled in the order Name, Crc, Sha, Size, while the table has the size in
    // column 3, before the other two sums. That is why the indices run 1, 4, 5, 3.
    for (auto& r : ReadTsv(testing::TestDataPath("peers/EXPECTED.tsv")))
      if (r.size() >= 6) expected_[r[0]].push_back({r[1], r[4], r[5], std::stoull(r[3])});
  }
  // The password is kept in the archive's note, after "password: " and up to the next semicolon or
  // the end: "password: abc; stored" gives "abc". An archive without a note gets an empty one from
  // the lookup, and so an empty password.
  std::string Password(const std::string& archive) {
    const std::string& n = notes_[archive];
    size_t p = n.find("password: ");
    if (p == std::string::npos) return "";
    // Steps over the ten characters of "password: ". If no semicolon follows, the length passed to
    // substr is huge and is cut at the end of the note.
    p += 10;
    return n.substr(p, n.find(';', p) - p);
  }
  // Extracts the archive (a Windows path) and checks every expected entry's bytes.
  void CheckArchive(const std::string& label, const std::string& winArchive, const std::vector<TPeerEntry>& rows,
                    const std::string& password, const TGetNextDisk& nextDisk = nullptr) {
    // One sandbox serves many archives in turn. Files left by the one before would be hashed as
    // well and spoil the count of files at the end.
    fs::remove_all(HostPath("C/out"));
    TZipReader zip;
    Prepare(zip, winArchive);
    zip.Password = password;
    if (nextDisk) zip.OnGetNextDisk = nextDisk;
    ASSERT_NO_THROW(zip.ReadZip()) << label;
    int files = 0;
    // An entry with an empty FileName is taken for a folder and adds nothing, because the listing
    // below holds files only.
    for (int i = 0; i < zip.Count(); ++i) files += zip.FileName(i).empty() ? 0 : 1;
    ASSERT_NO_THROW(zip.UnZip()) << label;
    // Names are kept byte for byte (no code-page conversion), so a row whose name another
    // tool converted is found by its size and CRC instead.
    std::map<std::string, std::string> sums;  // our name -> sha256
    // The names are passed with zero bytes between them, so spaces and line breaks in them do no
    // harm. With -r, sha256sum is not started when there are no files; it would otherwise read
    // standard input and report a sum for that. If C/out was never made, cd fails and the listing
    // stays empty.
    std::string listing = CaptureCommand("cd " + ShellQuote(HostPath("C/out")) + " && find . -type f -print0 | xargs -0 -r sha256sum");
    std::stringstream ss(listing);
    // Each line has 64 hex digits, two characters between, then "./" and the name. The name
    // therefore starts at 64 + 2 + 2 = 68.
    std::string line;
    while (std::getline(ss, line)) sums[line.substr(68)] = line.substr(0, 64);
    std::map<std::string, int> byCrc;
    for (int i = 0; i < zip.Count(); ++i) {
      char key[64];
      // Builds the same text as the table's columns give below, the CRC padded to eight digits and
      // the size in decimal, for example 0000abcd/12. Of two entries with equal CRC and size the
      // later one keeps the key.
      std::snprintf(key, sizeof key, "%08x/%u", zip.Entry(i).CRC32, static_cast<uint32_t>(zip.UnCompressedSize(i)));
      byCrc[key] = i;
    }
    for (const TPeerEntry& e : rows) {
      // Folder rows have no bytes to compare.
      if (!e.Name.empty() && e.Name.back() == '/') continue;
      std::string ours = e.Name;
      if (!sums.count(ours)) {
        auto it = byCrc.find(e.Crc + "/" + std::to_string(e.Size));
        // Stops here if the entry is found neither by name nor by CRC and size, since the next
        // line reads through the iterator.
        ASSERT_NE(it, byCrc.end()) << label << ": " << e.Name;
        // FullName uses backslashes, while the names from find have slashes, so they are turned
        // before the lookup.
        ours = zip.FullName(it->second);
        for (char& c : ours)
          if (c == '\\') c = '/';
      }
      // A file that was not written has no sum; the lookup then gives an empty string, which
      // cannot equal the expected one.
      EXPECT_EQ(sums[ours], e.Sha) << label << ": " << e.Name;
    }
    // The rows above are checked one by one, so only this count shows a file that was extracted
    // without being expected, or two entries that ended in one file.
    EXPECT_EQ(static_cast<int>(sums.size()), files) << label;
  }
  std::map<std::string, std::string> notes_;
  std::map<std::string, std::vector<TPeerEntry>> expected_;
};

// Archives whose entries, by the engine's rules, are not reached as other tools reach them.
const std::set<std::string> kReadDifferently = {
    "lz-zip-in-archive-comment.zip",   // a whole end record inside the comment wins the search
    "lz-multidisk.zip",                // claims to be disk 2 of a set whose disk 1 is not there
    "sc-Zip.deflate.split.001",        // a raw cut of one archive, not a zip of its own
};

// Goes through the archives named in the table of expected files, leaves out those whose note
// calls them damaged or truncated, and compares the rest by hash. A key with ".z01+" in it stands
// for a split set, which needs all its disks in one folder and a handler that names them.
TEST_F(PeersTest, UndamagedArchivesExtractToTheExpectedBytes) {
  int checked = 0;
  for (const auto& [archive, rows] : expected_) {
    if (kReadDifferently.count(archive)) continue;
    const std::string& n = notes_[archive];
    if (n.find("damaged") != std::string::npos || n.find("truncated") != std::string::npos) continue;
    size_t joined = archive.find(".z01+");
    if (joined != std::string::npos) {
      // A split set: the disks are NAME.z01, NAME.z02, ... and the last is NAME.zip.
      std::string stem = archive.substr(0, joined);
      fs::create_directories(HostPath("C/set"));
      // Copies each file whose name starts with the stem and a dot. The dot matters: with the stem
      // "set" it takes set.z01 and set.zip but not set2.zip.
      for (const auto& f : fs::directory_iterator(testing::TestDataPath("peers")))
        if (f.path().filename().string().rfind(stem + ".", 0) == 0)
          fs::copy_file(f.path(), HostPath("C/set/" + f.path().filename().string()),
                        fs::copy_options::overwrite_existing);
      // Answers the reader's request for a disk by number. In a set of z01, z02 and zip, disk 2
      // gives set.z02; disk 3 would be set.z03, which does not exist, so the name falls back to
      // set.zip, the last disk. The stem is captured by value, the rest by reference.
      TGetNextDisk next = [&, stem](TObject*, int32_t NextDisk, std::string& FName) {
        char ext[8];
        std::snprintf(ext, sizeof ext, ".z%02d", NextDisk);
        FName = "C:\\set\\" + stem + ext;
        if (!platform::FileExists(FName)) FName = "C:\\set\\" + stem + ".zip";
      };
      CheckArchive(archive, "C:\\set\\" + stem + ".zip", rows, "", next);
      ++checked;
      continue;
    }
    // An archive that is listed but not present is passed over without a failure. The minimum at
    // the end keeps the test from passing when most of the data is absent.
    if (!fs::exists(testing::TestDataPath("peers/" + archive))) continue;
    fs::copy_file(testing::TestDataPath("peers/" + archive), HostPath("C/in.zip"), fs::copy_options::overwrite_existing);
    CheckArchive(archive, "C:\\in.zip", rows, Password(archive));
    ++checked;
  }
  EXPECT_GE(checked, 60);
}

// Only the engine's Exception is accepted as an answer. An exception of another type leaves the
// test body and fails the test. The results of FileIsOK and UnZip are not looked at, as some of
// these archives are damaged on purpose.
TEST_F(PeersTest, EveryArchiveGivesAnEngineErrorOrAResultNeverACrash) {
  for (const auto& f : fs::directory_iterator(testing::TestDataPath("peers"))) {
    std::string name = f.path().filename().string();
    if (name.ends_with(".tsv") || name.ends_with(".md") || name.ends_with(".TXT")) continue;
    fs::copy_file(f.path(), HostPath("C/in.zip"), fs::copy_options::overwrite_existing);
    // Both ways of treating an incomplete archive are tried on each file, with a new reader and an
    // empty destination each time, so that nothing carries over from the first mode to the second.
    for (TIncompleteZipMode mode : {izAssumeMulti, izAssumeBad}) {
      fs::remove_all(HostPath("C/out"));
      TZipReader zip;
      Prepare(zip, "C:\\in.zip");
      zip.IncompleteZipMode = mode;
      zip.Password = Password(name);
      try {
        zip.ReadZip();
        for (int i = 0; i < zip.Count(); ++i) zip.FileIsOK(i);
        zip.UnZip();
      } catch (const Exception&) {
        // An engine error is a fine answer to a damaged archive.
      }
    }
  }
}

// Each row expects either an error from ReadZip, with its exact text, or a directory that reads
// and a fixed verdict for each entry. A row with neither an error nor entries stands for an
// archive that opens and is empty.
TEST_F(PeersTest, DamagedArchivesGiveTheirErrors) {
  struct TRow {
    const char* Archive;
    const char* Error;  // of ReadZip, or "" when the directory reads
    std::map<std::string, bool> Good;  // FileIsOK by full name
  };
  const std::vector<TRow> rows = {
      {"lz-broken.zip", "",
       {{"storedok", true}, {"deflateok", true}, {"cryptok", true}, {"storedcrcerror", false},
        {"deflatecrcerror", false}, {"deflatezliberror", false}}},
      {"lz-incons-data.zip", "", {{"a", false}}},
      {"dn-invalidDeflate.zip", "", {{"text.txt", false}}},
      {"lz-testfile-truncated.zip", "Incomplete Zip File", {}},
      {"lz-bogus.zip", "Incomplete Zip File", {}},
      // Regression: the end record behind the longest legal comment (65,535 bytes) was not
      // found, and the archive passed for an incomplete one.
      {"rz-max_length_file_comment.zip", "", {{"README.md", true}}},
      {"dn-emptyWith64KBComment.zip", "", {}},
      {"lz-testempty.zip", "", {}},
  };
  for (const TRow& row : rows) {
    fs::copy_file(testing::TestDataPath(std::string("peers/") + row.Archive), HostPath("C/in.zip"),
                  fs::copy_options::overwrite_existing);
    TZipReader zip;
    zip.SetZipName("C:\\in.zip");
    zip.Password = Password(row.Archive);
    if (*row.Error) {
      try {
        zip.ReadZip();
        // Reached only when ReadZip did not throw. ADD_FAILURE notes this and goes on, so the
        // remaining rows are still checked.
        ADD_FAILURE() << row.Archive;
      } catch (const Exception& e) {
        EXPECT_EQ(e.Message, row.Error) << row.Archive;
      }
      continue;
    }
    zip.ReadZip();
    // With the counts equal and each name looked up below, a missing entry is noticed as well as a
    // surplus one. This needs full names that are unique within the archive, since the map holds
    // one verdict for each.
    EXPECT_EQ(zip.Count(), static_cast<int>(row.Good.size())) << row.Archive;
    for (int i = 0; i < zip.Count(); ++i) {
      auto it = row.Good.find(zip.FullName(i));
      ASSERT_NE(it, row.Good.end()) << zip.FullName(i);
      EXPECT_EQ(zip.FileIsOK(i), it->second) << row.Archive << ": " << zip.FullName(i);
    }
  }
}

// --- target paths -----------------------------------------------------------------------

struct TPathRow {
  const char* Stored;
  const char* Lands;  // host path below the sandbox, "" when nothing is written
};

class UnsafeNameTest : public ExtractTest, public ::testing::WithParamInterface<TPathRow> {};

// Takes a picture of the whole sandbox before extracting and accepts new names only below
// C/deep/dest. The destination lies two folders down, so that a name climbing one or two levels
// would still land inside the sandbox, where the comparison sees it.
TEST_P(UnsafeNameTest, NothingIsWrittenOutsideTheDestination) {
  const TPathRow& row = GetParam();
  WriteZip("C/t.zip", BuildZip({{row.Stored, "payload"}}));
  fs::create_directories(HostPath("C/deep/dest"));
  // Must come after the archive and the destination have been made, or these would themselves
  // count as written outside it.
  auto before = TreeOf(Root);
  TZipReader zip;
  Prepare(zip);
  zip.SetDestDir("C:\\deep\\dest");
  zip.ReadZip();
  zip.UnZip();
  auto tree = TreeOf(HostPath("C"));
  std::set<std::string> written;
  // Only files are collected here. A row that expects nothing may therefore still leave folders,
  // as long as they are inside the destination.
  for (const auto& [name, content] : tree)
    if (name.back() != '/' && name != "t.zip") written.insert(name);
  for (const auto& [name, content] : TreeOf(Root))
    EXPECT_TRUE(before.count(name) || name.rfind("C/deep/dest/", 0) == 0) << row.Stored << " made " << name;
  // Lands is relative to the sandbox's C folder, so the prefix is put back for reading. This check
  // also covers a payload that went beyond the sandbox root, which the tree cannot show: the
  // expected file would then be missing.
  if (*row.Lands) {
    EXPECT_EQ(written, std::set<std::string>{row.Lands}) << row.Stored;
    EXPECT_EQ(ReadHostFile(std::string("C/") + row.Lands), "payload");
  } else {
    EXPECT_TRUE(written.empty()) << row.Stored;
  }
}

// Parts that are ".." are dropped, not resolved: a/../../b.txt lands in a/b.txt, with the a kept.
// A drive or a leading slash goes as well, so C:/x becomes x below the destination. Names that end
// in "." or ".." give no file.
INSTANTIATE_TEST_SUITE_P(Names, UnsafeNameTest,
                         ::testing::Values(TPathRow{"../evil.txt", "deep/dest/evil.txt"},
                                           TPathRow{"a/../../b.txt", "deep/dest/a/b.txt"},
                                           TPathRow{"../../../../../../tmp/kolvane-evil.txt", "deep/dest/tmp/kolvane-evil.txt"},
                                           TPathRow{"/etc/x", "deep/dest/etc/x"}, TPathRow{"C:/x", "deep/dest/x"},
                                           TPathRow{"C:../up.txt", "deep/dest/up.txt"},
                                           TPathRow{"./ok.txt", "deep/dest/ok.txt"}, TPathRow{"sub/..", ""},
                                           TPathRow{"..", ""}, TPathRow{"sub/.", ""}),
                         [](const ::testing::TestParamInfo<TPathRow>& info) {
                           // Row number and the stored name in letters, so CTest names stay put.
                           std::string s = std::to_string(info.index) + "_";
                           // Turns ../evil.txt of row 0 into 0____evil_txt. The row number keeps
                           // names apart that differ only in punctuation. The cast is needed
                           // because isalnum is undefined for negative values, which a plain char
                           // may have.
                           for (const char* p = info.param.Stored; *p; ++p)
                             s += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return s;
                         });

TEST_F(ExtractTest, StoredDrivePathsFollowDestDirAndRootDir) {
  WriteZip("C/t.zip", BuildZip({{"C:/data/a.doc", "doc"}}));
  struct TRow {
    const char* DestDir;
    const char* RootDir;
    const char* Lands;
  };
  for (const TRow& row : {TRow{"", "", "C/data/a.doc"}, TRow{"C:\\dest", "", "C/dest/data/a.doc"},
                          TRow{"C:\\dest", "C:\\data\\", "C/dest/a.doc"}}) {
    // The three rows share one sandbox, so a file left by an earlier row could pass for the result
    // of a later one.
    fs::remove_all(HostPath("C/data"));
    fs::remove_all(HostPath("C/dest"));
    TZipReader zip;
    Prepare(zip);
    zip.SetDestDir(row.DestDir);
    zip.SetRootDir(row.RootDir);
    EXPECT_EQ(zip.UnZip(), 1);
    EXPECT_EQ(ReadHostFile(row.Lands), "doc") << row.Lands;
  }
}

// --- selection, events, modes ------------------------------------------------------------

TEST_F(ExtractTest, EventsComeInOrderAndFolderEntriesAreCounted) {
  // The expected total of 6 bytes is 0 for the folder, 4 for dir/a.txt and 2 for b.txt. The folder
  // entry counts among the three files and gets a start event but no end event.
  WriteZip("C/t.zip", BuildZip({{"dir/", ""}, {"dir/a.txt", "aaaa"}, {"b.txt", "bb", true}}));
  TZipReader zip;
  Prepare(zip);
  std::vector<std::string> log;
  zip.OnStartUnZipInfo = [&](TObject*, int32_t NumFiles, int64_t TotalBytes, bool&) {
    log.push_back("info " + std::to_string(NumFiles) + " " + std::to_string(TotalBytes));
  };
  zip.OnStartUnZip = [&](TObject*, int32_t FileIndex, const std::string& FName, bool&) {
    log.push_back("start " + std::to_string(FileIndex) + " " + FName);
  };
  zip.OnEndUnZip = [&](TObject*, int32_t FileIndex, const std::string& FName) {
    log.push_back("end " + std::to_string(FileIndex) + " " + FName);
  };
  // Starts at a value that is no percentage, so the check for 100 also shows that the event came
  // at all.
  int lastTotal = -1;
  zip.OnTotalPercentDone = [&](TObject*, int32_t Percent) { lastTotal = Percent; };
  EXPECT_EQ(zip.UnZip(), 3);
  EXPECT_EQ(log, (std::vector<std::string>{"info 3 6", "start 0 C:\\out\\dir\\", "start 1 C:\\out\\dir\\a.txt",
                                           "end 1 C:\\out\\dir\\a.txt", "start 2 C:\\out\\b.txt",
                                           "end 2 C:\\out\\b.txt"}));
  EXPECT_EQ(lastTotal, 100);
  EXPECT_EQ(ReadHostFile("C/out/dir/a.txt"), "aaaa");
}

// The star also matches across a folder separator, and case does not matter, so *.txt takes
// sub/B.TXT. The entry sub/ is not selected, yet the folder appears because the file in it needs
// it.
TEST_F(ExtractTest, PatternsMatchTheWholeStoredPathInAnyCase) {
  WriteZip("C/t.zip", BuildZip({{"a.txt", "1"}, {"sub/B.TXT", "2"}, {"c.doc", "3"}, {"sub/", ""}}));
  TZipReader zip;
  Prepare(zip);
  zip.DoAll = false;
  zip.SetFilesList({"*.txt"});
  int infoCount = -1;
  zip.OnStartUnZipInfo = [&](TObject*, int32_t NumFiles, int64_t, bool&) { infoCount = NumFiles; };
  EXPECT_EQ(zip.UnZip(), 2);
  EXPECT_EQ(infoCount, 2);
  EXPECT_EQ(Names(TreeOf(HostPath("C/out"))), "a.txt\nsub/\nsub/B.TXT\n");
  // Without folders recreated every file goes straight into the destination.
  fs::remove_all(HostPath("C/out"));
  // The same reader runs again with its list kept and only this setting changed. B.TXT now loses
  // its folder, and capitals sort first in the expected names.
  zip.RecreateDirs = false;
  EXPECT_EQ(zip.UnZip(), 2);
  EXPECT_EQ(Names(TreeOf(HostPath("C/out"))), "B.TXT\na.txt\n");
}

TEST_F(ExtractTest, StopNowAndSkipLeaveNothingBehind) {
  WriteZip("C/t.zip", BuildZip({{"a.txt", "1"}, {"b.txt", "2"}}));
  TZipReader zip;
  Prepare(zip);
  // The handler stays set for the second run too, but that run is stopped before any entry starts.
  zip.OnStartUnZip = [](TObject*, int32_t FileIndex, const std::string&, bool& Skip) { Skip = FileIndex == 0; };
  EXPECT_EQ(zip.UnZip(), 2);  // a skipped entry stays counted
  EXPECT_FALSE(HostExists("C/out/a.txt"));
  EXPECT_TRUE(HostExists("C/out/b.txt"));
  zip.OnStartUnZipInfo = [](TObject*, int32_t, int64_t, bool& StopNow) { StopNow = true; };
  // The file from the first run must go, or its presence would hide whether StopNow kept the
  // second run from writing.
  fs::remove_all(HostPath("C/out/b.txt"));
  zip.UnZip();
  EXPECT_FALSE(HostExists("C/out/b.txt"));
}

// Each block starts from an old a.txt and uses a new reader: Always replaces, Never skips and
// reports, and Prompt asks the handler if there is one, otherwise the user interface.
TEST_F(ExtractTest, OverwriteModes) {
  WriteZip("C/t.zip", BuildZip({{"a.txt", "new"}}));
  auto reset = [&] { WriteHostFile("C/out/a.txt", "old"); };
  {
    reset();
    TZipReader zip;
    Prepare(zip);
    EXPECT_EQ(zip.UnZip(), 1);
    EXPECT_EQ(ReadHostFile("C/out/a.txt"), "new");
  }
  {
    reset();
    TZipReader zip;
    Prepare(zip);
    zip.OverwriteMode = Never;
    std::vector<std::string> skipped;
    zip.OnSkippingFile = [&](TObject*, TSkipReason Reason, const std::string& FName, int32_t FileIndex) {
      EXPECT_EQ(Reason, SkipFileExists);
      skipped.push_back(FName + " " + std::to_string(FileIndex));
    };
    EXPECT_EQ(zip.UnZip(), 0);
    // The skip event gives the entry's stored name, unlike the overwrite prompt below, which gives
    // the full target path.
    EXPECT_EQ(skipped, std::vector<std::string>{"a.txt 0"});
    EXPECT_EQ(ReadHostFile("C/out/a.txt"), "old");
  }
  {
    reset();
    TZipReader zip;
    Prepare(zip);
    zip.OverwriteMode = Prompt;
    // Both parameters go in and out. OverWriteIt arrives as false, so a handler that does nothing
    // keeps the old file. Changing FName sends the entry to another path, which leaves a.txt as it
    // was.
    zip.OnPromptForOverwrite = [](TObject*, bool& OverWriteIt, int32_t, std::string& FName) {
      EXPECT_FALSE(OverWriteIt);
      EXPECT_EQ(FName, "C:\\out\\a.txt");
      FName = "C:\\out\\renamed.txt";
      OverWriteIt = true;
    };
    EXPECT_EQ(zip.UnZip(), 1);
    EXPECT_EQ(ReadHostFile("C/out/a.txt"), "old");
    EXPECT_EQ(ReadHostFile("C/out/renamed.txt"), "new");
  }
  for (TEngineAnswer answer : {TEngineAnswer::eaYes, TEngineAnswer::eaNo}) {
    reset();
    TZipReader zip;
    TScriptedUI ui;
    ui.Answers.push_back(answer);
    zip.SetUI(&ui);
    Prepare(zip);
    zip.OverwriteMode = Prompt;
    EXPECT_EQ(zip.UnZip(), answer == TEngineAnswer::eaYes ? 1 : 0);
    // Checked with ASSERT because the lines below index the first box.
    ASSERT_EQ(ui.Boxes.size(), 1u);
    EXPECT_EQ(ui.Boxes[0].Text, "Replace existing file a.txt?");
    EXPECT_EQ(ui.Boxes[0].Caption, "File Exists Alert");
    EXPECT_EQ(ui.Boxes[0].Buttons, TEngineButtons::ebYesNo);
    EXPECT_EQ(ReadHostFile("C/out/a.txt"), answer == TEngineAnswer::eaYes ? "new" : "old");
  }
}

// --- damage found while extracting --------------------------------------------------------

std::string FlipByteOf(std::string zip, const std::string& marker) {
  // Changes one byte in the middle of the marker's first occurrence. For "brown" that is offset 5
  // / 2 = 2, so the o becomes O. The marker must occur in the archive as plain bytes, so the entry
  // holding it has to be stored and not deflated.
  size_t p = zip.find(marker);
  zip[p + marker.size() / 2] ^= 0x20;
  return zip;
}

TEST_F(ExtractTest, BadCrcReportsBothValuesAndDeletesTheFile) {
  std::string good = "The quick brown fox jumps over the lazy dog";
  WriteZip("C/t.zip", FlipByteOf(BuildZip({{"a.txt", good}, {"b.txt", "fine"}}), "brown"));
  TZipReader zip;
  Prepare(zip);
  std::vector<std::string> bad;
  zip.OnBadCRC = [&](TObject*, int32_t CalcCRC, int32_t StoredCRC, int32_t FileIndex) {
    // Makes the same change to the plain text, so the CRC the engine should calculate can be
    // worked out here. The handler's values are signed and are cast, so that the same 32 bits
    // compare as equal.
    std::string spoilt = good;
    spoilt[good.find("brown") + 2] ^= 0x20;
    EXPECT_EQ(static_cast<uint32_t>(CalcCRC), testing::ZlibCrc(spoilt));
    EXPECT_EQ(static_cast<uint32_t>(StoredCRC), testing::ZlibCrc(good));
    bad.push_back(std::to_string(FileIndex));
  };
  EXPECT_EQ(zip.UnZip(), 1);
  EXPECT_EQ(bad, std::vector<std::string>{"0"});
  EXPECT_FALSE(HostExists("C/out/a.txt"));
  EXPECT_TRUE(HostExists("C/out/b.txt"));
}

// Regression: a read-only entry that failed its CRC had its attributes applied first, so the
// deletion was refused; the bad file stayed and the next run could not overwrite it.
TEST_F(ExtractTest, AFailedReadOnlyEntryIsDeletedToo) {
  TBuildEntry ro{"ro.txt", "read only"};
  // The value 0x21 is the read-only bit 0x01 with the archive bit 0x20. The CRC set below is wrong
  // on purpose, so the entry fails once its data has been read.
  ro.ExternalAttr = 0x21;
  ro.CrcOverride = 1234;
  WriteZip("C/t.zip", BuildZip({ro, {"ok.txt", "ok"}}));
  TZipReader zip;
  Prepare(zip);
  int bad = 0;
  zip.OnBadCRC = [&](TObject*, int32_t, int32_t StoredCRC, int32_t) {
    EXPECT_EQ(StoredCRC, 1234);
    ++bad;
  };
  EXPECT_EQ(zip.UnZip(), 1);
  EXPECT_EQ(bad, 1);
  EXPECT_EQ(Names(TreeOf(HostPath("C/out"))), "ok.txt\n");
  // Runs over the same folder again. The count of 2 below shows that the entry got as far as its
  // CRC a second time and was not stopped by a leftover file.
  EXPECT_EQ(zip.UnZip(), 1);  // nothing left in the way
  EXPECT_EQ(bad, 2);
}

TEST_F(ExtractTest, DamagedEntriesFailAndTheRunGoesOn) {
  // The CRC-32 of no data is 0. With a size and a CRC of 0 recorded, an engine that stopped at the
  // recorded size would find the sum in order, so the surplus data itself has to count as damage.
  TBuildEntry longer{"longer.txt", "hello"};  // more data than its recorded size, CRC of nothing
  longer.UncompressedSizeOverride = 0;
  longer.CrcOverride = 0;
  TBuildEntry deflated{"d.txt", std::string(5000, 'q') + "tail", true};
  std::string zipBytes = BuildZip({longer, deflated, {"ok.txt", "ok"}});
  // Spoil the deflated data in its middle.
  size_t at = zipBytes.find("d.txt") + 5 + 3;
  // The first "d.txt" is the name in the local header, and the offset goes past its five letters
  // and three bytes more. The data is then broken while the headers stay whole, so the failure
  // comes from decoding.
  zipBytes[at] ^= 0x55;
  WriteZip("C/t.zip", zipBytes);
  TZipReader zip;
  Prepare(zip);
  int bad = 0;
  zip.OnBadCRC = [&](TObject*, int32_t, int32_t, int32_t) { ++bad; };
  EXPECT_EQ(zip.UnZip(), 1);
  EXPECT_EQ(bad, 2);
  EXPECT_EQ(Names(TreeOf(HostPath("C/out"))), "ok.txt\n");
  std::vector<uint8_t> buffer;
  // Also in memory a damaged entry counts as not extracted, and the caller's empty buffer stays
  // empty.
  EXPECT_EQ(zip.UnZipToBuffer(buffer, "longer.txt"), 0);
  EXPECT_TRUE(buffer.empty());
}

TEST_F(ExtractTest, UnknownMethodShowsItsBoxExceptWhileTesting) {
  TBuildEntry odd{"odd.bin", "data"};
  odd.Method = 97;  // WavPack: a method number the engine has no decoder for
  WriteZip("C/t.zip", BuildZip({odd}));
  TZipReader zip;
  TScriptedUI ui;
  zip.SetUI(&ui);
  Prepare(zip);
  // Testing and extracting differ here: FileIsOK just returns false, while UnZip tells the user in
  // a box. The check for no boxes must therefore stand between the two.
  zip.ReadZip();
  EXPECT_FALSE(zip.FileIsOK(0));
  EXPECT_TRUE(ui.Boxes.empty());
  EXPECT_EQ(zip.UnZip(), 0);
  ASSERT_EQ(ui.Boxes.size(), 1u);
  EXPECT_EQ(ui.Boxes[0].Text, "Unknown Compression Method");
  EXPECT_EQ(ui.Boxes[0].Caption, "Zip Error");
  EXPECT_FALSE(HostExists("C/out/odd.bin"));
}

// The entry is stored, so its 40,000 bytes lie in the archive as they are, and a cut at 20,000
// falls inside them. The central directory is lost with the rest, so the reader must be told to
// treat the archive as damaged rather than as part of a set.
TEST_F(ExtractTest, TruncatedDataEndsTheRunAndLeavesNoPartialFile) {
  std::string zipBytes = BuildZip({{"a.bin", std::string(40000, 'z')}});
  // Keep the headers but cut the data: the central directory moves to where it is found.
  std::string cut = zipBytes.substr(0, 20000);
  WriteZip("C/t.zip", cut);
  TZipReader zip;
  Prepare(zip);
  zip.IncompleteZipMode = izAssumeBad;
  try {
    zip.UnZip();
    // Reached only if UnZip returned normally; data that ends early has to end in an exception,
    // not in a count.
    FAIL();
  } catch (const EFatalUnzipError& e) {
    EXPECT_EQ(e.Message, "Premature end of file reached");
  }
  EXPECT_EQ(Names(TreeOf(HostPath("C/out"))), "");
}

// Temporary files of extraction: none stays beside the targets, whatever became of the entry.
size_t TempFilesBeside(const std::string& hostFolder) {
  // Searches subfolders too. Calling rfind with position 0 matches the prefix only at the start of
  // a name. A folder that does not exist has no temporary files and gives 0.
  size_t n = 0;
  if (!fs::exists(hostFolder)) return 0;
  for (const auto& e : fs::recursive_directory_iterator(hostFolder))
    if (e.path().filename().string().rfind(platform::kTempFilePrefix, 0) == 0) ++n;
  return n;
}

// An entry that fails in any way, over a file that exists and over none: the old file keeps
// its contents (or no file appears), and nothing of the failed entry stays.
struct TFailedEntryRow {
  // Spoil is called with the archive's bytes when AfterBuild is set, and otherwise before
  // building, when only changes to the entry are of use. It may be null only if AfterBuild is
  // false, as in the Halted row.
  const char* Label;
  void (*Spoil)(std::string& zipBytes, TBuildEntry& entry);  // applied before / after building
  bool AfterBuild;
  bool Cancel;  // Halt in the middle of the entry
};

class FailedEntryTest : public ExtractTest, public ::testing::WithParamInterface<TFailedEntryRow> {};

TEST_P(FailedEntryTest, KeepsTheOldFileAsItWas) {
  const TFailedEntryRow& row = GetParam();
  std::string data;
  // The product wraps at 32 bits, giving "0,2654435761,1013904226," and so on. Such digits
  // compress only in part, so the deflated data is long enough to be spoilt 2,000 bytes in, and
  // the text is the same on every run.
  for (int i = 0; data.size() < 300000; ++i) data += std::to_string(i * 2654435761u) + ",";
  TBuildEntry entry{"sub/a.txt", data, true};
  if (!row.AfterBuild && row.Spoil) row.Spoil(data, entry);
  std::string zipBytes = BuildZip({entry});
  if (row.AfterBuild) row.Spoil(zipBytes, entry);
  WriteZip("C/t.zip", zipBytes);
  for (bool existed : {true, false}) {
    SCOPED_TRACE(existed ? "over an existing file" : "no file before");
    fs::remove_all(HostPath("C/out"));
    if (existed) WriteHostFile("C/out/sub/a.txt", "the old file, whole");
    TZipReader zip;
    TScriptedUI ui;
    zip.SetUI(&ui);
    Prepare(zip);
    zip.IncompleteZipMode = izAssumeBad;  // the cut archive is read from its local headers
    // Cancelling at 20 percent rather than at once makes sure that part of the entry has been
    // processed, so there is something to clean up.
    if (row.Cancel) zip.OnFilePercentDone = [&](TObject*, int32_t percent) {
      if (percent >= 20) zip.CancelOperation();
    };
    try {
      EXPECT_EQ(zip.UnZip(), 0);
    } catch (const Exception&) {
      // a halt or an archive that ends early ends the run: the entry still costs nothing
    }
    // Holds whether UnZip returned 0 or threw, which is why it stands after the try block.
    if (existed)
      EXPECT_EQ(ReadHostFile("C/out/sub/a.txt"), "the old file, whole");
    else
      EXPECT_FALSE(HostExists("C/out/sub/a.txt"));
    EXPECT_EQ(TempFilesBeside(HostPath("C/out")), 0u);
  }
}

// BadData steps over the nine letters of the name and changes a byte 2,000 further on, inside the
// deflated data. Truncated cuts the archive in half, which takes away the central directory and
// the end of the data.
INSTANTIATE_TEST_SUITE_P(
    Rows, FailedEntryTest,
    ::testing::Values(
        TFailedEntryRow{"UnknownMethod", [](std::string&, TBuildEntry& e) { e.Method = 99; }, false, false},
        TFailedEntryRow{"WrongCrc", [](std::string&, TBuildEntry& e) { e.CrcOverride = 1234; }, false, false},
        TFailedEntryRow{"BadData",
                        [](std::string& z, TBuildEntry&) { z[z.find("sub/a.txt") + 9 + 2000] ^= 0x55; }, true,
                        false},
        TFailedEntryRow{"Truncated",
                        [](std::string& z, TBuildEntry&) { z.resize(z.size() / 2); },
                        true, false},
        TFailedEntryRow{"Halted", nullptr, false, true}),
    [](const ::testing::TestParamInfo<TFailedEntryRow>& info) { return std::string(info.param.Label); });

// The local header of b.txt (the second of three entries) spoilt in one way: the entry
// fails as damaged, alone, in extraction and in testing, and nothing of it is written.
// Regression guard: an entry whose local header is not where the directory says must not be
// counted as extracted.
struct TBadLocalRow {
  const char* Label;
  void (*Spoil)(std::string& zipBytes);  // nullptr: the control row, all three extract
};

class BadLocalHeaderTest : public ExtractTest, public ::testing::WithParamInterface<TBadLocalRow> {};

// Damage in the header is reported through OnBadCRC, like damaged data, with the reason read from
// FailureReason inside the handler. The entries before and after must extract, which shows that
// the reader finds each one through the directory and not by walking on from the last.
TEST_P(BadLocalHeaderTest, TheEntryFailsAsDamagedAndTheOthersExtract) {
  std::string zipBytes = BuildZip({{"a.txt", "first"}, {"b.txt", "second"}, {"c.txt", "third"}});
  const bool spoilt = GetParam().Spoil != nullptr;
  if (spoilt) GetParam().Spoil(zipBytes);
  WriteZip("C/t.zip", zipBytes);
  TZipReader zip;
  Prepare(zip);
  std::vector<std::pair<int32_t, std::string>> bad;
  zip.OnBadCRC = [&](TObject*, int32_t, int32_t, int32_t i) { bad.emplace_back(i, zip.FailureReason()); };
  EXPECT_EQ(zip.UnZip(), spoilt ? 2 : 3);
  EXPECT_EQ(ReadHostFile("C/out/a.txt"), "first");
  EXPECT_EQ(ReadHostFile("C/out/c.txt"), "third");
  EXPECT_EQ(HostExists("C/out/b.txt"), !spoilt);
  EXPECT_EQ(TempFilesBeside(HostPath("C/out")), 0u);
  using TBad = std::vector<std::pair<int32_t, std::string>>;
  const TBad want = spoilt ? TBad{{1, "damaged data"}} : TBad{};
  EXPECT_EQ(bad, want);

  // A new reader tests the same archive, so its verdicts cannot come from anything the extraction
  // above left behind.
  TZipReader test;
  test.SetZipName("C:\\t.zip");
  test.ReadZip();
  ASSERT_EQ(test.Count(), 3);
  EXPECT_TRUE(test.FileIsOK(0));
  EXPECT_EQ(test.FileIsOK(1), !spoilt);
  EXPECT_TRUE(test.FileIsOK(2));
}

// The first "b.txt" in the archive is the name in its local header, which follows the fixed part
// of kSize bytes. Going back by kSize gives the start of the header, where the four signature
// bytes lie. One row changes the byte at offset 3, another the one at offset 2.
INSTANTIATE_TEST_SUITE_P(
    Rows, BadLocalHeaderTest,
    ::testing::Values(
        TBadLocalRow{"Sound", nullptr},
        TBadLocalRow{"SignatureSpoilt", [](std::string& z) { z[z.find("b.txt") - zipfmt::local::kSize + 3] = 9; }},
        TBadLocalRow{"CentralSignatureInItsPlace",
                     [](std::string& z) { z[z.find("b.txt") - zipfmt::local::kSize + 2] = 1; }},
        TBadLocalRow{"HeaderZeroed",
                     [](std::string& z) {
                       // Only the fixed part is cleared; the name, the data and the central
                       // directory stay as they were.
                       std::fill_n(z.begin() + static_cast<std::ptrdiff_t>(z.find("b.txt") - zipfmt::local::kSize),
                                   zipfmt::local::kSize, '\0');
                     }}),
    [](const ::testing::TestParamInfo<TBadLocalRow>& info) { return std::string(info.param.Label); });

TEST_F(ExtractTest, AGoodEntryReplacesTheOldFileWhole) {
  // The old file is much longer than the three new bytes, so writing over it without cutting it
  // off would leave a tail that the comparison shows.
  WriteHostFile("C/out/a.txt", std::string(100000, 'o'));
  WriteZip("C/t.zip", BuildZip({{"a.txt", "new"}}));
  TZipReader zip;
  Prepare(zip);
  EXPECT_EQ(zip.UnZip(), 1);
  EXPECT_EQ(ReadHostFile("C/out/a.txt"), "new");
  EXPECT_EQ(TempFilesBeside(HostPath("C/out")), 0u);
}

TEST_F(ExtractTest, AKilledRunsTemporaryFileIsRemovedByTheNextExtraction) {
  // What a killed run leaves: an unlocked temporary file of ours, and a user's file that
  // only looks similar.
  WriteHostFile("C/out/kolvane-0123ABCD.tmp", "litter");
  // It has the prefix and the ending of a temporary file, but "notes" where the other has eight
  // hex digits. The cleanup must look at the whole name and not only at its start.
  WriteHostFile("C/out/kolvane-notes.tmp", "mine");
  WriteZip("C/t.zip", BuildZip({{"a.txt", "new"}}));
  TZipReader zip;
  Prepare(zip);
  EXPECT_EQ(zip.UnZip(), 1);
  EXPECT_FALSE(HostExists("C/out/kolvane-0123ABCD.tmp"));
  EXPECT_EQ(ReadHostFile("C/out/kolvane-notes.tmp"), "mine");
}

// --- passwords -------------------------------------------------------------------------------

TEST(ZipCryptTest, CheckByteComesFromTimeWithADescriptor) {
  // Without flag bit 3 the check byte is the top byte of the CRC, here 0xAA from 0xAABBCCDD. With
  // bit 3 set (0x0009) it is the high byte of the 16-bit time, 0x56 from 0x5678, because the CRC
  // is then not yet known when the encryption header is written.
  EXPECT_EQ(EncryptionCheckByte(0x0001, 0x12345678, 0xAABBCCDD), 0xAA);
  EXPECT_EQ(EncryptionCheckByte(0x0009, 0x12345678, 0xAABBCCDD), 0x56);
}

struct TPasswordRow {
  const char* Label;
  const char* Command;
};

class PasswordTest : public ExtractTest, public ::testing::WithParamInterface<TPasswordRow> {
 protected:
  void SetUp() override {
    ExtractTest::SetUp();
    WriteHostFile("C/src/secret.txt", std::string(3000, 's') + "the secret\n");
    std::string cmd = GetParam().Command;
    // Replaces a single %Z, so each command must contain it exactly once; with none, replace would
    // throw.
    cmd.replace(cmd.find("%Z"), 2, ShellQuote(HostPath("C/t.zip")));
    ASSERT_EQ(RunCommand("cd " + ShellQuote(HostPath("C/src")) + " && " + cmd), 0);
  }
};

// Without a handler a wrong password skips the entry and reports SkipBadPassword. With one, the
// engine keeps asking and tries each answer, until the right password lets the entry through.
TEST_P(PasswordTest, WrongPasswordSkipsAndAHandlerMayRetry) {
  {
    TZipReader zip;
    Prepare(zip);
    zip.Password = "wrong";
    std::vector<int> skipped;
    zip.OnSkippingFile = [&](TObject*, TSkipReason Reason, const std::string& FName, int32_t) {
      EXPECT_EQ(Reason, SkipBadPassword);
      EXPECT_EQ(FName, "secret.txt");
      skipped.push_back(Reason);
    };
    EXPECT_EQ(zip.UnZip(), 0);
    EXPECT_EQ(skipped.size(), 1u);
    EXPECT_FALSE(HostExists("C/out/secret.txt"));
    EXPECT_FALSE(zip.FileIsOK(0));
  }
  {
    TZipReader zip;
    Prepare(zip);
    int asked = 0;
    zip.OnBadPassword = [&](TObject*, int32_t FileIndex, std::string& NewPassword) {
      EXPECT_EQ(FileIndex, 0);
      // The handler is given the password tried last: the empty one at first, then its own
      // "guess". The check must come before the next line, which raises the counter and stores the
      // new password.
      EXPECT_EQ(NewPassword, asked == 0 ? "" : "guess");
      NewPassword = ++asked == 1 ? "guess" : "pw123";
    };
    EXPECT_EQ(zip.UnZip(), 1);
    EXPECT_EQ(asked, 2);
    // The password that worked stays in the reader, so the test of the entry below succeeds
    // without asking again.
    EXPECT_EQ(zip.Password, "pw123");
    EXPECT_EQ(ReadHostFile("C/out/secret.txt"), ReadHostFile("C/src/secret.txt"));
    zip.ResetFileIsOK(0);
    EXPECT_TRUE(zip.FileIsOK(0));
  }
}

INSTANTIATE_TEST_SUITE_P(Makers, PasswordTest,
                         ::testing::Values(TPasswordRow{"CheckByteFromCrc", "zip -q -P pw123 %Z secret.txt"},
                                           TPasswordRow{"CheckByteFromTime", "zip -q -P pw123 - secret.txt > %Z"}),
                         [](const ::testing::TestParamInfo<TPasswordRow>& info) {
                           return std::string(info.param.Label);
                         });

// --- memory output, the test cache, cancel, attributes ----------------------------------

TEST_F(ExtractTest, UnZipToBufferFillsTheCallersOrItsOwnBuffer) {
  std::string data(70000, 'm');
  data += "end";
  WriteZip("C/t.zip", BuildZip({{"dir/m.txt", data, true}, {"x.txt", "x"}}));
  TZipReader zip;
  zip.SetZipName("C:\\t.zip");
  std::vector<uint8_t> own;
  // The entry is stored with a slash and asked for with a backslash, and the two match. The first
  // call starts with an empty buffer that the engine has to fill, the second with one that already
  // has the right size.
  EXPECT_EQ(zip.UnZipToBuffer(own, "dir\\m.txt"), 1);
  EXPECT_EQ(std::string(own.begin(), own.end()), data);
  std::vector<uint8_t> callers(data.size(), 0);
  EXPECT_EQ(zip.UnZipToBuffer(callers, "dir\\m.txt"), 1);
  EXPECT_EQ(std::string(callers.begin(), callers.end()), data);
  EXPECT_EQ(zip.FilesList(), std::vector<std::string>{"dir\\m.txt"});
  EXPECT_FALSE(HostExists("C/dir"));
}

// The exception must reach the caller unchanged, and the buffer must keep both its size and its
// contents, so it may not be cleared or resized before the entry starts.
TEST_F(ExtractTest, UnZipToBufferKeepsTheCallersBufferWhenAHandlerFails) {
  WriteZip("C/t.zip", BuildZip({{"a.txt", "abc"}}));
  TZipReader zip;
  zip.SetZipName("C:\\t.zip");
  zip.OnStartUnZip = [](TObject*, int32_t, const std::string&, bool&) { throw EUserCanceled("stop"); };
  std::vector<uint8_t> callers(8, 'c');
  EXPECT_THROW(zip.UnZipToBuffer(callers, "a.txt"), EUserCanceled);
  EXPECT_EQ(std::string(callers.begin(), callers.end()), "cccccccc");
}

// A header's size is only a claim: a damaged one must not make the engine allocate that much
// in the caller's buffer, for an entry that then fails.
TEST_F(ExtractTest, UnZipToBufferGrowsTheCallersBufferOnlyByTheDataItHolds) {
  TBuildEntry claims{"claims.txt", "hello"};
  // Claims 64 MiB for five bytes of data. Both entries have the requested name; the first is good
  // and fits into the 16 bytes, so any growth would come from the false claim of the second.
  claims.UncompressedSizeOverride = 64 << 20;
  WriteZip("C/t.zip", BuildZip({{"claims.txt", "first"}, claims}));
  TZipReader zip;
  zip.SetZipName("C:\\t.zip");
  std::vector<uint8_t> callers(16, 'c');
  EXPECT_EQ(zip.UnZipToBuffer(callers, "claims.txt"), 1);  // the namesake fails
  EXPECT_EQ(callers.size(), 16u);
}

// Counts start events to see when an entry is really tested. Two entries share a name and a third
// has a star in its name, so testing has to go by index: a search by name or pattern could run
// more than one entry for a call.
TEST_F(ExtractTest, FileIsOKCachesItsAnswerAndWritesNothing) {
  WriteZip("C/t.zip", BuildZip({{"sub/a.txt", "aaa"}, {"sub/a.txt", "second"}, {"b*.txt", "b"}}));
  TZipReader zip;
  zip.SetZipName("C:\\t.zip");
  zip.SetDestDir("C:\\never");
  int runs = 0;
  zip.OnStartUnZip = [&](TObject*, int32_t, const std::string&, bool&) { ++runs; };
  zip.ReadZip();
  for (int i = 0; i < zip.Count(); ++i) EXPECT_TRUE(zip.FileIsOK(i)) << i;  // namesakes tested one by one
  EXPECT_EQ(runs, 3);
  // Answered from the cache, so the run count stays at 3. Only after ResetFileIsOK does the next
  // call test the entry again and raise it to 4.
  EXPECT_TRUE(zip.FileIsOK(0));
  EXPECT_EQ(runs, 3);
  zip.ResetFileIsOK(0);
  EXPECT_TRUE(zip.FileIsOK(0));
  EXPECT_EQ(runs, 4);
  // Testing must leave the caller's settings as they were, since an extraction with the same
  // reader may follow.
  EXPECT_EQ(zip.DestDir(), "C:\\never");
  EXPECT_FALSE(zip.RecreateDirs);
  EXPECT_FALSE(HostExists("C/never"));
  EXPECT_FALSE(HostExists("C/sub"));
}

TEST_F(ExtractTest, CancelStopsALargeEntryAndTheArchiveStaysReadable) {
  std::string data;
  for (int i = 0; data.size() < 2000000; ++i) data += std::to_string(i * 2654435761u) + ",";
  WriteZip("C/t.zip", BuildZip({{"big.txt", data, true}}));
  TZipReader zip;
  TScriptedUI ui;
  zip.SetUI(&ui);
  Prepare(zip);
  // Cancels at the first progress call. The data is about 2 MB of digits that compress only in
  // part, so the entry is still being worked on at that point.
  zip.OnFilePercentDone = [&](TObject*, int32_t) { zip.CancelOperation(); };
  try {
    zip.UnZip();
    FAIL();
  } catch (const EUserCanceled& e) {
    EXPECT_EQ(e.Message, "User Aborted Operation");
  }
  EXPECT_FALSE(HostExists("C/out/big.txt"));  // nothing half-written stays
  // Without this the test below would be cancelled by the same handler. Its success shows that an
  // earlier cancel does not carry over into the next operation.
  zip.OnFilePercentDone = nullptr;
  EXPECT_TRUE(zip.FileIsOK(0));
}

TEST_F(ExtractTest, AttributesAndTimeAreApplied) {
  TBuildEntry ro{"ro.txt", "read only"};
  ro.ExternalAttr = 0x21;
  ro.DosTime = 0x5A8C6B20;
  TBuildEntry plain{"plain.txt", "plain"};
  plain.DosTime = 0x5A8C6B20;
  WriteZip("C/t.zip", BuildZip({ro, plain}));
  // With RetainAttributes off, neither the stored time nor the read-only bit may be applied, so
  // each check below compares against the setting itself.
  for (bool retain : {true, false}) {
    fs::remove_all(HostPath("C/out"));
    TZipReader zip;
    Prepare(zip);
    zip.RetainAttributes = retain;
    EXPECT_EQ(zip.UnZip(), 2);
    EXPECT_EQ((platform::FileGetAttr("C:\\out\\ro.txt") & platform::faReadOnly) != 0, retain);
    EXPECT_EQ(platform::FileAge("C:\\out\\plain.txt") == 0x5A8C6B20, retain);
    // Regression: attributes went first, so a read-only file refused its stored time and
    // kept the time of its extraction. The time goes first now, read-only last.
    EXPECT_EQ(platform::FileAge("C:\\out\\ro.txt") == 0x5A8C6B20, retain);
  }
}

// The attributes an entry brings, given to its new file before it takes its name: over no
// file and over an old one that is hidden and private (0600), with attributes retained and
// without (then the old file's hidden flag and permissions carry over, as when a file is
// written over in place).
struct TAttributeRow {
  const char* Label;
  // The high byte names the system the entry was made on: 0 in the value 20, for DOS, and 3 in
  // 0x0314, for Unix. It decides how the external attributes are read.
  uint16_t MadeBy;
  // The low byte holds the DOS bits. For Unix entries the upper 16 bits hold the file mode.
  uint32_t External;
  int Want;        // DOS bits expected with attributes retained (read-only, hidden, system, archive)
  uint32_t Mode;   // permission bits expected then (0: not checked)
};

class AppliedAttributesTest : public ExtractTest, public ::testing::WithParamInterface<TAttributeRow> {};

// Runs four cases for each row: with and without an old file, each with attributes retained or
// not. Retained, the entry decides; otherwise the old file does, and with no old file the new one
// gets just the archive bit.
TEST_P(AppliedAttributesTest, TheNewFileHasTheEntrysAttributes) {
  using namespace platform;
  const TAttributeRow& row = GetParam();
  TBuildEntry e{"a.txt", "new contents"};
  e.MadeBy = row.MadeBy;
  e.ExternalAttr = row.External;
  WriteZip("C/t.zip", BuildZip({e}));
  for (bool over : {false, true}) {
    for (bool retain : {true, false}) {
      SCOPED_TRACE(std::string(over ? "over an old file" : "no file before") + (retain ? ", retained" : ""));
      fs::remove_all(HostPath("C/out"));
      if (over) {
        WriteHostFile("C/out/a.txt", "old");
        ASSERT_TRUE(FileSetAttr("C:\\out\\a.txt", faHidden | faArchive));
        fs::permissions(HostPath("C/out/a.txt"), fs::perms::owner_read | fs::perms::owner_write);
      }
      TZipReader zip;
      Prepare(zip);
      zip.RetainAttributes = retain;
      ASSERT_EQ(zip.UnZip(), 1);
      EXPECT_EQ(ReadHostFile("C/out/a.txt"), "new contents");
      EXPECT_EQ(TempFilesBeside(HostPath("C/out")), 0u);
      const int attr = FileGetAttr("C:\\out\\a.txt") & (faReadOnly | faHidden | faSysFile | faArchive);
      struct stat st {};
      ASSERT_EQ(::stat(HostPath("C/out/a.txt").c_str(), &st), 0);
      if (retain) {
        EXPECT_EQ(attr, row.Want);
        if (row.Mode != 0) {
          // The mask 07777 includes the setuid, setgid and sticky bits, so a setuid bit that was
          // kept would fail the row that expects plain 0755.
          EXPECT_EQ(st.st_mode & 07777, row.Mode);
        }
        EXPECT_EQ(FileAge("C:\\out\\a.txt"), e.DosTime);
      } else if (over) {
        EXPECT_EQ(attr, faHidden | faArchive);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
      } else {
        EXPECT_EQ(attr, faArchive);
      }
    }
  }
}

// For Unix entries the read-only bit comes from the mode: 0750 gives 0x00 although the DOS bit
// 0x01 is set, and 0444 gives read-only although it is not. The archive bit still follows the low
// byte, so 0444 with 0x20 gives 0x21.
INSTANTIATE_TEST_SUITE_P(
    Rows, AppliedAttributesTest,
    ::testing::Values(TAttributeRow{"DosArchive", 20, 0x20, 0x20, 0},
                      TAttributeRow{"DosClean", 20, 0x00, 0x00, 0},
                      TAttributeRow{"DosHiddenReadOnly", 20, 0x23, 0x23, 0},
                      TAttributeRow{"DosHiddenSystemClean", 20, 0x06, 0x06, 0},
                      TAttributeRow{"UnixMode750", 0x0314, (0100750u << 16) | 0x01, 0x00, 0750},
                      TAttributeRow{"UnixReadOnly444", 0x0314, (0100444u << 16) | 0x20, 0x21, 0444},
                      TAttributeRow{"UnixSetuidDropped", 0x0314, (0104755u << 16), 0x00, 0755}),
    [](const ::testing::TestParamInfo<TAttributeRow>& info) { return std::string(info.param.Label); });

// A file that appears at the name while a new entry is written there (where nothing stood
// when the entry began) is replaced whole by the entry, and nothing is left beside it.
TEST_F(ExtractTest, AFileThatAppearsWhileTheEntryIsWrittenIsReplacedWhole) {
  WriteZip("C/t.zip", BuildZip({{"a.txt", std::string(200000, 'n'), true}}));
  TZipReader zip;
  Prepare(zip);
  bool made = false;
  zip.OnFilePercentDone = [&](TObject*, int32_t) {
    // Makes the foreign file once, at the first progress call, when the engine has already begun
    // the entry with nothing at that name. Making it again on later calls could overwrite the
    // finished result.
    if (!made) WriteHostFile("C/out/a.txt", "someone else's");
    made = true;
  };
  EXPECT_EQ(zip.UnZip(), 1);
  // Shows that the progress event came at all; without it the file would never have appeared and
  // the test would prove nothing.
  EXPECT_TRUE(made);
  EXPECT_EQ(ReadHostFile("C/out/a.txt"), std::string(200000, 'n'));
  EXPECT_EQ(TempFilesBeside(HostPath("C/out")), 0u);
}

}  // namespace
}  // namespace kolvane
