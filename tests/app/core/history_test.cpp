// The history file, the help file format and path fitting.
#include "app/core/history.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "app/core/fit_path.h"
#include "app/core/help_file.h"
#include "app/core/run_record.h"
#include "app/core/text_file.h"
#include "base/errors.h"
#include "support/sandbox.h"

namespace kolvane {
namespace {

// Paths handed to the code are DOS style, while the host side sees the same file as
// C/Kolvane/backup.mru, so a test can write through one view and check through the other.
class HistoryTest : public testing::Sandbox {
 protected:
  const std::string Path = HistoryFilePath("C:\\Kolvane\\");
  // Sets are numbered from 1 in the order they are added, so the highest number is the newest
  // line.
  void Run(int runs) {
    for (int i = 1; i <= runs; ++i) AddHistoryLine(Path, HistoryLine("Set " + std::to_string(i), "date", "time"));
  }
};

// The caller passes date and time as finished text; HistoryLine only places them, with two spaces
// in front, three on each side of the dash and two between date and time.
TEST_F(HistoryTest, LineLayout) {
  EXPECT_EQ(HistoryLine("Weekly Backup", "Monday, March 02, 1998", "3:45 PM"),
            "  Weekly Backup   -   Monday, March 02, 1998  3:45 PM");
}

// No history file exists yet, so the first line has to create it. The exact text also pins the CR
// LF line end.
TEST_F(HistoryTest, FirstBackupCreatesOneLine) {
  Run(1);
  EXPECT_EQ(ReadHostFile("C/Kolvane/backup.mru"), "  Set 1   -   date  time\r\n");
}

// The newest line stands first. 101 runs just fit, leaving Set 101 down to Set 1; after 150 runs
// the file holds Set 150 down to Set 50, and the 49 older ones are gone.
TEST_F(HistoryTest, KeepsTheNewest101Lines) {
  for (int runs : {101, 150}) {
    std::remove(HostPath("C/Kolvane/backup.mru").c_str());
    Run(runs);
    const std::vector<std::string> lines = ReadTextLines(Path);
    ASSERT_EQ(lines.size(), 101u) << runs;
    EXPECT_EQ(lines.front(), HistoryLine("Set " + std::to_string(runs), "date", "time"));
    EXPECT_EQ(lines.back(), HistoryLine("Set " + std::to_string(runs - 100), "date", "time"));
  }
}

TEST_F(HistoryTest, UnreadableHistoryCountsAsEmpty) {
  EXPECT_TRUE(ReadHistory(Path).empty());
  // Writing a file below backup.mru turns that name into a folder, which can be neither read nor
  // written as a file. Reading hides this as an empty history, while adding must throw.
  WriteHostFile("C/Kolvane/backup.mru/x", "a folder where the file should be");
  EXPECT_TRUE(ReadHistory(Path).empty());
  EXPECT_ANY_THROW(AddHistoryLine(Path, "x"));  // a write failure is reported
}

// The run records beside the history file: written and read back whole (tabs, line ends
// and backslashes in a value), the history file itself untouched, the newest kept.
TEST_F(HistoryTest, RunRecordsRoundTripBesideTheLines) {
  // The set name and the error hold the characters that would break a tab-separated line: tab,
  // backslash, CR and LF. The byte count is above the 32-bit range, so a narrower field would show
  // up here.
  const std::string path = RecordFilePath("C:\\Kolvane\\");
  THistoryRecord r;
  r.Set = "Tab\tand \\ back";
  r.Kind = rkSynchronize;
  r.Start = 1800000000;
  r.Duration = 12.5;
  r.Outcome = roWarnings;
  r.Stored = 3;
  r.LeftOut = 1;
  r.Failed = 2;
  r.Excluded = 4;
  r.Bytes = 5000000000;
  r.Version = "2027-01-04T080000";
  r.Error = "C:\\Data\\x.txt: line one\r\nline two";
  AddHistoryRecord(path, r);
  THistoryRecord ok;
  // Only the set and the start are given; the outcome left at its default must come back as roOk.
  ok.Set = "Home";
  ok.Start = 1800000100;
  AddHistoryRecord(path, ok);
  const std::vector<THistoryRecord> back = ReadHistoryRecords(path);
  // Records come back oldest first, the reverse of the line history, where the newest is in front.
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0].Set, r.Set);
  EXPECT_EQ(back[0].Kind, rkSynchronize);
  EXPECT_EQ(back[0].Start, r.Start);
  EXPECT_DOUBLE_EQ(back[0].Duration, 12.5);
  EXPECT_EQ(back[0].Outcome, roWarnings);
  EXPECT_EQ(back[0].Stored, 3);
  EXPECT_EQ(back[0].LeftOut, 1);
  EXPECT_EQ(back[0].Failed, 2);
  EXPECT_EQ(back[0].Excluded, 4);
  EXPECT_EQ(back[0].Bytes, 5000000000);
  EXPECT_EQ(back[0].Version, r.Version);
  EXPECT_EQ(back[0].Error, r.Error);
  EXPECT_EQ(back[1].Set, "Home");
  EXPECT_EQ(back[1].Outcome, roOk);
  // One record a line; the line file of older copies is not touched.
  EXPECT_EQ(ReadTextLines(path).size(), 4u);
  EXPECT_FALSE(HostExists("C/Kolvane/backup.mru"));
}

TEST_F(HistoryTest, RecordsOfALaterCopyKeepTheirColumnsAndBadLinesArePassedOver) {
  const std::string path = RecordFilePath("C:\\Kolvane\\");
  // A later copy put its own column after ours; a damaged line and an unknown kind follow.
  WriteTextLines(path, {"# kolvane run history 1",
                        "set\tkind\tstart\tduration\toutcome\tstored\tleft_out\tfailed\texcluded\tbytes\tversion\terror\tnew",
                        "Home\tbackup\t2027-01-04T08:00:00+01:00\t1\tok\t1\t0\t0\t0\t9\t\t\tlater",
                        "garbage", "Home\tdefrag\t2027-01-04T08:00:00Z\t1\tok"});
  THistoryRecord r;
  r.Set = "Work";
  r.Start = 1800000000;
  AddHistoryRecord(path, r);
  const std::vector<THistoryRecord> back = ReadHistoryRecords(path);
  // Of the three lines below the header only the Home one counts: "garbage" has no columns and
  // "defrag" is no known kind. Work is the record just added.
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0].Start, 1799046000);  // 07:00 UTC
  EXPECT_EQ(back[1].Set, "Work");
  const std::vector<std::string> lines = ReadTextLines(path);
  EXPECT_NE(lines[1].find("\terror\tnew"), std::string::npos);  // their header stays
  // A line the reader passes over must still survive the rewrite that adding a record makes.
  EXPECT_NE(std::find(lines.begin(), lines.end(), "garbage"), lines.end());  // nothing dropped unasked
}

TEST_F(HistoryTest, KeepsTheNewestRecords) {
  const std::string path = RecordFilePath("C:\\Kolvane\\");
  // The file is filled to its limit in one write, and without a line of column names, so the
  // records must be readable without it.
  std::vector<std::string> lines = {"# kolvane run history 1"};
  THistoryRecord r;
  for (size_t i = 0; i < kHistoryMaxRecords; ++i) {
    r.Set = std::to_string(i);
    r.Set.insert(r.Set.begin(), 'S');
    lines.push_back(RecordLine(r));
  }
  WriteTextLines(path, lines);
  r.Set = "Newest";
  AddHistoryRecord(path, r);
  const std::vector<THistoryRecord> back = ReadHistoryRecords(path);
  ASSERT_EQ(back.size(), kHistoryMaxRecords);
  // The file was full, so one more record pushes out exactly the oldest, S0, and the count stays
  // at the limit.
  EXPECT_EQ(back.front().Set, "S1");
  EXPECT_EQ(back.back().Set, "Newest");
  // A record that cannot be written raises an error to the caller; it is not lost silently.
  EXPECT_ANY_THROW(AddHistoryRecord(HostPath("C/Kolvane/backup.mru") + "/nope", r));
}

TEST(RunRecordTest, OutcomesOfABackup) {
  // One recorder serves all the backup cases below, so a call must not carry anything over from
  // the one before.
  const TRunRecorder recorder(rkBackup, "Home");
  TBackupRun written;
  written.Written = true;
  written.Count = 5;
  EXPECT_EQ(recorder.Backup(written, "C:\\none.zip").Outcome, roOk);
  // Left out on purpose (hidden, excluded) is no warning; a file that could not be read is.
  written.LeftOut = {{"C:\\h", kHiddenLeftOut, true}};
  THistoryRecord r = recorder.Backup(written, "C:\\none.zip");
  EXPECT_EQ(r.Outcome, roOk);
  EXPECT_EQ(r.Excluded, 1);
  // The same run now has one file left out by rule and one that failed. The first counts in
  // Excluded only; the second counts in LeftOut, raises the outcome to roWarnings and supplies the
  // error as "name: reason".
  written.LeftOut.push_back({"C:\\a.txt", "cannot be read: permission denied", false});
  r = recorder.Backup(written, "C:\\none.zip");
  EXPECT_EQ(r.Outcome, roWarnings);
  EXPECT_EQ(r.LeftOut, 1);
  EXPECT_EQ(r.Error, "C:\\a.txt: cannot be read: permission denied");
  TBackupRun failed;
  failed.Error = "Disk full: there is not enough space on the disk.";
  r = recorder.Backup(failed, "C:\\none.zip");
  EXPECT_EQ(r.Outcome, roFailed);
  EXPECT_EQ(r.Error, failed.Error);
  // Halted decides before the missing Written does: a stopped run is roHalted, not roFailed, and
  // it keeps its version id if it had one.
  TBackupRun halted;
  halted.Halted = true;
  EXPECT_EQ(recorder.Backup(halted, "").Outcome, roHalted);
  halted.Version = "v1";
  EXPECT_EQ(recorder.Backup(halted, "").Version, "v1");
  // When a run ends by an exception, its type picks the outcome: EUserCanceled means halted, a
  // plain Exception means failed.
  EXPECT_EQ(recorder.Ended(EUserCanceled("stopped")).Outcome, roHalted);
  EXPECT_EQ(recorder.Ended(Exception("broken")).Outcome, roFailed);
  EXPECT_EQ(recorder.Refused("Backup Directory Not Found").Outcome, roFailed);
  TTestRun test;
  test.Count = 3;
  test.Failed = 1;
  test.FirstError = "x failed.";
  // Three files tested with one failure give 2 in Stored, and a partial failure is a warning, not
  // a failed run.
  r = TRunRecorder(rkTest, "Home").Test(test);
  EXPECT_EQ(r.Outcome, roWarnings);
  EXPECT_EQ(r.Stored, 2);
  EXPECT_EQ(r.Kind, rkTest);
}

TEST(RunRecordTest, LastSuccessAndHowLongAgo) {
  auto run = [](TRunKind kind, int64_t start, TRunOutcome outcome) {
    THistoryRecord r;
    r.Set = "Home";
    r.Kind = kind;
    r.Start = start;
    r.Outcome = outcome;
    return r;
  };
  const std::vector<THistoryRecord> records = {run(rkBackup, 100, roOk), run(rkBackup, 200, roWarnings),
                                               run(rkBackup, 300, roFailed), run(rkRestore, 400, roOk)};
  // The run at 200 wins: a backup with warnings still counts as a success, the one at 300 failed,
  // and the one at 400 is a restore. A set without records gives an empty result.
  EXPECT_EQ(LastSuccessfulBackup(records, "Home")->Start, 200);
  EXPECT_FALSE(LastSuccessfulBackup(records, "Work"));
  // Each unit is cut down, not rounded: 3599 s is 59 min 59 s and reads "59 minutes ago". The
  // pairs sit on the borders, such as 86399 and 86400 s, or 13 days and 14 days, where the text
  // turns to weeks.
  const struct {
    int64_t Seconds;
    const char* Text;
  } cases[] = {{0, "just now"},          {59, "just now"},          {60, "1 minute ago"},  {3599, "59 minutes ago"},
               {3600, "1 hour ago"},     {86399, "23 hours ago"},   {86400, "yesterday"},  {3 * 86400, "3 days ago"},
               {13 * 86400, "13 days ago"}, {14 * 86400, "2 weeks ago"}, {90 * 86400, "3 months ago"},
               {800 * 86400, "2 years ago"}};
  for (const auto& c : cases) EXPECT_EQ(AgoText(1000, 1000 + c.Seconds), c.Text) << c.Seconds;
  // An offset of -02:30 is behind UTC, so 08:00 there is 10:30 UTC. A text with a blank for the T
  // and no seconds or offset is refused, not guessed at.
  EXPECT_EQ(ParseIsoTime("2027-01-04T08:00:00-02:30"), ParseIsoTime("2027-01-04T10:30:00Z"));
  EXPECT_FALSE(ParseIsoTime("2027-01-04 08:00"));
  EXPECT_EQ(ParseIsoTime(IsoLocalTime(1800000000)), 1800000000);
}

TEST(FitPathTest, ShortensStepByStep) {
  // One pixel a character, so each width lets exactly one step through.
  const TTextMeasure measure = [](const std::string& s) { return static_cast<int>(s.size()); };
  const std::string path = "C:\\Program Files\\Data\\Sets\\report.doc";
  // Folders go from the left, then the drive, then the dots. The lengths are 37, 27, 22, 17, 14
  // and 10, so a width of 22 refuses the 27 character form and takes the next one.
  const std::vector<std::string> steps = {path, "C:\\...\\Data\\Sets\\report.doc", "C:\\...\\Sets\\report.doc",
                                          "C:\\...\\report.doc", "...\\report.doc", "report.doc"};
  for (size_t i = 0; i < steps.size(); ++i)
    EXPECT_EQ(FitPath(path, static_cast<int>(steps[i].size()), measure), steps[i]);
  EXPECT_EQ(FitPath(path, 3, measure), "report.doc");  // the name alone may still be too wide
  // With no folder to shorten, the root backslash or the bare drive is cut off and the name is
  // left.
  EXPECT_EQ(FitPath("\\x.txt", 1, measure), "x.txt");
  EXPECT_EQ(FitPath("C:x.txt", 1, measure), "x.txt");
}

// At 640 the width passes through unchanged. A width of 0 stays 0 even at 800, where scaling does
// apply.
TEST(ScrollWidthTest, ScalesUnlessTheScreenIs640Wide) {
  EXPECT_EQ(ScaledScrollWidth(203, 640), 203);
  EXPECT_EQ(ScaledScrollWidth(203, 1024), 253);
  EXPECT_EQ(ScaledScrollWidth(0, 800), 0);
}

TEST(HelpFileTest, ParsesTopicsAndKeywords) {
  // A line starting with a semicolon is dropped, "@" with a number opens a topic and the rest of
  // that line is its title, and "@index" adds keywords. The blank line before the next header does
  // not end up in the topic's text.
  const THelpFile help = ParseHelp({"; comment", "@10 Kolvane", "@index main", "Text one.", "", "@60 Backup", "More."});
  ASSERT_EQ(help.Topics.size(), 2u);
  EXPECT_EQ(help.Topics[0].Title, "Kolvane");
  EXPECT_EQ(help.Topics[0].Keywords, std::vector<std::string>{"main"});
  EXPECT_EQ(help.Topics[0].Text, "Text one.");
  ASSERT_NE(help.Find(60), nullptr);
  EXPECT_EQ(help.Find(60)->Text, "More.");
  EXPECT_EQ(help.Find(57), nullptr);
}

// Lines of a paragraph are joined by a space, while blank lines and indented rows keep their
// breaks. "After" is not indented, so it starts a new paragraph even without a blank line before
// it.
TEST(HelpFileTest, ReflowJoinsParagraphsAndKeepsIndentedRows) {
  EXPECT_EQ(ReflowHelpText("One\ntwo.\n\n  Yes   replaces.\n  No    keeps.\nAfter\nall."),
            "One two.\n\n  Yes   replaces.\n  No    keeps.\nAfter all.");
}

// Column rows once ran on under their term when the window wrapped them; each row's text
// now keeps its column, its continuation lines included.
TEST(HelpFileTest, BlocksSplitParagraphsAndColumnRows) {
  // A wide gap parts the term from its text, so the single spaces in "File > Exit" stay within the
  // term. The deeply indented line continues the Cancel row, and a row without a wide gap gets an
  // empty term.
  const std::string text =
      "A file of the same name\nalready exists.\n\n"
      "  Yes      replaces this file.\n"
      "  Cancel   keeps this file and every further existing one;\n"
      "           files that are not there yet are still written.\n"
      "  File > Exit     closes Kolvane.\n"
      "  a row without columns\n"
      "After\nall.";
  const std::vector<THelpBlock> blocks = HelpBlocks(text);
  ASSERT_EQ(blocks.size(), 3u);
  EXPECT_FALSE(blocks[0].Table);
  EXPECT_EQ(blocks[0].Paragraph, "A file of the same name already exists.");
  ASSERT_TRUE(blocks[1].Table);
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"Yes", "replaces this file."},
      {"Cancel", "keeps this file and every further existing one; files that are not there yet are still written."},
      {"File > Exit", "closes Kolvane."},
      {"", "a row without columns"},
  };
  ASSERT_EQ(blocks[1].Rows.size(), rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(blocks[1].Rows[i].Term, rows[i].first) << i;
    EXPECT_EQ(blocks[1].Rows[i].Text, rows[i].second) << i;
  }
  EXPECT_FALSE(blocks[2].Table);
  EXPECT_EQ(blocks[2].Paragraph, "After all.");
  // Text without content gives no block at all, not one empty paragraph.
  EXPECT_TRUE(HelpBlocks("").empty());
  EXPECT_TRUE(HelpBlocks("\n\n").empty());
}

TEST(HelpFileTest, ShippedFileHasEveryTopic) {
  // The file is read from the source tree, not from the sandbox. The lambda cuts it at each line
  // feed; a last line without one is still taken, and a final line feed adds no empty line.
  const THelpFile help = ParseHelp([] {
    std::vector<std::string> lines;
    std::string all = testing::ReadWholeHostFile(std::string(KOLVANE_SOURCE_DIR) + "/data/kolvane.HLP");
    size_t start = 0;
    while (start < all.size()) {
      size_t end = all.find('\n', start);
      if (end == std::string::npos) end = all.size();
      lines.push_back(all.substr(start, end - start));
      start = end + 1;
    }
    return lines;
  }());
  for (int topic : {10, 30, 40, 50, 57, 60, 66, 70, 85}) {
    ASSERT_NE(help.Find(topic), nullptr) << topic;
    EXPECT_FALSE(help.Find(topic)->Text.empty()) << topic;
  }
}

// Topics must tell what the controls really do: Cancel in the overwrite question keeps the
// existing files and goes on with the rest; "Overwrite" on the Backup page rewrites each
// listed file in the archive, it does not replace the archive.
struct TopicTextRow {
  const char* Topic;  // its header, "@57 "
  const char* Next;   // the header of the topic after it
  const char* Wrong;  // a text it must not hold
  const char* Right;  // a text it must hold
};

TEST(HelpFileTest, ShippedTopicsTellWhatTheControlsDo) {
  const std::string all = testing::ReadWholeHostFile(std::string(KOLVANE_SOURCE_DIR) + "/data/kolvane.HLP");
  // Next starts with a line feed so that it matches only at the start of a line. An empty Wrong
  // skips that check, which lets the second row ask for another text of topic 57.
  const TopicTextRow rows[] = {
      {"@57 ", "\n@60 ", "stops the operation", "Cancel   keeps this file and every further existing one"},
      {"@57 ", "\n@60 ", "", "All      replaces this file and every further one"},
      {"@60 ", "\n@66 ", "replaces the set's archive", "\"Overwrite\" writes every file into the archive anew"},
  };
  for (const TopicTextRow& r : rows) {
    SCOPED_TRACE(r.Topic);
    const size_t start = all.find(r.Topic);
    ASSERT_NE(start, std::string::npos);
    const size_t end = all.find(r.Next, start);
    // If no later header is found, the topic runs to the end of the file.
    const std::string topic = all.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // The text is reflowed first, so a phrase is found even where the file breaks a paragraph's
    // line in the middle of it.
    const std::string flat = ReflowHelpText(topic);
    if (*r.Wrong) {
      EXPECT_EQ(flat.find(r.Wrong), std::string::npos) << flat;
    }
    EXPECT_NE(flat.find(r.Right), std::string::npos) << flat;
  }
}

}  // namespace
}  // namespace kolvane
