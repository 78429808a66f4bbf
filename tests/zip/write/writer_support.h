// Helpers of the writer's tests: a sandbox with files of known bytes and times, and the
// checks every archive we write must pass with the system's zip tools (Info-ZIP unzip and
// Python's zipfile): integrity test, and extraction to the same bytes, names and times.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>

#include "platform/datetime.h"
#include "platform/files.h"
#include "support/sandbox.h"
#include "support/zip_fixture.h"
#include "zip/read/reader_support.h"
#include "zip/write/zip_writer.h"

namespace kolvane::testing {

// Bytes that deflate cannot shrink.
inline std::string RandomBytes(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(gen() & 0xFF);
  return s;
}

// Text that deflates well.
inline std::string TextBytes(size_t n) {
  std::string s;
  for (int line = 0; s.size() < n; ++line)
    s += "line " + std::to_string(line) + ": the quick brown fox jumps over the lazy dog\r\n";
  s.resize(n);
  return s;
}

class WriterTest : public Sandbox {
 protected:
  // Writes a file below the sandbox ("C/src/a.txt") with the MS-DOS time `dos` (0: leave it).
  void MakeFile(const std::string& relative, const std::string& content, uint32_t dos = kTime1000) {
    WriteHostFile(relative, content);
    if (dos != 0) {
      ASSERT_TRUE(platform::FileSetDate(Win(relative), dos)) << relative;
    }
    expected_[relative] = content;
  }
  // The Windows path of a sandbox path on C: ("C/src/a.txt" -> "C:\src\a.txt").
  static std::string Win(const std::string& relative) {
    std::string w = relative.substr(0, 1) + ":\\" + relative.substr(2);
    for (char& c : w)
      if (c == '/') c = '\\';
    return w;
  }
  std::string Q(const std::string& relative) const { return ShellQuote(HostPath(relative)); }

  // Info-ZIP's and Python's integrity tests.
  void ExpectPeersAccept(const std::string& zipRel, const std::string& password = "") {
    std::string pw = password.empty() ? "" : " -P " + ShellQuote(password);
    int status = -1;
    std::string out = CaptureCommand("unzip -tq" + pw + " " + Q(zipRel) + " 2>&1", &status);
    EXPECT_EQ(status, 0) << "unzip -t: " << out;
    std::string py =
        "import sys, zipfile\n"
        "z = zipfile.ZipFile(sys.argv[1])\n"
        "if len(sys.argv) > 2: z.setpassword(sys.argv[2].encode())\n"
        "bad = z.testzip()\n"
        "sys.exit(0 if bad is None else 1)\n";
    WriteHostFile("check.py", py);
    out = CaptureCommand("python3 " + Q("check.py") + " " + Q(zipRel) + (password.empty() ? "" : " " + ShellQuote(password)) +
                             " 2>&1",
                         &status);
    EXPECT_EQ(status, 0) << "python zipfile: " << out;
  }

  // Extracts with unzip into C/out and compares every file: names (relative to C/out),
  // bytes and MS-DOS times with `want` (stored name -> sandbox path of the source).
  void ExpectUnzipGives(const std::string& zipRel, const std::map<std::string, std::string>& want,
                        const std::string& password = "") {
    std::filesystem::remove_all(HostPath("C/out"));
    std::filesystem::create_directories(HostPath("C/out"));
    std::string pw = password.empty() ? "" : " -P " + ShellQuote(password);
    ASSERT_EQ(RunCommand("unzip -q -o" + pw + " " + Q(zipRel) + " -d " + Q("C/out")), 0);
    std::set<std::string> got;
    for (auto& e : std::filesystem::recursive_directory_iterator(HostPath("C/out")))
      if (e.is_regular_file()) got.insert(std::filesystem::relative(e.path(), HostPath("C/out")).string());
    std::set<std::string> names;
    for (auto& [name, source] : want) names.insert(name);
    EXPECT_EQ(got, names);
    for (auto& [name, source] : want) {
      EXPECT_EQ(ReadHostFile("C/out/" + name), ReadHostFile(source)) << name;
      EXPECT_EQ(std::filesystem::last_write_time(HostPath("C/out/" + name)),
                std::filesystem::last_write_time(HostPath(source)))
          << name;
    }
  }

  // The stored names, in the central directory's order.
  std::vector<std::string> Names(const std::string& zipRel) {
    ZipFixture z;
    EXPECT_TRUE(z.Open(HostPath(zipRel))) << z.Error;
    std::vector<std::string> names;
    for (auto& e : z.Entries()) names.push_back(e.Name);
    return names;
  }

  // Every file of a host folder (recursively) whose name begins with "kolvane-": temporary
  // files, and a new archive kept because it could not be put in place.
  size_t TempFilesIn(const std::string& relative) {
    size_t n = 0;
    if (!std::filesystem::exists(HostPath(relative))) return 0;
    for (auto& e : std::filesystem::recursive_directory_iterator(HostPath(relative)))
      if (e.path().filename().string().rfind(platform::kTempFilePrefix, 0) == 0) ++n;
    return n;
  }

  static constexpr uint32_t kTime1000 = (45u << 25) | (6u << 21) | (15u << 16) | (10u << 11);  // 2025-06-15 10:00
  static constexpr uint32_t kTime1002 = kTime1000 | (2u << 5);                              // 10:02
  std::map<std::string, std::string> expected_;  // sandbox path -> bytes
};

}  // namespace kolvane::testing
