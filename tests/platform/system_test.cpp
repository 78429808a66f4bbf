// The shell's "open" (never through a shell), code pages and the environment.
#include "platform/system.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/exception.h"
#include "support/sandbox.h"

namespace kolvane::platform {
namespace {

// Runs ShellOpen against small scripts and checks exactly which arguments reach the started
// program. SetUp installs one script both as a plain program and as xdg-open at the front of PATH;
// it records its arguments in out.txt. Output waits for that file, reads it and removes it, so it
// has to be called after each successful open and before the next. A separate test covers code
// pages and environment values.
class ShellOpenTest : public testing::Sandbox {
 protected:
  void SetUp() override {
    Sandbox::SetUp();
    // A program that writes its arguments, one a line, into out.txt beside itself; the same
    // program stands in for xdg-open on PATH.
    const std::string script = "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" +
                               HostPath("C/Bin/out.tmp") + "\"\nmv \"" + HostPath("C/Bin/out.tmp") + "\" \"" +
                               HostPath("C/Bin/out.txt") + "\"\n";
    // The script fills out.tmp and then renames it, so Output cannot pick up a half-written
    // out.txt.
    WriteHostFile("C/Bin/show-args", script);
    WriteHostFile("C/Bin/xdg-open", script);
    ::chmod(HostPath("C/Bin/show-args").c_str(), 0755);
    ::chmod(HostPath("C/Bin/xdg-open").c_str(), 0755);
    // Kept so that TearDown can restore it; an unset PATH is treated as empty.
    const char* path = std::getenv("PATH");
    oldPath_ = path ? path : "";
    ::setenv("PATH", (HostPath("C/Bin") + ":" + oldPath_).c_str(), 1);
  }
  void TearDown() override {
    ::setenv("PATH", oldPath_.c_str(), 1);
    Sandbox::TearDown();
  }
  // What the started program received; waits for it to finish (it runs detached).
  std::string Output() {
    // Polls up to 500 times, 10 ms apart, so it waits about 5 seconds at most.
    for (int i = 0; i < 500 && !HostExists("C/Bin/out.txt"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::string out = ReadHostFile("C/Bin/out.txt");
    ::unlink(HostPath("C/Bin/out.txt").c_str());
    return out;
  }
  std::string oldPath_;
};

TEST_F(ShellOpenTest, AProgramGetsItsParametersAsWordsWithoutAShell) {
  WriteHostFile("C/Data/doc.txt", "d");
  ASSERT_TRUE(ShellOpen("C:\\Bin\\show-args", "one \"two words\" $(touch pwned);x C:\\Data\\doc.txt a\\\"b \"\""));
  EXPECT_EQ(Output(), "one\ntwo words\n$(touch\npwned);x\n" + HostPath("C/Data/doc.txt") + "\na\"b\n\n");
  EXPECT_FALSE(HostExists("C/Bin/pwned"));
}

TEST_F(ShellOpenTest, DocumentsAndUrlsGoToXdgOpen) {
  WriteHostFile("C/Data/report.doc", "r");
  ASSERT_TRUE(ShellOpen("c:\\data\\REPORT.doc"));
  // The document reaches xdg-open as a host path in its stored spelling, whatever case the caller
  // used.
  EXPECT_EQ(Output(), HostPath("C/Data/report.doc") + "\n");
  ASSERT_TRUE(ShellOpen("http://www.example.com/a?b=c;d&e"));
  // The URL goes through unchanged as one argument; ?, ; and & have no effect.
  EXPECT_EQ(Output(), "http://www.example.com/a?b=c;d&e\n");
}

TEST_F(ShellOpenTest, MissingTargetsFail) {
  EXPECT_FALSE(ShellOpen("C:\\Data\\none.doc"));
  EXPECT_EQ(LastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(ShellOpen("Q:\\prog"));
  EXPECT_FALSE(ShellOpen("no-such-program-kolvane"));
  EXPECT_EQ(LastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(ShellOpen(""));
}

TEST(SystemText, CodePagesAndEnvironment) {
  std::string all;
  // Covers byte values 1 to 255; both conversions must leave them as they are.
  for (int c = 1; c < 256; ++c) all += static_cast<char>(c);
  EXPECT_EQ(OemToAnsi(all), all);
  EXPECT_EQ(AnsiToOem(all), all);
  ::setenv("KOLVANE_TEST_VALUE", "v=1", 1);
  EXPECT_EQ(GetEnv("KOLVANE_TEST_VALUE"), "v=1");
  ::unsetenv("KOLVANE_TEST_VALUE");
  // An unset variable reads as an empty string.
  EXPECT_EQ(GetEnv("KOLVANE_TEST_VALUE"), "");
}

}  // namespace
}  // namespace kolvane::platform
