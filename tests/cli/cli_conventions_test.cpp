// kolvane-cli as a Unix tool: --help and --version everywhere, -q and -v, "--", zip's name
// list on standard input, --json read back by Python's json module, names with control
// characters escaped, host paths in messages, progress only on a terminal.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "support/cli_fixture.h"
#include "zip/read/reader_support.h"

namespace kolvane {
namespace {

namespace fs = std::filesystem;
using testing::CaptureCommand;
using testing::RunCommand;
using testing::ShellQuote;

using TRun = testing::TCliRun;

// Only the terminal test needs this path: it hands a whole command line to script(1), where the
// other tests start the program through the fixture's Cli.
const std::string kCli = std::string(KOLVANE_BIN_DIR) + "/kolvane-cli";

// Each test starts with the same three files in C/src and runs its commands from that folder.
// Sources are therefore named bare, and archives are written as ../name.zip so that they land in
// C, outside the folder being zipped.
class CliConventionsTest : public testing::CliSandbox {
 protected:
  void SetUp() override {
    Sandbox::SetUp();
    // Tests below rely on these contents: 5000 equal letters deflate well, while the three bytes
    // of b.txt gain nothing and are stored. The size 5000 is also read back from the JSON listing.
    WriteHostFile("C/src/a.txt", std::string(5000, 'a'));
    WriteHostFile("C/src/b.txt", "bee");
    WriteHostFile("C/src/with space.txt", "space");
  }
  // Runs kolvane-cli in C/src; stdin from `input` (a file, so no terminal).
  TRun Cli(const std::string& args, const std::string& input = "") {
    // The class name is needed here, because this Cli hides the base class's method of the same
    // name.
    return CliSandbox::Cli(args, testing::TCliCall{.Folder = HostPath("C/src"), .Input = input});
  }
  // Runs a Python expression over the JSON document `json`, bound to d; what it prints.
  std::string Py(const std::string& json, const std::string& expression) {
    WriteHostFile("doc.json", json);
    // The document travels in a file, so only the expression needs shell quoting. It is pasted
    // into print(...), so "d['a'], d['b']" prints both values with a space between and a newline
    // at the end. With 2>&1 a Python error becomes part of the result and shows up in the failed
    // comparison.
    return CaptureCommand("python3 -c " +
                          ShellQuote("import json,sys; d=json.load(open(sys.argv[1])); print(" + expression + ")") +
                          " " + Q("doc.json") + " 2>&1");
  }
  // Entry names in archive order, as Info-ZIP reports them, so what kolvane-cli wrote is judged by
  // another program.
  std::vector<std::string> Names(const std::string& zipRel) {
    std::vector<std::string> names;
    std::stringstream ss(CaptureCommand("unzip -Z1 " + Q(zipRel)));
    for (std::string line; std::getline(ss, line);) names.push_back(line);
    return names;
  }
};

TEST_F(CliConventionsTest, EveryCommandHasHelpAndTheVersionIsKnown) {
  for (const char* command :
       {"list", "test", "unzip", "zip", "sets", "history", "backup", "restore", "synch", "set", "schedule"}) {
    for (const std::string& form : {std::string(command) + " --help", std::string(command) + " -h",
                                    "help " + std::string(command), std::string(command) + " x -- y --help"}) {
      TRun r = Cli(form);
      if (form.find(" -- ") != std::string::npos) {
        // After "--" a --help is a name like any other.
        EXPECT_EQ(r.Out.find("usage: kolvane-cli "), std::string::npos) << form;
        // Status and messages are left open for this form, as x and y name nothing the fixture
        // made; only the usage text must be absent.
        continue;
      }
      EXPECT_EQ(r.Status, 0) << form << r.Err;
      // A search from the right that starts at 0 can match only at 0, so the result is 0 when the
      // output begins with this text and npos otherwise.
      EXPECT_EQ(r.Out.rfind("usage: kolvane-cli " + std::string(command), 0), 0u) << form << "\n" << r.Out;
      EXPECT_NE(r.Out.find("-q "), std::string::npos) << form;
      EXPECT_EQ(r.Err, "") << form;
    }
  }
  for (const char* form : {"--version", "list --version"}) {
    TRun r = Cli(form);
    EXPECT_EQ(r.Status, 0) << form;
    EXPECT_EQ(r.Out, "kolvane-cli " KOLVANE_TEST_VERSION "\n") << form;
  }
  for (const char* form : {"--help", "-h", "help"}) {
    TRun r = Cli(form);
    EXPECT_EQ(r.Status, 0) << form;
    EXPECT_NE(r.Out.find("commands:"), std::string::npos) << form;
  }
  // No command, an unknown command or option: the usage on stderr, exit 2.
  for (const char* form : {"", "frobnicate", "--frobnicate", "zip -q -v x.zip a.txt"}) {
    TRun r = Cli(form);
    EXPECT_EQ(r.Status, 2) << form;
    EXPECT_EQ(r.Out, "") << form;
    EXPECT_NE(r.Err, "") << form;
  }
}

TEST_F(CliConventionsTest, QuietPrintsOnlyErrorsAndVerboseOneLinePerFile) {
  TRun r = Cli("zip -q ../q.zip a.txt b.txt");
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(r.Out, "");
  EXPECT_EQ(r.Err, "");
  r = Cli("-q zip ../q.zip nothere.txt");  // before the command too; an error still shows
  EXPECT_NE(r.Err.find("nothere.txt"), std::string::npos) << r.Err;
  EXPECT_EQ(r.Out, "");

  r = Cli("zip -v ../v.zip a.txt b.txt");
  EXPECT_EQ(r.Status, 0) << r.Err;
  // The text stops before the percentage, which depends on the compressor. A stored file has no
  // such doubt, so b.txt is matched to the closing bracket.
  EXPECT_NE(r.Out.find("  adding: " + HostPath("C/src/a.txt") + " (deflated "), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("  adding: " + HostPath("C/src/b.txt") + " (stored 0%)"), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("2 file(s) zipped.\n"), std::string::npos) << r.Out;

  r = Cli("unzip -v ../v.zip -d ../out");
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_NE(r.Out.find("  inflating: " + HostPath("C/out/a.txt") + "\n"), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("2 file(s) unzipped."), std::string::npos) << r.Out;
  // The run above already put both files in ../out, so this one needs -o to write over them
  // without a question.
  r = Cli("unzip -q -o ../v.zip -d ../out");
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(r.Out, "");

  r = Cli("test -v ../v.zip");
  EXPECT_NE(r.Out.find("    testing: a.txt"), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find(" OK\n"), std::string::npos) << r.Out;
  EXPECT_EQ(Cli("test -q ../v.zip").Out, "");
}

TEST_F(CliConventionsTest, ZipReadsNamesFromStandardInputAndDashDashEndsOptions) {
  // Three lines give two names: the empty line is skipped, and the last one loses its carriage
  // return but keeps its inner space, since a name ends only at the line's end.
  TRun r = Cli("zip ../list.zip -", "a.txt\n\nwith space.txt\r\n");
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(r.Out, "2 file(s) zipped.\n");
  EXPECT_EQ(Names("C/list.zip"), (std::vector<std::string>{"a.txt", "with space.txt"}));
  // The "-" must be taken as the sign for standard input, not as the name of an archive to make.
  EXPECT_FALSE(HostExists("C/src/-.zip"));

  r = Cli("zip ../empty.zip -", "");
  EXPECT_EQ(r.Status, 2);
  EXPECT_NE(r.Err.find("no file names on standard input"), std::string::npos) << r.Err;
  EXPECT_FALSE(HostExists("C/empty.zip"));

  // After "--" a name that looks like an option is a file.
  WriteHostFile("C/src/-v", "dash");
  r = Cli("zip ../dash.zip -- -v");
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(Names("C/dash.zip"), std::vector<std::string>{"-v"});
  // And in list, test and unzip: an archive or a pattern that begins with "-".
  ASSERT_EQ(RunCommand("cp " + Q("C/dash.zip") + " " + Q("C/src/-d.zip")), 0);
  EXPECT_EQ(Cli("list -- -d.zip").Status, 0);
  EXPECT_EQ(Cli("test -- -d.zip").Out, "All files check OK.\n");
  // The first -d comes before "--" and still sets the target folder. After it, -d.zip is the
  // archive and -v the entry to extract.
  r = Cli("unzip -d ../out -- -d.zip -v");
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(ReadHostFile("C/out/-v"), "dash");
}

TEST_F(CliConventionsTest, ControlCharactersInNamesAreEscaped) {
  ASSERT_EQ(RunCommand("python3 -c " +
                       ShellQuote("import zipfile,sys\n"
                                  "z=zipfile.ZipFile(sys.argv[1],'w')\n"
                                  "z.writestr('x\\x1b[31mred\\x07.txt','hi')\n"
                                  "z.writestr('ok.txt','ok')\n"
                                  "z.close()") +
                       " " + Q("C/esc.zip")),
            0);
  for (const char* command : {"list ../esc.zip", "test -v ../esc.zip"}) {
    TRun r = Cli(command);
    EXPECT_EQ(r.Status, 0) << command << r.Err;
    EXPECT_EQ(r.Out.find('\x1b'), std::string::npos) << command;
    EXPECT_EQ(r.Out.find('\a'), std::string::npos) << command;
    // Caret notation adds 0x40 to the control code: ESC 0x1b becomes 0x5b, "^[", and BEL 0x07
    // becomes 0x47, "^G". The second "[" belongs to the name itself.
    EXPECT_NE(r.Out.find("x^[[31mred^G.txt"), std::string::npos) << command << r.Out;
  }
  // JSON keeps the real name, escaped the JSON way.
  TRun r = Cli("list --json ../esc.zip");
  EXPECT_EQ(r.Out.find('\x1b'), std::string::npos);
  // Python does the comparison and prints only True, so no control character has to pass through
  // the expected text.
  EXPECT_EQ(Py(r.Out, "d['entries'][0]['name'] == 'x\\x1b[31mred\\x07.txt'"), "True\n") << r.Out;
}

TEST_F(CliConventionsTest, MessagesNameHostPaths) {
  TRun r = Cli("list ../nothere.zip");
  EXPECT_EQ(r.Status, 2);
  EXPECT_NE(r.Err.find(HostPath("C/nothere.zip")), std::string::npos) << r.Err;
  // Drive-letter paths are the form used inside the program; a user of the host must not meet them
  // in a message.
  EXPECT_EQ(r.Err.find("C:\\"), std::string::npos) << r.Err;
  // A file that is not an archive at all says so.
  r = Cli("list a.txt");
  EXPECT_EQ(r.Status, 2);
  EXPECT_NE(r.Err.find("a.txt: not a zip archive"), std::string::npos) << r.Err;
}

// A listing leaves every file as it found it, even a killed run's litter, which the next
// command that writes clears.
TEST_F(CliConventionsTest, ReadOnlyCommandsTouchNoFile) {
  ASSERT_EQ(Cli("zip ../r.zip a.txt").Status, 0);
  // The litter is planted after the first zip, because a command that writes would clear it before
  // the listing commands were tried.
  WriteHostFile("C/Temp/kolvane-0badc0de.tmp", "left by a killed run");
  for (const char* command : {"list ../r.zip", "test ../r.zip", "sets", "history", "list --json ../r.zip", "schedule"}) {
    Cli(command);
    EXPECT_TRUE(HostExists("C/Temp/kolvane-0badc0de.tmp")) << command;
  }
  ASSERT_EQ(Cli("zip ../r.zip b.txt").Status, 0);
  EXPECT_FALSE(HostExists("C/Temp/kolvane-0badc0de.tmp"));
}

TEST_F(CliConventionsTest, ListAndTestGiveJson) {
  ASSERT_EQ(Cli("zip ../j.zip a.txt b.txt").Status, 0);
  TRun r = Cli("list --json ../j.zip");
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(Py(r.Out, "d['files'], [e['name'] for e in d['entries']], d['entries'][0]['size'], d['archive']"),
            "2 ['a.txt', 'b.txt'] 5000 " + HostPath("C/j.zip") + "\n")
      << r.Out;
  // Python prints the JSON value false as False.
  EXPECT_EQ(Py(r.Out, "d['entries'][0]['method'], d['entries'][1]['method'], d['entries'][0]['encrypted']"),
            "Deflated Stored False\n");

  r = Cli("test --json ../j.zip");
  EXPECT_EQ(r.Status, 0);
  EXPECT_EQ(Py(r.Out, "d['command'], d['files'], d['failed'], d['left_out'], d['exit_status']"),
            "test 2 [] [] 0\n")
      << r.Out;

  // A damaged entry: one failure with its name, exit status 1, and still one document.
  ASSERT_EQ(RunCommand("python3 -c " +
                       ShellQuote("import struct,sys\n"
                                  "d=bytearray(open(sys.argv[1],'rb').read())\n"
                                  "n,x=struct.unpack('<HH',d[26:30])\n"
                                  "d[30+n+x+1]^=0xFF\n"
                                  "open(sys.argv[2],'wb').write(d)") +
                       " " + Q("C/j.zip") + " " + Q("C/bad.zip")),
            0);
  // The flipped byte is the second of a.txt's data: the local header takes 30 bytes, and the name
  // and extra lengths at offsets 26 and 28 are skipped too. With the 5-letter name that is offset
  // 36 plus the extra field. The entry for b.txt stays whole, so exactly one name is listed.
  r = Cli("test --json ../bad.zip");
  EXPECT_EQ(r.Status, 1) << r.Out;
  EXPECT_EQ(Py(r.Out, "d['exit_status'], [f['name'] for f in d['failed']]"), "1 ['a.txt']\n") << r.Out;

  // An archive that can't be opened gives status 2, apart from the 1 for a damaged entry, and
  // standard output still holds a document that parses.
  r = Cli("test --json ../nothere.zip");
  EXPECT_EQ(r.Status, 2);
  EXPECT_EQ(Py(r.Out, "d['exit_status'], len(d['errors'])"), "2 1\n") << r.Out;

  // --json where no JSON is made is refused, not ignored.
  EXPECT_EQ(Cli("zip --json ../k.zip a.txt").Status, 2);
  EXPECT_FALSE(HostExists("C/k.zip"));
}

TEST_F(CliConventionsTest, ProgressOnlyOnATerminal) {
  WriteHostFile("C/src/big.bin", std::string(3 << 20, 'x'));
  TRun r = Cli("zip ../big.zip big.bin");
  EXPECT_EQ(r.Out, "1 file(s) zipped.\n");  // no terminal: no percentage
  // This trial run finds out whether script(1) works here. The check without a terminal has
  // already been made, so a skip loses only the rest.
  if (RunCommand("script -qec true /dev/null") != 0) GTEST_SKIP() << "no script(1) to make a terminal";
  // script gives the command a terminal of its own and passes on what it prints. The path is
  // quoted twice, once for the shell that script starts and once for the outer shell. The archive
  // exists from the run above, hence --replace.
  const std::string out = CaptureCommand("cd " + Q("C/src") + " && script -qec " +
                                         ShellQuote(ShellQuote(kCli) + " zip --replace ../big.zip big.bin") +
                                         " /dev/null </dev/null");
  EXPECT_NE(out.find("100%"), std::string::npos) << out;
  EXPECT_NE(out.find("1 file(s) zipped."), std::string::npos) << out;
  const std::string quiet = CaptureCommand("cd " + Q("C/src") + " && script -qec " +
                                           ShellQuote(ShellQuote(kCli) + " zip -q --replace ../big.zip big.bin") +
                                           " /dev/null </dev/null");
  // Looking for the bare sign catches progress at any stage, not just the final 100%: -q must
  // silence it even on a terminal.
  EXPECT_EQ(quiet.find('%'), std::string::npos) << quiet;
}

}  // namespace
}  // namespace kolvane
