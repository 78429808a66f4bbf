// Exclude patterns as .gitignore reads them, against the Windows paths a walk meets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zip/write/exclude_rules.h"

namespace kolvane {
namespace {

TEST(ExcludeRulesTest, PatternsMatchAsGitignoreReadsThem) {
  struct Row {
    std::vector<std::string> patterns;
    const char* path;  // below the base C:\home\al\proj\ (a folder ends in '\')
    const char* want;  // the pattern that excludes it, "" for none
  } const rows[] = {
      {{"*.o"}, "C:\\home\\al\\proj\\main.o", "*.o"},
      {{"*.o"}, "C:\\home\\al\\proj\\deep\\er\\x.o", "*.o"},
      {{"*.o"}, "C:\\home\\al\\proj\\main.c", ""},
      {{"*.o"}, "C:\\home\\al\\proj\\dir.o\\", "*.o"},
      {{"node_modules/"}, "C:\\home\\al\\proj\\a\\node_modules\\", "node_modules/"},
      {{"node_modules/"}, "C:\\home\\al\\proj\\a\\node_modules", ""},  // a file of that name
      {{"**/build"}, "C:\\home\\al\\proj\\build\\", "**/build"},
      {{"**/build"}, "C:\\home\\al\\proj\\x\\y\\build\\", "**/build"},
      {{"/build"}, "C:\\home\\al\\proj\\build\\", "/build"},
      {{"/build"}, "C:\\home\\al\\proj\\x\\build\\", ""},  // anchored at the entry's folder
      {{"doc/*.md"}, "C:\\home\\al\\proj\\doc\\a.md", "doc/*.md"},
      {{"doc/*.md"}, "C:\\home\\al\\proj\\doc\\sub\\a.md", ""},  // '*' stays within a name
      {{"a/**/z"}, "C:\\home\\al\\proj\\a\\z", "a/**/z"},
      {{"a/**/z"}, "C:\\home\\al\\proj\\a\\b\\c\\z", "a/**/z"},
      {{"~/.cache/"}, "C:\\home\\al\\.cache\\", "~/.cache/"},
      {{"~/.cache/"}, "C:\\home\\al\\proj\\.cache\\", ""},  // that one place only
      {{"*.log", "!keep.log"}, "C:\\home\\al\\proj\\keep.log", ""},
      {{"*.log", "!keep.log"}, "C:\\home\\al\\proj\\other.log", "*.log"},
      {{"!keep.log", "*.log"}, "C:\\home\\al\\proj\\keep.log", "*.log"},  // the last match decides
      {{"file[0-9].txt"}, "C:\\home\\al\\proj\\file7.txt", "file[0-9].txt"},
      {{"file[!0-9].txt"}, "C:\\home\\al\\proj\\file7.txt", ""},
      {{"?.txt"}, "C:\\home\\al\\proj\\ab.txt", ""},
      {{"# a comment", "", "   "}, "C:\\home\\al\\proj\\# a comment", ""},
      {{"Makefile"}, "C:\\home\\al\\proj\\makefile", ""},  // names compare exactly
  };
  for (const Row& row : rows) {
    TExcludeRules rules;
    rules.AddAll(row.patterns, "C:\\home\\al");
    const std::string path = row.path;
    const bool folder = path.back() == '\\';
    EXPECT_EQ(rules.Match("C:\\home\\al\\proj\\", path, folder), row.want) << row.patterns.front() << " ~ " << path;
  }
}

TEST(ExcludeRulesTest, AnchoredPatternsDoNotReachOutsideTheBase) {
  TExcludeRules rules;
  rules.AddAll({"build/*", "*.tmp"}, "C:\\home\\al");
  EXPECT_EQ(rules.Match("C:\\src\\", "C:\\src\\build\\x", false), "build/*");
  EXPECT_EQ(rules.Match("C:\\src\\", "C:\\other\\build\\x", false), "");
  EXPECT_EQ(rules.Match("C:\\src\\", "C:\\other\\x.tmp", false), "*.tmp");
}

}  // namespace
}  // namespace kolvane
