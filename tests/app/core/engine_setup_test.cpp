// The backup run both front ends share: a failure counts 0, keeps the engine's message and
// leaves the engine cleared; an update rebuilds an existing single-disk archive.
#include <gtest/gtest.h>

#include "app/core/engine_setup.h"
#include "support/sandbox.h"

namespace kolvane {
namespace {

class EngineSetupTest : public testing::Sandbox {};

TEST_F(EngineSetupTest, ABackupRunCountsWritesAndFailures) {
  WriteHostFile("C/Data/a.txt", "alpha");
  WriteHiddenHostFile("C/Data/.hidden", "no");
  WriteHostFile("C/Backups/.keep", "");
  TZipWriter zip;
  ConfigureBackupWriter(zip);
  zip.OnStartZip = [](TObject*, const std::string& f, TZipHeaderInfo&, bool& skip) { skip = IsHiddenFile(f); };

  TBackupRun run = RunBackup(zip, "C:\\Backups\\Set.zip", {"C:\\Data\\*.*", "C:\\Data\\.hidden"}, false);
  ASSERT_TRUE(run.Written) << run.Error;
  EXPECT_EQ(run.Count, 1);
  const std::string first = ReadHostFile("C/Backups/Set.zip");

  // An update of the archive just written (single disk, while the design says spanning).
  WriteHostFile("C/Data/b.txt", "beta");
  run = RunBackup(zip, "C:\\Backups\\Set.zip", {"C:\\Data\\*.*"}, false);
  ASSERT_TRUE(run.Written) << run.Error;
  EXPECT_EQ(run.Count, 1);  // only the new file is written; a.txt is carried over
  EXPECT_EQ(zip.Count(), 2);

  // A destination that does not exist: nothing written, 0 counted, the engine's reason kept.
  run = RunBackup(zip, "C:\\Missing\\Set.zip", {"C:\\Data\\a.txt"}, true);
  EXPECT_FALSE(run.Written);
  EXPECT_EQ(run.Count, 0);
  EXPECT_FALSE(run.Error.empty());
  EXPECT_EQ(zip.MultiZipInfo().MultiMode, mmNone);  // ClearZip after a failure
  EXPECT_NE(ReadHostFile("C/Backups/Set.zip"), first);
}

}  // namespace
}  // namespace kolvane
