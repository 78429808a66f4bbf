// Synch set files and the path rules of secondary locations.
#include "app/core/synch_set.h"

#include <gtest/gtest.h>

#include "app/core/backup_set.h"
#include "platform/exception.h"
#include "platform/files.h"
#include "support/sandbox.h"

namespace kolvane {
namespace {

TEST(SynchSetPathTest, ReplacesTheExtension) {
  EXPECT_EQ(SynchSetPath("C:\\Kolvane\\Weekly Backup.bus"), "C:\\Kolvane\\Weekly Backup.syn");
  EXPECT_EQ(SynchSetPath("C:\\Kolvane.d\\Set"), "C:\\Kolvane.d\\Set.syn");
}

struct LocationCase {
  const char* Entry;
  const char* Folder;   // chosen with "New"
  const char* Location;
  const char* WritesInto;
};

TEST(SecondaryLocationTest, FolderPlusTheEntrysNamePart) {
  const LocationCase cases[] = {
      {"C:\\Data\\report.doc", "E:\\Laptop", "E:\\Laptop\\report.doc", "E:\\Laptop"},
      {"C:\\Data\\report.doc", "F:\\", "F:\\report.doc", "F:\\"},
      {"C:\\Data\\*.doc", "E:\\Laptop", "E:\\Laptop\\*.doc", "E:\\Laptop"},
      {"C:report.doc", "E:\\In\\Deep", "E:\\In\\Deep\\report.doc", "E:\\In\\Deep"},
  };
  for (const auto& c : cases) {
    const std::string location = SecondaryLocation(c.Folder, EntryNamePart(c.Entry));
    EXPECT_EQ(location, c.Location) << c.Entry;
    EXPECT_EQ(SecondaryFolder(location), c.WritesInto) << c.Entry;
  }
  EXPECT_EQ(SecondaryFolder("F:report.doc"), "F:");
  EXPECT_EQ(SecondaryFolder("report.doc"), "");
}

class SynchSetFileTest : public testing::Sandbox {};

TEST_F(SynchSetFileTest, ReadingSkipsLineOneAndTrims) {
  WriteHostFile("C/Kolvane/S.syn", "C:\\Backups\r\n  E:\\x\\a.txt \r\n\tE:\\y\\*.doc\r\n   \r\nE:\\b.txt");
  EXPECT_EQ(ReadSynchSetLocations("C:\\Kolvane\\S.syn"),
            (std::vector<std::string>{"E:\\x\\a.txt", "E:\\y\\*.doc", "E:\\b.txt"}));
  EXPECT_THROW(ReadSynchSetLocations("C:\\Kolvane\\Missing.syn"), platform::EOSError);
}

TEST_F(SynchSetFileTest, SaveWritesTheFloppyFirstWhateverTheDestination) {
  WriteSynchSet("C:\\Kolvane\\S.syn", {"E:\\a.txt", "F:\\b.txt"});
  EXPECT_EQ(ReadHostFile("C/Kolvane/S.syn"), "A:\\\r\nE:\\a.txt\r\nF:\\b.txt\r\n");
}

TEST_F(SynchSetFileTest, MadeAsACopyOnceAndRenewedOnRequest) {
  WriteHostFile("C/Kolvane/S.bus", "C:\\Backups\r\nC:\\a.txt\r\n");
  EnsureSynchSet("C:\\Kolvane\\S.bus");
  EXPECT_EQ(ReadHostFile("C/Kolvane/S.syn"), "C:\\Backups\r\nC:\\a.txt\r\n");
  // An existing synch set is kept, even when it no longer fits the set.
  WriteHostFile("C/Kolvane/S.syn", "A:\\\r\nE:\\a.txt\r\nE:\\old.txt\r\n");
  EnsureSynchSet("C:\\Kolvane\\S.bus");
  EXPECT_EQ(ReadSynchSetLocations("C:\\Kolvane\\S.syn").size(), 2u);
  RenewSynchSet("C:\\Kolvane\\S.bus");
  EXPECT_EQ(ReadSynchSetLocations("C:\\Kolvane\\S.syn"), (std::vector<std::string>{"C:\\a.txt"}));
}

// A set file with a blank line: its copy must read as many locations as the set has
// entries, or every listing would rewrite it and lose the secondary locations.
TEST_F(SynchSetFileTest, CopyOfASetWithABlankLineStaysInStep) {
  WriteHostFile("C/Kolvane/S.bus", "C:\\Backups\r\nC:\\a.txt\r\n\r\nC:\\b.txt\r\n");
  EnsureSynchSet("C:\\Kolvane\\S.bus");
  EXPECT_EQ(ReadSynchSetLocations("C:\\Kolvane\\S.syn").size(), ReadBackupSet("C:\\Kolvane\\S.bus").Entries.size());
}

// Keeping in step, as every listing of a set does it in both front ends: a synch set that
// fits is kept with its chosen locations; one that does not is told first, then made again;
// the Restore page only reads.
TEST_F(SynchSetFileTest, KeptInStepWithItsSet) {
  WriteHostFile("C/Kolvane/S.bus", "C:\\Backups\r\nC:\\a.txt\r\nC:\\b.txt\r\n");
  const std::vector<std::string> own = {"C:\\a.txt", "C:\\b.txt"};
  const std::vector<std::string> chosen = {"E:\\a.txt", "F:\\b.txt"};
  struct TRow {
    const char* Synch;  // the synch set before, nullptr for none
    bool Restoring;
    bool Told;
    std::vector<std::string> Locations;
  } const rows[] = {
      {nullptr, false, false, own},                                        // made as a copy
      {"A:\\\r\nE:\\a.txt\r\nF:\\b.txt\r\n", false, false, chosen},      // fits: kept
      {"A:\\\r\nE:\\a.txt\r\n", false, true, own},                        // one short: made again
      {"A:\\\r\nE:\\a.txt\r\n", true, false, {"E:\\a.txt"}},              // the Restore page only reads
      {nullptr, true, false, own},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(std::string(row.Synch ? row.Synch : "none") + (row.Restoring ? " restoring" : ""));
    platform::DeleteFile("C:\\Kolvane\\S.syn");
    if (row.Synch) WriteHostFile("C/Kolvane/S.syn", row.Synch);
    bool told = false;
    const auto locations = KeepSynchSetInStep("C:\\Kolvane\\S.bus", 2, row.Restoring, [&] {
      told = true;
      // Told before anything changes.
      EXPECT_EQ(ReadHostFile("C/Kolvane/S.syn"), row.Synch);
    });
    EXPECT_EQ(told, row.Told);
    EXPECT_EQ(locations, row.Locations);
    EXPECT_EQ(ReadSynchSetLocations("C:\\Kolvane\\S.syn"), row.Locations);
  }
}

}  // namespace
}  // namespace kolvane
