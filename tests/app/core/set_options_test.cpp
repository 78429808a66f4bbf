// The side file of a set's own settings: lists keep their order, unknown lines survive a
// rewrite, and a set with no settings has no side file.
#include "app/core/set_options.h"

#include <gtest/gtest.h>

#include "app/core/text_file.h"
#include "platform/files.h"
#include "support/sandbox.h"

namespace kolvane {
namespace {

TEST(SetOptionsTest, ListsKeepOrderAndPlace) {
  // The two exclude lines are apart on purpose, with a foreign key between them, to show where a
  // rewritten list goes.
  TSetOptions o = TSetOptions::FromLines({"# made by a newer copy", "versions=off", "exclude=*.o",
                                          "future=kept", "exclude=node_modules/"});
  EXPECT_EQ(o.Get("versions"), "off");
  EXPECT_EQ(o.GetAll("exclude"), (std::vector<std::string>{"*.o", "node_modules/"}));
  EXPECT_FALSE(o.Get("missing").has_value());

  // The new list takes the place of the first old line, so "future" ends up after all three
  // values. "b=c" shows that a value may itself hold an equals sign.
  o.SetAll("exclude", {"a", "b=c", "d"});
  o.Set("versions", "on");
  // A key without a line yet is added at the end.
  o.Set("keep-last", "3");
  EXPECT_EQ(o.Lines(), (std::vector<std::string>{"# made by a newer copy", "versions=on", "exclude=a",
                                                 "exclude=b=c", "exclude=d", "future=kept", "keep-last=3"}));
  o.Remove("exclude");
  EXPECT_TRUE(o.GetAll("exclude").empty());
  EXPECT_EQ(o.Get("future"), "kept");
}

class SetOptionsFileTest : public testing::Sandbox {};

TEST_F(SetOptionsFileTest, WrittenBesideTheSetAndRemovedWhenEmpty) {
  const std::string set = "C:\\Kolvane\\Work.bus";
  EXPECT_EQ(SetOptionsPath(set), "C:\\Kolvane\\Work.opt");
  // A missing side file reads as no settings, not as an error.
  EXPECT_TRUE(ReadSetOptions(set).Empty());

  TSetOptions o = TSetOptions::FromLines({"unknown=1"});
  o.Set("versions", "off");
  WriteSetOptions(set, o);
  EXPECT_EQ(ReadTextLines(SetOptionsPath(set)), (std::vector<std::string>{"unknown=1", "versions=off"}));
  EXPECT_EQ(ReadSetOptions(set).Get("unknown"), "1");

  // Comments alone do not count as settings, so this write deletes the file the earlier one made.
  WriteSetOptions(set, TSetOptions::FromLines({"# only a comment"}));
  EXPECT_FALSE(platform::FileExists(SetOptionsPath(set)));
}

}  // namespace
}  // namespace kolvane
