// The reading component up to a ready directory: names, comments, sort orders, damaged and
// incomplete archives, the local-header scan, the "?" dialogs, spanned sets and block files.
#include "zip/read/zip_reader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/volumes.h"
#include "support/sandbox.h"
#include "zip/read/reader_support.h"
#include "zip/zip_errors.h"
#include "format/zip_format.h"

namespace kolvane {
namespace {

namespace fs = std::filesystem;
using testing::BuildZip;
using testing::CaptureCommand;
using testing::RunCommand;
using testing::ShellQuote;
using testing::TBuildEntry;
using testing::TScriptedUI;

class ZipReaderTest : public testing::Sandbox {
 protected:
  // A small tree of files below C:\src (host Root/C/src).
  void MakeTree() {
    WriteHostFile("C/src/readme.txt", "read me\n");
    WriteHostFile("C/src/Docs/b.TXT", std::string(5000, 'b'));
    WriteHostFile("C/src/Docs/Deep/c.dat", "ccc");
    WriteHostFile("C/src/empty.bin", "");
    fs::create_directories(HostPath("C/src/EmptyDir"));
  }
  // Runs zip in C:\src with the arguments; the archive is C:\<name>.
  void Zip(const std::string& name, const std::string& args) {
    ASSERT_EQ(RunCommand("cd " + ShellQuote(HostPath("C/src")) + " && zip -q " + args + " " +
                         ShellQuote(HostPath("C/" + name)) + " " + "readme.txt Docs empty.bin EmptyDir -r"),
              0);
  }
  void WriteBytes(const std::string& relative, const std::string& bytes) { WriteHostFile(relative, bytes); }
};

// Python's view of an archive: one line per entry, "name<TAB>size<TAB>crc<TAB>comment".
std::string PythonListing(const std::string& hostZip) {
  return CaptureCommand(
      "python3 -c \"import zipfile,sys\nz=zipfile.ZipFile(sys.argv[1])\nfor i in z.infolist(): "
      "print('%s\\t%d\\t%08x\\t%s' % (i.filename, i.file_size, i.CRC, i.comment.decode('latin-1')))\" " +
      ShellQuote(hostZip));
}

std::string ReaderListing(TZipReader& zip) {
  std::ostringstream out;
  for (int i = 0; i < zip.Count(); ++i) {
    std::string name = zip.FullName(i);
    for (char& c : name)
      if (c == '\\') c = '/';
    char crc[16];
    std::snprintf(crc, sizeof crc, "%08x", zip.Entry(i).CRC32);
    out << name << '\t' << zip.UnCompressedSize(i) << '\t' << crc << '\t' << zip.FileComment(i) << '\n';
  }
  return out.str();
}

TEST_F(ZipReaderTest, ListsInfoZipArchiveAsPythonDoes) {
  MakeTree();
  Zip("t.zip", "-9");
  ASSERT_EQ(RunCommand("cd " + ShellQuote(HostPath("C")) + " && printf 'first comment\\nsecond one\\n' | zip -c t.zip "
                       "readme.txt Docs/b.TXT && echo 'The archive comment' | zip -z t.zip"),
            0);
  TZipReader zip;
  zip.SetZipName("C:\\t.zip");
  zip.ReadZip();
  EXPECT_EQ(ReaderListing(zip), PythonListing(HostPath("C/t.zip")));
  EXPECT_EQ(zip.ZipComment(), "The archive comment");
  // Names split into folder and name; folder entries have no name.
  bool sawFolder = false;
  for (int i = 0; i < zip.Count(); ++i) {
    if (zip.FullName(i) == "Docs\\Deep\\c.dat") {
      EXPECT_EQ(zip.PathName(i), "Docs\\Deep\\");
      EXPECT_EQ(zip.FileName(i), "c.dat");
    }
    if (zip.FullName(i) == "EmptyDir\\") {
      sawFolder = true;
      EXPECT_EQ(zip.FileName(i), "");
    }
  }
  EXPECT_TRUE(sawFolder);
}

TEST_F(ZipReaderTest, PropertiesStartAtTheirDefaults) {
  TZipReader zip;
  EXPECT_EQ(zip.ThisVersion(), 217);
  zip.SetThisVersion(5);  // the setter keeps the version
  EXPECT_EQ(zip.ThisVersion(), 217);
  EXPECT_EQ(zip.ZipName(), "");
  EXPECT_EQ(zip.DestDir(), "");
  EXPECT_EQ(zip.RootDir(), "");
  EXPECT_EQ(zip.SortMode, ByNone);
  EXPECT_FALSE(zip.RecreateDirs);
  EXPECT_EQ(zip.OverwriteMode, Prompt);
  EXPECT_TRUE(zip.FilesList().empty());
  EXPECT_FALSE(zip.DoAll);
  EXPECT_EQ(zip.IncompleteZipMode, izAssumeMulti);
  EXPECT_FALSE(zip.KeepZipOpen);
  EXPECT_TRUE(zip.DoProcessMessages);
  EXPECT_TRUE(zip.RetainAttributes);
  EXPECT_EQ(zip.MultiMode(), mmNone);
  EXPECT_TRUE(zip.CheckDiskLabels());
  EXPECT_EQ(zip.NumberOfDisks, 1);
  EXPECT_EQ(zip.Count(), 0);
  EXPECT_EQ(zip.Password, "");
  EXPECT_FALSE(zip.OnStartUnZipInfo || zip.OnFilePercentDone || zip.OnTotalPercentDone || zip.OnStartUnZip ||
               zip.OnEndUnZip || zip.OnPromptForOverwrite || zip.OnSkippingFile || zip.OnBadPassword ||
               zip.OnBadCRC || zip.OnInCompleteZip);
  // OnGetNextDisk starts as the default handler and gets it back after loading.
  std::string name = "C:\\b\\backup.zip";
  ASSERT_TRUE(zip.OnGetNextDisk);
  zip.OnGetNextDisk(&zip, 2, name);
  EXPECT_EQ(name, "C:\\b\\backup.002");
  zip.OnGetNextDisk = nullptr;
  zip.Loaded();
  ASSERT_TRUE(zip.OnGetNextDisk);
  zip.OnGetNextDisk(&zip, 12, name);
  EXPECT_EQ(name, "C:\\b\\backup.012");
}

TEST_F(ZipReaderTest, ImpossibleDateGivesTheCurrentTime) {
  TBuildEntry feb31{"a.txt", "x"};
  feb31.DosTime = (45u << 25) | (2u << 21) | (31u << 16) | (10u << 11);  // 2025-02-31 10:00
  TBuildEntry fine{"b.txt", "y"};
  WriteBytes("C/d.zip", BuildZip({feb31, fine}));
  TZipReader zip;
  zip.SetZipName("C:\\d.zip");
  zip.ReadZip();
  const platform::TDateTime before = platform::Now();
  EXPECT_NEAR(zip.DateTime(0), before, 1.0 / 86400 * 5);
  platform::TDateTime stored = 0;
  ASSERT_TRUE(platform::TryDosDateTimeToDateTime(fine.DosTime, stored));
  EXPECT_EQ(zip.DateTime(1), stored);
}

TEST_F(ZipReaderTest, IndexOutOfRangeNamesTheIndex) {
  WriteBytes("C/a.zip", BuildZip({{"a.txt", "x"}}));
  TZipReader zip;
  zip.SetZipName("C:\\a.zip");
  zip.ReadZip();
  ASSERT_EQ(zip.Count(), 1);
  for (int bad : {1, -1, 7}) {
    try {
      zip.FileName(bad);
      FAIL() << bad;
    } catch (const EListError& e) {
      EXPECT_EQ(e.Message, "Index " + std::to_string(bad) + " is out of range");
    }
  }
  EXPECT_THROW(zip.ResetFileIsOK(1), EListError);
  EXPECT_THROW(zip.FileIsOK(-1), EListError);
}

TEST_F(ZipReaderTest, SortModeTakesEffectAtTheNextRead) {
  WriteBytes("C/s.zip", BuildZip({{"zeta.txt", "1"}, {"b/alpha.txt", "22"}, {"Mid.txt", "333"}}));
  TZipReader zip;
  zip.SortMode = ByFileName;
  zip.SetZipName("C:\\s.zip");
  zip.ReadZip();
  EXPECT_EQ(zip.FileName(0), "alpha.txt");
  EXPECT_EQ(zip.FileName(2), "zeta.txt");
  zip.SortMode = ByNone;  // only stored
  EXPECT_EQ(zip.FileName(0), "alpha.txt");
  zip.SortDirectory(ByUnCompressedSize);
  EXPECT_EQ(zip.FileName(0), "Mid.txt");
  zip.SortDirectory(ByNone);
  EXPECT_EQ(zip.FileName(0), "zeta.txt");
}

TEST_F(ZipReaderTest, DirectoryIsReadAgainOnlyWhenTheFileChanged) {
  WriteBytes("C/r.zip", BuildZip({{"a.txt", "x"}}));
  TZipReader zip;
  zip.SetZipName("C:\\r.zip");
  zip.ReadZip();
  const TZipHeaderInfo* first = &zip.Entry(0);
  zip.ReadZip();
  EXPECT_EQ(&zip.Entry(0), first);  // same record: not read again
  zip.SetZipName("c:\\R.ZIP");       // the same name in other letters keeps the directory
  EXPECT_EQ(zip.Count(), 1);
  WriteBytes("C/r.zip", BuildZip({{"a.txt", "x"}, {"b.txt", "y"}}));
  zip.ReadZip();
  EXPECT_EQ(zip.Count(), 2);
  zip.ClearZip();
  EXPECT_EQ(zip.Count(), 0);
  EXPECT_EQ(zip.ZipName(), "");
}

TEST_F(ZipReaderTest, ANewDateAloneMakesTheNextOperationReadAgain) {
  WriteBytes("C/r.zip", BuildZip({{"a.txt", "x"}}));
  TZipReader zip;
  zip.SetZipName("C:\\r.zip");
  zip.ReadZip();
  zip.SetFileComment(0, "held in memory only");  // gone when the directory is read again
  zip.ReadZip();
  EXPECT_EQ(zip.FileComment(0), "held in memory only");
  fs::last_write_time(HostPath("C/r.zip"), fs::last_write_time(HostPath("C/r.zip")) + std::chrono::seconds(10));
  zip.ReadZip();
  ASSERT_EQ(zip.Count(), 1);
  EXPECT_EQ(zip.FileComment(0), "");  // same bytes, new date: read again
}

// Regression: an archive rewritten without an end record kept the comment (and the other
// fields) of the end record read before, so the old comment was listed again.
TEST_F(ZipReaderTest, ReadingAgainWithoutAnEndRecordForgetsTheOldOne) {
  WriteBytes("C/t.zip", BuildZip({{"a.txt", "x"}}, "old comment"));
  TZipReader zip;
  zip.IncompleteZipMode = izAssumeBad;
  zip.SetZipName("C:\\t.zip");
  zip.ReadZip();
  EXPECT_EQ(zip.ZipComment(), "old comment");
  std::string cut = BuildZip({{"a.txt", "x"}, {"b.txt", "yy"}});
  WriteBytes("C/t.zip", cut.substr(0, cut.size() - 22));
  zip.ReadZip();
  EXPECT_EQ(zip.Count(), 2);
  EXPECT_EQ(zip.EndCentralRecord().ZipCommentLength, 0);
  EXPECT_EQ(zip.ZipComment(), "");
}

// Regression: the local-header walk of an archive without its directory stopped quietly
// when the directory list was full, so an update would have dropped the entries after it;
// then it refused any walk past the toolkit list's 65,534 although the directory (and the
// central directory's read) holds a Zip64 archive's count. The walk now stops only at the
// directory's own limit and keeps every entry below it.
TEST_F(ZipReaderTest, AWalkPastTheClassicEntryCountKeepsEveryEntry) {
  std::vector<TBuildEntry> entries;
  for (int i = 0; i < 70000; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "f%05d", i);
    entries.push_back({name, "x"});
  }
  ASSERT_GT(static_cast<int>(entries.size()), kMaxListSize + 1);
  std::string whole = BuildZip(entries);
  WriteBytes("C/many.zip", whole.substr(0, entries.size() * (30 + 6 + 1)));  // local records only
  TZipReader zip;
  zip.IncompleteZipMode = izAssumeBad;
  zip.SetZipName("C:\\many.zip");
  zip.ReadZip();
  ASSERT_EQ(zip.Count(), 70000);
  EXPECT_EQ(zip.FullName(0), "f00000");
  EXPECT_EQ(zip.FullName(69999), "f69999");
}

TEST_F(ZipReaderTest, CommentsAreReadOnDemandAndChangesAreMarked) {
  TBuildEntry e{"a.txt", "x"};
  e.Comment = "entry note";
  WriteBytes("C/c.zip", BuildZip({e, {"b.txt", "y"}}, "zip note"));
  TZipReader zip;
  zip.SetZipName("C:\\c.zip");
  zip.ReadZip();
  EXPECT_FALSE(zip.Entry(0).FileComment().has_value());  // not read with the directory
  EXPECT_EQ(zip.FileComment(0), "entry note");
  EXPECT_EQ(zip.FileComment(1), "");
  EXPECT_EQ(zip.ZipComment(), "zip note");
  EXPECT_FALSE(zip.EndCentralRecord().Modified);
  zip.SetFileComment(0, "entry note");
  EXPECT_FALSE(zip.EndCentralRecord().Modified);
  zip.SetZipComment("new");
  EXPECT_TRUE(zip.EndCentralRecord().Modified);
  EXPECT_EQ(zip.ZipComment(), "new");
}

// Damage, as rows: how the archive's bytes are spoilt, the incomplete mode, and the result.
struct TDamageRow {
  const char* Label;
  std::function<std::string(const std::string&)> Spoil;
  TIncompleteZipMode Mode;
  const char* Error;  // the exception's text, or "" when the directory reads
  int Count;          // entries then listed
};
// Named by its label: printed as raw bytes, the row's padding would be read uninitialised.
void PrintTo(const TDamageRow& r, std::ostream* os) { *os << r.Label; }

class DamagedArchiveTest : public ZipReaderTest, public ::testing::WithParamInterface<TDamageRow> {};

std::string ThreeEntries() {
  return BuildZip({{"one.txt", std::string(300, '1')}, {"two.txt", std::string(400, '2'), true}, {"three.txt", "3"}});
}

TEST_P(DamagedArchiveTest, GivesTheExpectedErrorOrDirectory) {
  const TDamageRow& row = GetParam();
  WriteBytes("C/d.zip", row.Spoil(ThreeEntries()));
  TZipReader zip;
  zip.IncompleteZipMode = row.Mode;
  zip.SetZipName("C:\\d.zip");
  if (*row.Error) {
    try {
      zip.ReadZip();
      FAIL() << row.Label;
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message, row.Error) << row.Label;
    }
    EXPECT_EQ(zip.Count(), 0);
    return;
  }
  zip.ReadZip();
  EXPECT_EQ(zip.Count(), row.Count) << row.Label;
  for (int i = 0; i < zip.Count(); ++i) EXPECT_TRUE(zip.FileIsOK(i)) << row.Label << " " << zip.FullName(i);
}

std::string CutEnd(const std::string& s, size_t n) { return s.substr(0, s.size() - n); }
std::string SetCentralOffset(std::string s, uint32_t v) {
  size_t p = s.size() - 22 + 16;
  for (int k = 0; k < 4; ++k) s[p + k] = static_cast<char>((v >> (8 * k)) & 0xFF);
  return s;
}
// Sets a field of the end record (an archive without comment) to all ones, 2 or 4 bytes.
std::string EscapeEndField(std::string s, size_t field, size_t width) {
  s.replace(s.size() - zipfmt::endcentral::kSize + field, width, width, '\xFF');
  return s;
}
// Puts a Zip64 end locator right before the end record: signature, disk of the Zip64 end
// record 0, its offset 0 (8 bytes), 1 disk in all.
std::string WithZip64Locator(const std::string& s) {
  const std::string locator("PK\x06\x07"
                            "\0\0\0\0"
                            "\0\0\0\0\0\0\0\0"
                            "\x01\0\0\0",
                            zipfmt::zip64locator::kSize);
  const size_t end = s.size() - zipfmt::endcentral::kSize;
  return s.substr(0, end) + locator + s.substr(end);
}
constexpr const char* kZip64Missing = "The archive's Zip64 end record is missing or damaged.";

INSTANTIATE_TEST_SUITE_P(
    Rows, DamagedArchiveTest,
    ::testing::Values(
        TDamageRow{"undamaged", [](const std::string& s) { return s; }, izAssumeMulti, "", 3},
        TDamageRow{"truncated", [](const std::string& s) { return CutEnd(s, 60); }, izAssumeMulti,
                   "Incomplete Zip File", 0},
        TDamageRow{"truncated, assume bad", [](const std::string& s) { return s.substr(0, 360); }, izAssumeBad, "",
                   1},
        TDamageRow{"no end record, assume bad", [](const std::string& s) { return CutEnd(s, 22); }, izAssumeBad, "",
                   3},
        TDamageRow{"wrong central offset", [](const std::string& s) { return SetCentralOffset(s, 5); }, izAssumeMulti,
                   "", 3},
        TDamageRow{"central offset past the end",
                   [](const std::string& s) { return SetCentralOffset(s, 0x7FFFFFF0); }, izAssumeMulti, "", 3},
        TDamageRow{"not a zip", [](const std::string&) { return std::string(100, 'x'); }, izAssumeBad,
                   "Not a valid zip file!", 0},
        TDamageRow{"empty file", [](const std::string&) { return std::string(); }, izAssumeMulti,
                   "Incomplete Zip File", 0},
        TDamageRow{"end record only", [](const std::string&) { return BuildZip({}); }, izAssumeMulti, "", 0},
        // Zip64: escape values in the end record with a locator that leads to no Zip64 end
        // record are refused; an escape value or a locator alone is an ordinary archive.
        TDamageRow{"Zip64 offset escaped, locator",
                   [](const std::string& s) {
                     return WithZip64Locator(EscapeEndField(s, zipfmt::endcentral::kCentralOffset, 4));
                   },
                   izAssumeMulti, kZip64Missing, 0},
        TDamageRow{"Zip64 entry counts escaped, locator",
                   [](const std::string& s) {
                     return WithZip64Locator(EscapeEndField(EscapeEndField(s, zipfmt::endcentral::kTotalEntries, 2),
                                                            zipfmt::endcentral::kEntriesThisDisk, 2));
                   },
                   izAssumeMulti, kZip64Missing, 0},
        TDamageRow{"Zip64 size escaped, locator",
                   [](const std::string& s) {
                     return WithZip64Locator(EscapeEndField(s, zipfmt::endcentral::kCentralSize, 4));
                   },
                   izAssumeMulti, kZip64Missing, 0},
        TDamageRow{"central size all ones, no locator",
                   [](const std::string& s) { return EscapeEndField(s, zipfmt::endcentral::kCentralSize, 4); },
                   izAssumeMulti, "", 3},
        // The count taken at its word names more entries than the directory holds.
        TDamageRow{"entry count all ones, no locator",
                   [](const std::string& s) { return EscapeEndField(s, zipfmt::endcentral::kTotalEntries, 2); },
                   izAssumeMulti,
                   "The central directory ends after 3 of its 65535 entries: the archive is truncated, or this is "
                   "one piece of a split archive (join the pieces first).",
                   0},
        TDamageRow{"central offset all ones, no locator",
                   [](const std::string& s) { return EscapeEndField(s, zipfmt::endcentral::kCentralOffset, 4); },
                   izAssumeMulti, "", 3},
        TDamageRow{"locator before an ordinary end record", [](const std::string& s) { return WithZip64Locator(s); },
                   izAssumeMulti, "", 3},
        TDamageRow{"bad offset and no local headers",
                   [](const std::string& s) {
                     std::string t = SetCentralOffset(s, 3);
                     for (size_t p = 0; p + 4 <= t.size(); ++p)
                       if (t.compare(p, 4, "PK\x03\x04") == 0) t[p + 2] = 9;
                     return t;
                   },
                   izAssumeMulti, "Not a valid zip file!", 0}),
    [](const ::testing::TestParamInfo<TDamageRow>& info) {
      std::string n = info.param.Label;
      for (char& c : n)
        if (!isalnum(static_cast<unsigned char>(c))) c = '_';
      return n;
    });

// Regression: a Zip64 archive was listed with its escape values as sizes and entries
// missing, as if it were sound (and later refused as a whole).
TEST_F(ZipReaderTest, InfoZipZip64ArchiveReads) {
  WriteHostFile("C/src/small.txt", "small\n");
  ASSERT_EQ(RunCommand("cd " + ShellQuote(HostPath("C/src")) + " && zip -q -fz " + ShellQuote(HostPath("C/z64.zip")) +
                       " small.txt"),
            0);
  // -fz writes the Zip64 end record and its locator, not only Zip64 extra fields.
  ASSERT_NE(ReadHostFile("C/z64.zip").find("PK\x06\x07"), std::string::npos);
  TZipReader zip;
  zip.SetZipName("C:\\z64.zip");
  zip.ReadZip();
  EXPECT_TRUE(zip.EndCentralRecord().Zip64);
  EXPECT_EQ(ReaderListing(zip), PythonListing(HostPath("C/z64.zip")));
  ASSERT_EQ(zip.Count(), 1);
  EXPECT_TRUE(zip.FileIsOK(0));
}

// Zip64 extra fields alone (Python writes them for force_zip64 without any Zip64 end
// record): the central directory's own sizes are true, and the archive reads as usual.
TEST_F(ZipReaderTest, Zip64ExtraFieldsAloneReadAsUsual) {
  ASSERT_EQ(RunCommand("python3 -c \"import zipfile,sys\nwith zipfile.ZipFile(sys.argv[1],'w') as z:\n"
                       "  with z.open('a.txt','w',force_zip64=True) as f: f.write(b'hello')\" " +
                       ShellQuote(HostPath("C/x64.zip"))),
            0);
  TZipReader zip;
  zip.SetZipName("C:\\x64.zip");
  zip.ReadZip();
  EXPECT_EQ(ReaderListing(zip), PythonListing(HostPath("C/x64.zip")));
}

TEST_F(ZipReaderTest, IncompleteHandlerMaySwitchToTheScan) {
  WriteBytes("C/t.zip", CutEnd(ThreeEntries(), 30));
  TZipReader zip;
  int calls = 0;
  zip.OnInCompleteZip = [&](TObject* Sender, TIncompleteZipMode& IncompleteMode) {
    EXPECT_EQ(Sender, &zip);
    EXPECT_EQ(IncompleteMode, izAssumeMulti);
    IncompleteMode = izAssumeBad;
    ++calls;
  };
  zip.SetZipName("C:\\t.zip");
  zip.ReadZip();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(zip.IncompleteZipMode, izAssumeBad);
  EXPECT_EQ(zip.Count(), 3);
}

TEST_F(ZipReaderTest, SelfExtractorIsScannedFrom14000) {
  std::string body = CutEnd(ThreeEntries(), 22);  // no end record: the scan must find the entries
  WriteBytes("C/far.EXE", std::string(14500, 'S') + body);
  WriteBytes("C/near.exe", std::string(100, 'S') + body);
  WriteBytes("C/near.zip", std::string(100, 'S') + body);
  for (auto [name, count] : {std::pair{"C:\\far.EXE", 3}, {"C:\\near.exe", -1}, {"C:\\near.zip", 3}}) {
    TZipReader zip;
    zip.IncompleteZipMode = izAssumeBad;
    zip.SetZipName(name);
    if (count < 0) {
      EXPECT_THROW(zip.ReadZip(), EBadZipFile) << name;
    } else {
      zip.ReadZip();
      EXPECT_EQ(zip.Count(), count) << name;
    }
  }
}

// Junk in front of the first local header that ends in 'P' (or in a start of the
// signature): the scan must still find the header that begins right after it, also where
// the junk and the header meet at the edge of the scan's read buffer (16,000 bytes). A
// scan that took a 'P' breaking a match for no start of its own would find only the second
// and third entries.
TEST_F(ZipReaderTest, ScanFindsTheHeaderRightAfterAStrayP) {
  const std::string body = CutEnd(ThreeEntries(), 22);  // no end record: the scan must find the entries
  const std::vector<std::pair<const char*, std::string>> rows = {
      {"none", ""},
      {"P", "P"},
      {"junk then P", "junkP"},
      {"PP", "PP"},
      {"PKP", "PKP"},
      {"PK 03 then P", std::string("PK\x03P", 4)},
      {"P ends the first buffer", std::string(15999, 'x') + "P"},
      {"P then the header across the buffer edge", std::string(15998, 'x') + "P"},
      {"the signature across the buffer edge", std::string(15998, 'x')},
  };
  for (const auto& [label, prefix] : rows) {
    WriteBytes("C/p.zip", prefix + body);
    TZipReader zip;
    zip.IncompleteZipMode = izAssumeBad;
    zip.SetZipName("C:\\p.zip");
    zip.ReadZip();
    ASSERT_EQ(zip.Count(), 3) << label;
    EXPECT_EQ(zip.FullName(0), "one.txt") << label;
  }
}

TEST_F(ZipReaderTest, ScanCanBeCancelled) {
  WriteBytes("C/big.zip", std::string(200000, 'x'));
  TZipReader zip;
  TScriptedUI ui;
  ui.OnPump = [&] { zip.CancelOperation(); };
  zip.SetUI(&ui);
  zip.IncompleteZipMode = izAssumeBad;
  zip.SetZipName("C:\\big.zip");
  try {
    zip.ReadZip();
    FAIL();
  } catch (const EUserCanceled& e) {
    EXPECT_EQ(e.Message, "User Aborted Operation");
  }
  EXPECT_EQ(ui.Pumps, 1);
}

TEST_F(ZipReaderTest, QuestionMarkNamesAskThroughTheDialogs) {
  WriteBytes("C/pick.zip", BuildZip({{"a.txt", "x"}}));
  TZipReader zip;
  TScriptedUI ui;
  zip.SetUI(&ui);
  try {
    zip.SetZipName("C:\\nowhere\\?");
    FAIL();
  } catch (const EUserCanceled& e) {
    EXPECT_EQ(e.Message, "User canceled setting zip file name.");
  }
  ASSERT_EQ(ui.Dialogs.size(), 1u);
  EXPECT_EQ(ui.Dialogs[0],
            "Open a Zip File|Zip Files (*.ZIP)|*.zip|SFX Files (*.EXE)|*.exe|Jar Files (*.JAR)|*.jar|All Files "
            "(*.*)|*.*|C:\\");
  ui.DialogAnswer = "C:\\pick.zip";
  zip.SetZipName("?");
  EXPECT_EQ(zip.ZipName(), "C:\\pick.zip");

  zip.SetDestDir("C:\\out\\");
  EXPECT_EQ(zip.DestDir(), "C:\\out");
  ui.DialogAnswer.clear();
  try {
    zip.SetDestDir("?");
    FAIL();
  } catch (const EUserCanceled& e) {
    EXPECT_EQ(e.Message, "User canceled Set Desination Directory");
  }
  EXPECT_EQ(zip.DestDir(), "C:\\out");
  ui.DialogAnswer = "C:\\chosen\\";
  zip.SetDestDir("?");
  EXPECT_EQ(zip.DestDir(), "C:\\chosen");
  zip.SetRootDir("C:\\data");
  EXPECT_EQ(zip.RootDir(), "C:\\data\\");
}

TEST_F(ZipReaderTest, ReadsAnArchiveHeldInMemory) {
  TZipReader zip;
  zip.OpenZipStream(std::make_unique<TMemoryStream>(BuildZip({{"m.txt", "memory", true}})), "mem.zip");
  zip.ReadZip();
  ASSERT_EQ(zip.Count(), 1);
  EXPECT_TRUE(zip.FileIsOK(0));
  std::vector<uint8_t> buf;
  EXPECT_EQ(zip.UnZipToBuffer(buf, "m.txt"), 1);
  EXPECT_EQ(std::string(buf.begin(), buf.end()), "memory");
}

// Split sets made by zip -s: on simulated floppies and as block files.
class SplitSetTest : public ZipReaderTest {
 protected:
  void SetUp() override {
    ZipReaderTest::SetUp();
    std::string big;
    for (int i = 0; i < 40000; ++i) big += std::to_string(i * 7919 % 100003) + "\n";
    WriteHostFile("C/src/big.txt", big);
    std::string noise;
    uint32_t x = 12345;
    for (int i = 0; i < 150000; ++i) noise += static_cast<char>((x = x * 1103515245 + 12345) >> 24);
    WriteHostFile("C/src/noise.bin", noise);
    WriteHostFile("C/src/small.txt", "small\n");
    fs::create_directories(HostPath("C/split"));
    ASSERT_EQ(RunCommand("cd " + ShellQuote(HostPath("C/src")) + " && zip -q -s 64k " +
                         ShellQuote(HostPath("C/split/set.zip")) + " small.txt big.txt noise.bin"),
              0);
    for (const auto& e : fs::directory_iterator(HostPath("C/split"))) parts_.push_back(e.path().filename().string());
    std::sort(parts_.begin(), parts_.end());  // set.z01 < set.z02 < ... < set.zip
    // The files lie on the disks in the order small, big, noise: not their names' order.
    ASSERT_GE(parts_.size(), 3u);
  }
  void CheckExtracted(const std::string& outRelative) {
    for (const char* f : {"big.txt", "noise.bin", "small.txt"})
      EXPECT_EQ(ReadHostFile(outRelative + "/" + f), ReadHostFile(std::string("C/src/") + f)) << f;
  }
  std::vector<std::string> parts_;
};

TEST_F(SplitSetTest, ReadsFromSwappedFloppiesCheckingLabels) {
  const int disks = static_cast<int>(parts_.size());
  // Disk k holds part k as A:\set.zip and is labelled "PKBACK# 00k".
  for (int k = 1; k <= disks; ++k) {
    std::string folder = "disk" + std::to_string(k);
    MapDrive('A', folder, platform::DriveType::Removable, 1457664);
    fs::copy_file(HostPath("C/split/" + parts_[k - 1]), HostPath(folder + "/set.zip"));
    char label[32];
    std::snprintf(label, sizeof label, "PKBACK# %03d", k);
    ASSERT_TRUE(platform::SetVolumeLabel("A:\\", label));
  }
  MapDrive('A', "disk" + std::to_string(disks), platform::DriveType::Removable, 1457664);

  TZipReader zip;
  std::vector<int> asked;
  bool wrongDiskOnce = true;
  zip.OnGetNextDisk = [&](TObject*, int32_t NextDisk, std::string& FName) {
    asked.push_back(NextDisk);
    EXPECT_EQ(FName, "A:\\set.zip");
    // The first time the user puts in the wrong disk; the label check asks again.
    int disk = wrongDiskOnce ? (NextDisk % disks) + 1 : NextDisk;
    wrongDiskOnce = false;
    MapDrive('A', "disk" + std::to_string(disk), platform::DriveType::Removable, 1457664);
  };
  zip.SetZipName("A:\\set.zip");
  zip.ReadZip();
  EXPECT_EQ(zip.MultiMode(), mmSpan);
  EXPECT_EQ(zip.NumberOfDisks, disks);
  EXPECT_EQ(zip.Count(), 3);
  zip.SortMode = ByFileName;
  zip.SetDestDir("C:\\out");
  zip.DoAll = true;
  zip.OverwriteMode = Always;
  EXPECT_EQ(zip.UnZip(), 3);
  CheckExtracted("C/out");
  ASSERT_GE(asked.size(), 2u);
  EXPECT_EQ(asked[0], asked[1]);  // asked again after the wrong label
}

TEST_F(SplitSetTest, FloppyRefusedStopsWithTheCancelError) {
  const int disks = static_cast<int>(parts_.size());
  MapDrive('A', "last", platform::DriveType::Removable);
  fs::copy_file(HostPath("C/split/" + parts_[disks - 1]), HostPath("last/set.zip"));
  TZipReader zip;
  TScriptedUI ui;  // the default handler's box, answered Cancel
  zip.SetUI(&ui);
  zip.SetZipName("A:\\set.zip");
  try {
    zip.ReadZip();
    zip.DoAll = true;
    zip.SetDestDir("C:\\out");
    zip.UnZip();
    FAIL();
  } catch (const EUserCanceled& e) {
    EXPECT_EQ(e.Message, "User canceled loading new disk.");
  }
  ASSERT_FALSE(ui.Boxes.empty());
  EXPECT_EQ(ui.Boxes[0].Text, "Please insert disk 1 of the multi-disk set.");
  EXPECT_EQ(ui.Boxes[0].Caption, "Confirm");
  EXPECT_EQ(ui.Boxes[0].Buttons, TEngineButtons::ebOKCancel);
}

// Regression: on a removable drive without an OnGetNextDisk handler, a disk whose label
// did not fit (or a missing file) was looked at again and again, forever.
TEST_F(SplitSetTest, FloppyWithoutAHandlerStopsInsteadOfLookingForever) {
  const int disks = static_cast<int>(parts_.size());
  MapDrive('A', "last", platform::DriveType::Removable);
  for (bool checkLabels : {true, false}) {
    fs::copy_file(HostPath("C/split/" + parts_[disks - 1]), HostPath("last/set.zip"),
                  fs::copy_options::overwrite_existing);
    TZipReader zip;
    zip.OnGetNextDisk = nullptr;
    zip.SetCheckDiskLabels(checkLabels);
    zip.KeepZipOpen = true;  // the last disk stays in hand when its file goes
    zip.SetZipName("A:\\set.zip");
    zip.DoAll = true;
    zip.SetDestDir("C:\\out");
    try {
      zip.ReadZip();
      ASSERT_EQ(zip.MultiMode(), mmSpan);
      // Disk 1 is asked for: its label never fits (the drive has none), or, unchecked,
      // the file is gone.
      if (!checkLabels) fs::remove(HostPath("last/set.zip"));
      zip.UnZip();
      FAIL() << checkLabels;
    } catch (const EFatalUnzipError& e) {
      EXPECT_EQ(e.Message, "Cannot find disk 1 of the archive: A:\\set.zip") << checkLabels;
    }
  }
}

TEST_F(SplitSetTest, BlockFilesFollowTheDefaultNames) {
  const int disks = static_cast<int>(parts_.size());
  for (int k = 1; k <= disks; ++k) {
    char name[32];
    std::snprintf(name, sizeof name, "C/blocks/backup.%03d", k);
    fs::create_directories(HostPath("C/blocks"));
    fs::copy_file(HostPath("C/split/" + parts_[k - 1]), HostPath(name));
  }
  std::string last = "C:\\blocks\\backup." + std::string(disks < 10 ? "00" : "0") + std::to_string(disks);
  TZipReader zip;
  zip.SortMode = ByFileName;
  zip.SetZipName(last);
  zip.ReadZip();
  EXPECT_EQ(zip.MultiMode(), mmBlocks);
  EXPECT_EQ(zip.NumberOfDisks, disks);
  EXPECT_EQ(zip.FileName(0), "big.txt");
  zip.DoAll = true;
  zip.SetDestDir("C:\\out");
  // During the run the indexes follow the disks; afterwards the view is in name order again.
  std::vector<std::string> started;
  zip.OnStartUnZip = [&](TObject*, int32_t FileIndex, const std::string& FName, bool&) {
    started.push_back(std::to_string(FileIndex) + " " + platform::ExtractFileName(FName));
  };
  EXPECT_EQ(zip.UnZip(), 3);
  EXPECT_EQ(started, (std::vector<std::string>{"0 small.txt", "1 big.txt", "2 noise.bin"}));
  EXPECT_EQ(zip.SortMode, ByFileName);
  EXPECT_EQ(zip.FileName(0), "big.txt");
  EXPECT_EQ(zip.FileName(2), "small.txt");
  CheckExtracted("C/out");
}

TEST_F(SplitSetTest, MissingBlockFileStopsInsteadOfAskingForever) {
  TZipReader zip;
  int calls = 0;
  zip.OnGetNextDisk = [&](TObject* Sender, int32_t NextDisk, std::string& FName) {
    ++calls;
    zip.DefaultGetNextDisk(Sender, NextDisk, FName);  // set.001, which does not exist
  };
  zip.SetZipName("C:\\split\\set.zip");
  zip.ReadZip();
  zip.DoAll = true;
  zip.SetDestDir("C:\\out");
  EXPECT_THROW(zip.UnZip(), EFatalUnzipError);
  EXPECT_LE(calls, 2);
}

}  // namespace
}  // namespace kolvane
