// The shell-link reader: ".lnk" files built by hand from the published Shell Link format,
// damaged ones as rows of bytes, and ".desktop" launchers.
#include "platform/link_reader.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "platform/files.h"
#include "platform/system.h"
#include "support/lnk_builder.h"
#include "support/sandbox.h"

namespace kolvane {
namespace {

using namespace testing::lnk;

// Checks the two in-memory parsers, ParseShellLink and ParseDesktopEntry, and then ReadShellLink,
// which takes a file by its Windows path. Small builders assemble whole links from a header, an ID
// list, a LinkInfo block and counted strings, and the tests patch, cut or scramble copies of them.
// The parsers report damage through their return value, while ReadShellLink throws an ELinkError
// with a fixed text. Offsets in the damaged rows are counted by hand from what NetworkLink builds,
// so changing its strings shifts them.
std::string LocalLink() {
  // The parts must follow in the order the format fixes, and each needs its flag in the header,
  // since the flags alone tell the reader what comes next.
  return Header(kHasIDList | kHasLinkInfo | kHasName | kHasWorkingDir | kIsUnicode) + IDList() +
         LinkInfo("C:\\Apps\\Editor\\edit.exe", "", "") + Counted16("My editor") + Counted16("C:\\Work");
}

std::string NetworkLink() {
  return Header(kHasLinkInfo) + LinkInfo("C:\\Mapped\\tool.exe", "\\\\SERVER\\Share", "Tools\\tool.exe");
}

TEST(ShellLinkTest, ReadsTheLocalBasePathAndTheStrings) {
  TShellLink link;
  ASSERT_EQ(ParseShellLink(LocalLink(), link), TLinkParseResult::lpOK);
  EXPECT_EQ(link.Path, "C:\\Apps\\Editor\\edit.exe");
  EXPECT_EQ(link.Description, "My editor");
  EXPECT_EQ(link.WorkingDirectory, "C:\\Work");
  EXPECT_EQ(link.ShowCommand, 1);
}

TEST(ShellLinkTest, PrefersTheNetworkPath) {
  TShellLink link;
  ASSERT_EQ(ParseShellLink(NetworkLink(), link), TLinkParseResult::lpOK);
  // The share and the suffix are joined with one added backslash; the local path in the same block
  // is passed over.
  EXPECT_EQ(link.Path, "\\\\SERVER\\Share\\Tools\\tool.exe");
}

// A LinkInfo block with the 0x24-byte header: an 8-bit local path that lost its accents,
// and the UTF-16 copy (here "C:\\Données\\é.exe", é = U+00E9) that kept them.
std::string UnicodeLinkInfo() {
  const std::string ansi = "C:\\Donn?es\\?.exe";
  std::string wide;
  for (char16_t c : std::u16string(u"C:\\Donn\u00E9es\\\u00E9.exe")) U16(wide, c);
  U16(wide, 0);
  const uint32_t header = 0x24;
  // With 16 characters in ansi, the local path starts at 36, its empty suffix at 53, the wide path
  // at 54 and the wide suffix at 88. The block ends at 90.
  const uint32_t localOff = header, suffixOff = localOff + static_cast<uint32_t>(ansi.size() + 1);
  const uint32_t localW = suffixOff + 1, suffixW = localW + static_cast<uint32_t>(wide.size());
  std::string body = ansi + '\0' + '\0' + wide + std::string(2, '\0');
  std::string s;
  U32(s, header + static_cast<uint32_t>(body.size()));  // LinkInfoSize
  U32(s, header);                                       // LinkInfoHeaderSize
  U32(s, 1);                                            // VolumeIDAndLocalBasePath
  U32(s, 0);                                            // VolumeIDOffset (not read)
  U32(s, localOff);                                     // LocalBasePathOffset
  U32(s, 0);                                            // CommonNetworkRelativeLinkOffset
  U32(s, suffixOff);                                    // CommonPathSuffixOffset
  U32(s, localW);                                       // LocalBasePathOffsetUnicode
  U32(s, suffixW);                                      // CommonPathSuffixOffsetUnicode
  return s + body;
}

TEST(ShellLinkTest, PrefersTheUnicodeCopiesOfThePath) {
  TShellLink link;
  ASSERT_EQ(ParseShellLink(Header(kHasLinkInfo) + UnicodeLinkInfo(), link), TLinkParseResult::lpOK);
  // The literal is split after \xA9 because a hex escape takes every hex digit that follows, and
  // the "e" of "es" would become part of it.
  EXPECT_EQ(link.Path, "C:\\Donn\xC3\xA9" "es\\\xC3\xA9.exe");
  // A UTF-16 copy whose terminator is missing is refused, not read past the block.
  std::string open = Header(kHasLinkInfo) + UnicodeLinkInfo();
  // The last two bytes are the terminator of the empty UTF-16 suffix. Changing the low one makes
  // it the character x, so no zero unit is left before the end of the block.
  open[open.size() - 2] = 'x';
  EXPECT_EQ(ParseShellLink(open, link), TLinkParseResult::lpBadLinkInfo);
}

TEST(ShellLinkTest, ALinkWithoutLinkInfoHasNoTarget) {
  TShellLink link;
  // The ID list is stepped over and not turned into a path, so the parse succeeds with an empty
  // Path.
  ASSERT_EQ(ParseShellLink(Header(kHasIDList) + IDList(), link), TLinkParseResult::lpOK);
  EXPECT_EQ(link.Path, "");
}

TEST(ShellLinkTest, ALongPathIsCutToTheLimit) {
  TShellLink link;
  // This makes 407 characters. Too long a path is shortened and still counts as lpOK.
  const std::string longPath = "C:\\" + std::string(400, 'x') + ".exe";
  ASSERT_EQ(ParseShellLink(Header(kHasLinkInfo) + LinkInfo(longPath, "", ""), link), TLinkParseResult::lpOK);
  EXPECT_EQ(link.Path.size(), kMaxLinkPath);
}

// Damaged links: every row must be refused (or read as far as it is sound) without reading
// past the data.
std::string Patch32(std::string s, size_t at, uint32_t v) {
  std::string f;
  U32(f, v);
  // Overwrites four bytes in place, so the length and all later offsets stay as they were. The
  // string came in by value, which leaves the caller's link intact for the next row.
  return s.replace(at, 4, f);
}

std::string Poke(std::string s, size_t at, char v) {
  s[at] = v;
  return s;
}

TEST(ShellLinkTest, DamagedLinksAreRefused) {
  const std::string local = LocalLink();
  const std::string net = NetworkLink();
  // Within the block the local path starts at 0x1C + 0x11 = 45. It takes 19 bytes with its
  // terminator, so the network link starts at 64 and its net name offset field is at 72.
  const size_t info = 0x4C;  // NetworkLink has no IDList: LinkInfo right after the header
  const struct {
    const char* Name;
    std::string Bytes;
    // lpNotALink means the leading bytes do not identify a link, lpTruncated that the data ends
    // before a declared size, and lpBadLinkInfo that a size or offset inside LinkInfo contradicts
    // its block.
    TLinkParseResult Expected;
  } rows[] = {
      {"empty", "", TLinkParseResult::lpNotALink},
      {"text", "[Desktop Entry]\nExec=x\n", TLinkParseResult::lpNotALink},
      {"wrong header size", Patch32(local, 0, 0x4D), TLinkParseResult::lpNotALink},
      {"wrong class id", Poke(local, 8, 0x7F), TLinkParseResult::lpNotALink},
      {"header cut short", local.substr(0, 40), TLinkParseResult::lpTruncated},
      {"ID list size without the list", Header(kHasIDList) + std::string("\xFF\x7F", 2), TLinkParseResult::lpTruncated},
      {"ID list size missing", Header(kHasIDList) + std::string("\x01", 1), TLinkParseResult::lpTruncated},
      {"link info cut short", net.substr(0, net.size() - 5), TLinkParseResult::lpTruncated},
      {"link info size beyond the data", Patch32(net, info, 0x7FFFFFFF), TLinkParseResult::lpTruncated},
      {"link info size below its header", Patch32(net, info, 8), TLinkParseResult::lpBadLinkInfo},
      {"header size beyond the block", Patch32(net, info + 4, 0x1000), TLinkParseResult::lpBadLinkInfo},
      {"local path offset beyond the block", Patch32(net, info + 16, 0x1000), TLinkParseResult::lpBadLinkInfo},
      {"network link offset beyond the block", Patch32(net, info + 20, 0xFFFFFFF0), TLinkParseResult::lpBadLinkInfo},
      {"suffix offset beyond the block", Patch32(net, info + 24, 0x7FFFFFFF), TLinkParseResult::lpBadLinkInfo},
      {"net name offset beyond its link", Patch32(net, info + 0x1C + 0x11 + 19 + 8, 0x500), TLinkParseResult::lpBadLinkInfo},
      {"network link size beyond the block", Patch32(net, info + 0x1C + 0x11 + 19, 0x7FFFFFFF), TLinkParseResult::lpBadLinkInfo},
      {"unterminated path", Header(kHasLinkInfo) + LinkInfo("C:\\a.exe", "", "").substr(0, 0x1C + 0x11 + 8) ,
       TLinkParseResult::lpTruncated},
  };
  for (const auto& r : rows) {
    TShellLink link;
    EXPECT_EQ(ParseShellLink(r.Bytes, link), r.Expected) << r.Name;
  }
}

TEST(ShellLinkTest, EveryCutOfASoundLinkIsSafe) {
  for (const std::string& whole : {LocalLink(), NetworkLink()}) {
    for (size_t n = 0; n < whole.size(); ++n) {
      TShellLink link;
      // Only the string tail may be cut without refusing the link.
      const TLinkParseResult r = ParseShellLink(std::string_view(whole).substr(0, n), link);
      // A refusal is fine at any length. Success must come with a path, which shows that LinkInfo
      // was still whole.
      if (r == TLinkParseResult::lpOK) {
        EXPECT_FALSE(link.Path.empty()) << n;
      }
    }
  }
}

TEST(ShellLinkTest, ScrambledBytesNeverReadPastTheData) {
  // Fixed seed: the same scrambles each run. Run under the address sanitizer, any read past
  // the data stops the test.
  std::mt19937 gen(20260301);
  // The flags announce one LinkInfo block; the network block behind it is surplus data that a
  // scrambled size can reach into.
  const std::string sound = Header(kHasIDList | kHasLinkInfo) + IDList() + UnicodeLinkInfo() + NetworkLink().substr(0x4C);
  for (int round = 0; round < 3000; ++round) {
    std::string bytes = sound;
    const int flips = 1 + static_cast<int>(gen() % 6);
    // Changes start behind the header, so its signature and flags stay valid and the parser gets
    // as far as the variable parts.
    for (int f = 0; f < flips; ++f) bytes[0x4C + gen() % (bytes.size() - 0x4C)] = static_cast<char>(gen());
    // The length runs from the bare header up to the full size; the + 1 lets a round keep every
    // byte.
    bytes.resize(0x4C + gen() % (bytes.size() - 0x4C + 1));
    TShellLink link;
    if (ParseShellLink(bytes, link) == TLinkParseResult::lpOK) {
      EXPECT_LE(link.Path.size(), kMaxLinkPath);
    }
  }
}

TEST(DesktopEntryTest, TakesTryExecElseTheFirstWordOfExec) {
  const struct {
    const char* Text;
    // Tells whether a [Desktop Entry] group was found, not whether it names a program: the
    // Type=Link row is true with an empty one.
    bool Ok;
    const char* Program;
  } rows[] = {
      {"[Desktop Entry]\nName=Ed\nExec=gedit %U\n", true, "gedit"},
      {"[Desktop Entry]\nTryExec=/opt/ed/bin/ed\nExec=ed-launch %F\n", true, "/opt/ed/bin/ed"},
      {"[Desktop Entry]\r\nExec=\"/opt/My App/run\" --x\r\n", true, "/opt/My App/run"},
      {"[Desktop Action New]\nExec=other\n[Desktop Entry]\nExec=main\n", true, "main"},
      {"[Desktop Entry]\nType=Link\nURL=https://example.org\n", true, ""},
      {"Exec=gedit\n", false, ""},
      {"", false, ""},
  };
  for (const auto& r : rows) {
    // The placeholder shows that the parser sets the program even when it returns false, as those
    // rows expect an empty string.
    std::string program = "?";
    EXPECT_EQ(ParseDesktopEntry(r.Text, program), r.Ok) << r.Text;
    EXPECT_EQ(program, r.Program) << r.Text;
  }
}

class ReadShellLinkTest : public testing::Sandbox {};

TEST_F(ReadShellLinkTest, ReadsLinkFilesAndReportsTheFixedTexts) {
  WriteHostFile("C/L/edit.lnk", LocalLink());
  EXPECT_EQ(ReadShellLink("C:\\L\\edit.lnk").Path, "C:\\Apps\\Editor\\edit.exe");

  // A launcher's program is looked up on PATH, as a Windows path.
  WriteHostFile("C/bin/tool", "#!/bin/sh\n");
  WriteHostFile("C/L/tool.desktop", "[Desktop Entry]\nExec=tool --go\n");
  // The environment belongs to the whole process, so PATH is put back below for the tests that
  // follow.
  const std::string saved = platform::GetEnv("PATH");
  setenv("PATH", ("relative:" + HostPath("C/bin")).c_str(), 1);
  EXPECT_EQ(ReadShellLink("C:\\L\\tool.desktop").Path, "C:\\bin\\tool");
  WriteHostFile("C/L/gone.desktop", "[Desktop Entry]\nExec=no-such-program\n");
  // A launcher whose program is not on PATH gives an empty Path, not an exception.
  EXPECT_EQ(ReadShellLink("C:\\L\\gone.desktop").Path, "");
  setenv("PATH", saved.c_str(), 1);

  // Keeps the 76-byte header and four bytes more, so this file is recognised as a link but ends
  // early. The junk file fails at the signature, yet both give the same text.
  WriteHostFile("C/L/bad.lnk", LocalLink().substr(0, 80));
  WriteHostFile("C/L/junk.lnk", "not a link at all");
  const struct {
    const char* Path;
    const char* Text;
  } rows[] = {{"C:\\L\\none.lnk", "Link not found."}, {"C:\\L\\bad.lnk", "Read error."}, {"C:\\L\\junk.lnk", "Read error."}};
  for (const auto& r : rows) {
    try {
      ReadShellLink(r.Path);
      // Reached only when nothing was thrown; without it a link read by mistake would pass
      // unnoticed.
      ADD_FAILURE() << r.Path << " was read";
    } catch (const ELinkError& e) {
      EXPECT_EQ(e.Message, r.Text) << r.Path;
    }
  }
}

}  // namespace
}  // namespace kolvane
