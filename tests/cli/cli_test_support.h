// Helpers of the command-line tests: a command run in a sandbox folder, and the names an
// archive stores as a peer (Python's zipfile) reads them.
#pragma once

#include <set>
#include <string>

#include "support/sandbox.h"
#include "zip/read/reader_support.h"

namespace kolvane::testing {

// Runs `command` in host folder `folder`, stdin from /dev/null, stderr through `errFile`.
inline TCliRun RunIn(const std::string& folder, const std::string& command, const std::string& errFile) {
  TCliRun r;
  r.Out = CaptureCommand("cd " + ShellQuote(folder) + " && " + command + " </dev/null 2>" + ShellQuote(errFile),
                         &r.Status);
  r.Err = ReadWholeHostFile(errFile);
  return r;
}

// The names stored in a host archive, byte for byte.
inline std::set<std::string> StoredNamesOf(const std::string& archive, const std::string& folder,
                                           const std::string& errFile) {
  const TCliRun r = RunIn(folder,
                          "python3 -c " +
                              ShellQuote("import sys,zipfile\nfor i in zipfile.ZipFile(sys.argv[1]).infolist():\n"
                                         "  sys.stdout.buffer.write(i.filename.encode('utf-8','surrogateescape')+b'\\0')") +
                              " " + ShellQuote(archive),
                          errFile);
  std::set<std::string> names;
  size_t start = 0;
  for (size_t end; (end = r.Out.find('\0', start)) != std::string::npos; start = end + 1)
    names.insert(r.Out.substr(start, end - start));
  return names;
}

}  // namespace kolvane::testing
