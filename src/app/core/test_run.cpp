#include "app/core/test_run.h"

#include <optional>

#include "app/core/set_encryption.h"
#include "platform/scope_guard.h"

namespace kolvane {

std::string TestingLine(const std::string& fullName) { return "Testing - " + fullName; }

TTestRun RunTest(TZipWriter& zip, const std::string& archive, const std::string& password,
                 const TTestEvents& events) {
  std::optional<TSetPasswordScope> key;
  if (!password.empty()) key.emplace(zip, password);
  const auto quietCrc = TemporarilySet(zip.OnBadCRC, nullptr);
  TTestRun run;
  zip.SetZipName(archive);
  zip.ReadZip();
  run.Count = zip.Count();
  for (int32_t i = 0; i < run.Count; ++i) {
    zip.ResetFileIsOK(i);
    if (events.OnTesting) events.OnTesting(i, run.Count);
    run.Bytes += zip.UnCompressedSize(i);
    if (zip.FileIsOK(i)) {
      if (events.OnPassed) events.OnPassed(i);
      continue;
    }
    if (run.Failed++ == 0) run.FirstError = FailedEntryText(zip.FullName(i), zip.FailureReason());
    if (events.OnFailed) events.OnFailed(i, zip.FailureReason());
  }
  return run;
}

}  // namespace kolvane
