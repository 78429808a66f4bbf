// The test of a set's archive: every entry decompressed and its check compared, nothing
// written, whatever the list shows. Shared by the window's "Test" and kolvane-cli test --set.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "zip/write/zip_writer.h"

namespace kolvane {

inline constexpr const char* kAllFilesOK = "All files check OK.";
inline constexpr const char* kIntegrityTestFailed = "Test complete,  integrity test failed.";

// "Testing - NAME", the totals line while an entry is tested.
std::string TestingLine(const std::string& fullName);

// What the test tells as it goes; each may be empty.
struct TTestEvents {
  std::function<void(int32_t index, int32_t count)> OnTesting;  // before entry `index`
  std::function<void(int32_t index)> OnPassed;
  // `reason` is the engine's (a wrong password, AES data that fails its code), "" for bad
  // data or a bad CRC; FailedEntryText words it.
  std::function<void(int32_t index, const std::string& reason)> OnFailed;
};

struct TTestRun {
  int32_t Count = 0;   // entries tested
  int32_t Failed = 0;  // of which failed
  int64_t Bytes = 0;   // the uncompressed bytes of the entries tested
  std::string FirstError;  // the first failure, "NAME failed: REASON." as told
  bool AllOK() const { return Failed == 0; }
};

// Reads the archive's directory and tests each entry in directory order, afresh (a result
// remembered from an earlier test is forgotten first). Each failure is told once, through
// OnFailed (the engine's CRC event stays quiet meanwhile). An engine error ends the test and
// is raised. The set's password (`password`, "" for none) lives in the engine for the run.
TTestRun RunTest(TZipWriter& zip, const std::string& archive, const std::string& password, const TTestEvents& events);

// The closing message: "All files check OK." or "Test complete,  integrity test failed.".
inline const char* TestResultMessage(const TTestRun& run) { return run.AllOK() ? kAllFilesOK : kIntegrityTestFailed; }

}  // namespace kolvane
