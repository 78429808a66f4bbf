// The history file, the help file format and path fitting.
#include "app/core/history.h"

#include <gtest/gtest.h>

#include "app/core/fit_path.h"
#include "app/core/help_file.h"
#include "app/core/text_file.h"
#include "support/sandbox.h"

namespace kolvane {
namespace {

// Path is set when the fixture is constructed, before SetUp runs, and the tests reach the same
// file on the host as C/Kolvane/backup.mru.
class HistoryTest : public testing::Sandbox {
 protected:
  const std::string Path = HistoryFilePath("C:\\Kolvane\\");
  // Adds sets numbered from 1, so the highest number is the newest line and a line's number tells
  // when it was added.
  void Run(int runs) {
    for (int i = 1; i <= runs; ++i) AddHistoryLine(Path, HistoryLine("Set " + std::to_string(i), "date", "time"));
  }
};

TEST_F(HistoryTest, LineLayout) {
  EXPECT_EQ(HistoryLine("Weekly Backup", "Monday, March 02, 1998", "3:45 PM"),
            "  Weekly Backup   -   Monday, March 02, 1998  3:45 PM");
}

TEST_F(HistoryTest, FirstBackupCreatesOneLine) {
  Run(1);
  EXPECT_EQ(ReadHostFile("C/Kolvane/backup.mru"), "  Set 1   -   date  time\r\n");
}

TEST_F(HistoryTest, KeepsTheNewest101Lines) {
  // 101 runs just fill the history and Set 1 survives; 150 runs overflow it and leave Set 150 down
  // to Set 50, again 101 lines with the newest first.
  for (int runs : {101, 150}) {
    // Each round starts without a history. In the first round there is no file yet, and the
    // ignored result of remove lets that pass.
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
  // Writing x below backup.mru turns that name into a folder, so it exists but cannot be opened as
  // a file.
  WriteHostFile("C/Kolvane/backup.mru/x", "a folder where the file should be");
  EXPECT_TRUE(ReadHistory(Path).empty());
  EXPECT_ANY_THROW(AddHistoryLine(Path, "x"));  // a write failure is reported
}

TEST(FitPathTest, ShortensStepByStep) {
  // One pixel a character, so each width lets exactly one step through.
  const TTextMeasure measure = [](const std::string& s) { return static_cast<int>(s.size()); };
  const std::string path = "C:\\Program Files\\Data\\Sets\\report.doc";
  // Folders after the drive give way to the dots one at a time from the left, then the drive goes,
  // then the dots. Each step is tried at exactly its own length, such as 27 for the second, so a
  // text as wide as the limit still fits.
  const std::vector<std::string> steps = {path, "C:\\...\\Data\\Sets\\report.doc", "C:\\...\\Sets\\report.doc",
                                          "C:\\...\\report.doc", "...\\report.doc", "report.doc"};
  for (size_t i = 0; i < steps.size(); ++i)
    EXPECT_EQ(FitPath(path, static_cast<int>(steps[i].size()), measure), steps[i]);
  EXPECT_EQ(FitPath(path, 3, measure), "report.doc");  // the name alone may still be too wide
  EXPECT_EQ(FitPath("\\x.txt", 1, measure), "x.txt");
  EXPECT_EQ(FitPath("C:x.txt", 1, measure), "x.txt");
}

TEST(ScrollWidthTest, ScalesUnlessTheScreenIs640Wide) {
  EXPECT_EQ(ScaledScrollWidth(203, 640), 203);
  // 253 is 203 times 1.25, or 253.75, with the fraction dropped. It does not follow the ratio 1024
  // / 640, which would give 324.
  EXPECT_EQ(ScaledScrollWidth(203, 1024), 253);
  EXPECT_EQ(ScaledScrollWidth(0, 800), 0);
}

TEST(HelpFileTest, ParsesTopicsAndKeywords) {
  // A numbered @ line opens a topic with its title, and @index adds keywords to the topic above
  // it. The blank line before @60 must not end up in the first topic's text.
  const THelpFile help = ParseHelp({"; comment", "@10 Kolvane", "@index main", "Text one.", "", "@60 Backup", "More."});
  ASSERT_EQ(help.Topics.size(), 2u);
  EXPECT_EQ(help.Topics[0].Title, "Kolvane");
  EXPECT_EQ(help.Topics[0].Keywords, std::vector<std::string>{"main"});
  EXPECT_EQ(help.Topics[0].Text, "Text one.");
  ASSERT_NE(help.Find(60), nullptr);
  EXPECT_EQ(help.Find(60)->Text, "More.");
  EXPECT_EQ(help.Find(57), nullptr);
}

TEST(HelpFileTest, ReflowJoinsParagraphsAndKeepsIndentedRows) {
  // Plain lines are joined with a space until a blank or indented line; indented rows keep their
  // line breaks and inner spaces, and the plain line after them starts afresh.
  EXPECT_EQ(ReflowHelpText("One\ntwo.\n\n  Yes   replaces.\n  No    keeps.\nAfter\nall."),
            "One two.\n\n  Yes   replaces.\n  No    keeps.\nAfter all.");
}

// Column rows once ran on under their term when the window wrapped them; each row's text
// now keeps its column, its continuation lines included.
TEST(HelpFileTest, BlocksSplitParagraphsAndColumnRows) {
  // A run of spaces splits term from text, so the single spaces in "File > Exit" do not. The
  // deeply indented line continues the Cancel row, while a row with no such run gets an empty
  // term. "After" ends the table without a blank line between.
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
  EXPECT_TRUE(HelpBlocks("").empty());
  EXPECT_TRUE(HelpBlocks("\n\n").empty());
}

TEST(HelpFileTest, ShippedFileHasEveryTopic) {
  // Splits the text at newlines by hand; a last line without one still counts, because end is then
  // set to the size of the text and the loop finishes after it.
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
  const TopicTextRow rows[] = {
      {"@57 ", "\n@60 ", "stops the operation", "Cancel   keeps this file and every further existing one"},
      {"@57 ", "\n@60 ", "", "All      replaces this file and every further one"},
      {"@60 ", "\n@66 ", "replaces the set's archive", "\"Overwrite\" writes every file into the archive anew"},
  };
  for (const TopicTextRow& r : rows) {
    SCOPED_TRACE(r.Topic);
    const size_t start = all.find(r.Topic);
    ASSERT_NE(start, std::string::npos);
    // The leading newline in Next makes it match only at the start of a line. If it is not found,
    // the topic runs to the end of the file.
    const size_t end = all.find(r.Next, start);
    const std::string topic = all.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // Phrases are looked up in the reflowed text, so one that wraps over two lines of a paragraph
    // is still found.
    const std::string flat = ReflowHelpText(topic);
    // An empty Wrong means there is nothing to forbid. Without this test the check would fail each
    // time, since find locates an empty string at position 0.
    if (*r.Wrong) {
      EXPECT_EQ(flat.find(r.Wrong), std::string::npos) << flat;
    }
    EXPECT_NE(flat.find(r.Right), std::string::npos) << flat;
  }
}

}  // namespace
}  // namespace kolvane
