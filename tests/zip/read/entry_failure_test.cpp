// One entry whose file cannot be made fails alone: it is told through OnEntryFailed with
// its target and the reason, the count is one lower, and every later entry is still
// extracted. Regression: an entry named "what?.txt" in the middle of an archive used to stop
// the whole extraction there.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/files.h"
#include "support/sandbox.h"
#include "zip/read/reader_support.h"
#include "zip/read/zip_reader.h"

namespace kolvane {
namespace {

using testing::BuildZip;
using testing::TBuildEntry;

class EntryFailureTest : public testing::Sandbox {
 protected:
  struct TFailed {
    int32_t Index;
    std::string Target;
    std::string Reason;
  };
  std::vector<TFailed> failed;
  int32_t Extract(const std::string& zipRel, const std::string& dest, bool recreate) {
    TZipReader zip;
    zip.SetZipName(std::string("C:\\") + zipRel);
    zip.SetDestDir(dest);
    zip.RecreateDirs = recreate;
    zip.DoAll = true;
    zip.OverwriteMode = Always;
    zip.OnEntryFailed = [this](TObject*, int32_t i, const std::string& target, const std::string& reason) {
      failed.push_back({i, target, reason});
    };
    return zip.UnZip();
  }
};

TEST_F(EntryFailureTest, AnEntryThatCannotBeMadeFailsAloneWithItsReason) {
  // In name order: a.txt, blocked/in.txt, dir, toolong..., what?.txt, z.txt.
  const std::string tooLong(300, 'n');
  WriteHostFile("C/a.zip", BuildZip({TBuildEntry("a.txt", "first"), TBuildEntry("blocked/in.txt", "under a file"),
                                     TBuildEntry("dir", "a file where a folder is"),
                                     TBuildEntry(tooLong + ".txt", "name too long"),
                                     TBuildEntry("what?.txt", "odd name", true), TBuildEntry("z.txt", "last", true)}));
  WriteHostFile("C/out/blocked", "a file where the folder would go");
  std::filesystem::create_directories(HostPath("C/out/dir"));
  const int32_t n = Extract("a.zip", "C:\\out", true);
  // The two first and the last are there whatever this system makes of "what?.txt".
  EXPECT_EQ(ReadHostFile("C/out/a.txt"), "first");
  EXPECT_EQ(ReadHostFile("C/out/z.txt"), "last");
  EXPECT_EQ(ReadHostFile("C/out/blocked"), "a file where the folder would go");
  EXPECT_TRUE(std::filesystem::is_directory(HostPath("C/out/dir")));
  ASSERT_GE(failed.size(), 3u);
  EXPECT_EQ(failed[0].Target, "C:\\out\\blocked\\in.txt");
  EXPECT_EQ(failed[0].Reason.rfind("the folder C:\\out\\blocked cannot be made: ", 0), 0u) << failed[0].Reason;
  EXPECT_EQ(failed[1].Target, "C:\\out\\dir");
  EXPECT_EQ(failed[1].Reason, "a folder of that name is in the way");
  EXPECT_EQ(failed[2].Target, "C:\\out\\" + tooLong + ".txt");
  EXPECT_EQ(failed[2].Reason, "the name is too long or not allowed here");
  // Each failure lowers the count by one, and only those.
  EXPECT_EQ(n, 6 - static_cast<int32_t>(failed.size()));
  for (const TFailed& f : failed) EXPECT_NE(f.Target, "C:\\out\\z.txt");
}

}  // namespace
}  // namespace kolvane
