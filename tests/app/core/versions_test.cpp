// The layout of a set's versions: ids and their order, the record and its round trip, the
// list read from real version archives, and which archive holds a name's entry in a past
// state (checked against states rebuilt the slow way, by replaying the records).
#include "app/core/versions.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>

#include "platform/exception.h"
#include "platform/files.h"
#include "support/sandbox.h"
#include "zip/write/raw_copy.h"

namespace kolvane {
namespace {

// Checks the version helpers from the bottom up: ids and times first, then the JSON record, then
// questions put to a list of versions, and last the list as read back from archives on disk. An id
// is made from UTC seconds and fixes a version's place in the order. A record carries the names a
// run added, replaced and removed, and from those StateSources and SourceOf tell which archive
// holds a name in an earlier state. Fixed times and a set time zone keep the results independent
// of the machine's clock.
TEST(VersionIdTest, FormOrderAndSuffixes) {
  EXPECT_EQ(VersionIdAt(1799031600), "2027-01-04T030000Z");
  EXPECT_EQ(IsoUtcTime(1799031600), "2027-01-04T03:00:00Z");
  EXPECT_EQ(ParseIsoUtcTime("2027-01-04T03:00:00Z"), 1799031600);
  EXPECT_FALSE(ParseIsoUtcTime("2027-01-04 03:00:00").has_value());
  for (const char* good : {"2027-01-04T030000Z", "2027-01-04T030000Z-2", "2027-01-04T030000Z-10"})
    EXPECT_TRUE(IsVersionId(good)) << good;
  // The bare id is the first of its second and suffixes begin at 2, so "-1" and "-02" are refused
  // and a version has one spelling only. An id also becomes a file name, which is why the form
  // with "../" must fail.
  for (const char* bad : {"2027-01-04T030000", "2027-01-04T030000Z-1", "2027-01-04T030000Z-02", "2027-01-04T030000Z-",
                          "2027-01-04T03:00:00Z", "../2027-01-04T030000Z", "2027-01-04T030000Zx", ""})
    EXPECT_FALSE(IsVersionId(bad)) << bad;
  // Suffixes count as numbers: -10 comes after -9, and every suffix after the bare id.
  EXPECT_LT(CompareVersionIds("2027-01-04T030000Z", "2027-01-04T030000Z-2"), 0);
  // Compared as plain text, "-10" would come first, since '1' sorts before '9'.
  EXPECT_LT(CompareVersionIds("2027-01-04T030000Z-9", "2027-01-04T030000Z-10"), 0);
  // The time decides before the suffix: the tenth id of one second is still older than the bare id
  // of the next.
  EXPECT_LT(CompareVersionIds("2027-01-04T030000Z-10", "2027-01-04T030001Z"), 0);
  EXPECT_EQ(CompareVersionIds("2027-01-04T030000Z-3", "2027-01-04T030000Z-3"), 0);

  const int64_t t = 1799031600;
  EXPECT_EQ(NewVersionId(t, {}), "2027-01-04T030000Z");
  EXPECT_EQ(NewVersionId(t, {"2027-01-03T030000Z"}), "2027-01-04T030000Z");
  EXPECT_EQ(NewVersionId(t, {"2027-01-04T030000Z"}), "2027-01-04T030000Z-2");
  // The ids are given out of order and with a gap. The highest suffix is 9, so the new one is 10;
  // the free numbers 2 to 8 are not used, as the new id must come last.
  EXPECT_EQ(NewVersionId(t, {"2027-01-04T030000Z-9", "2027-01-04T030000Z"}), "2027-01-04T030000Z-10");
  // A clock set back still gives an id after the newest.
  EXPECT_EQ(NewVersionId(t - 3600, {"2027-01-04T030000Z"}), "2027-01-04T030000Z-2");
}

TEST(VersionRecordTest, RoundTripAndRefusals) {
  TVersionRecord r;
  r.Id = "2027-01-04T030000Z-2";
  r.Time = 1799031600;
  // Names with a quote, a backslash, a tab, a control character and a letter outside ASCII each
  // need correct escaping or passing through in the JSON.
  r.Added = {"home/a/new file.txt", "home/a/quote\"back\\slash", "home/a/tab\there\x01", "home/a/café.txt"};
  r.Replaced = {"home/a/b.txt"};
  r.Files = 12;
  // More than 32 bits can hold, so a narrower integer on the way would show here.
  r.Bytes = 123456789012;
  const TVersionRecord back = ParseVersionRecord(VersionRecordJson(r));
  EXPECT_EQ(back.Id, r.Id);
  EXPECT_EQ(back.Time, r.Time);
  EXPECT_EQ(back.Added, r.Added);
  EXPECT_EQ(back.Replaced, r.Replaced);
  EXPECT_TRUE(back.Removed.empty());
  EXPECT_EQ(back.Files, 12);
  EXPECT_EQ(back.Bytes, 123456789012);
  // Fields a later program adds are passed over.
  EXPECT_EQ(ParseVersionRecord("{\"id\": \"2027-01-04T030000Z\", \"time\": \"2027-01-04T03:00:00Z\", "
                               "\"later\": {\"x\": [1, true, null]}, \"files\": 0}")
                .Id,
            "2027-01-04T030000Z");
  // In turn: no text, a cut-off object, an id of the wrong form, a missing time, text after the
  // object, and a negative count.
  for (const char* bad : {"", "{", "{\"id\": \"x\", \"time\": \"2027-01-04T03:00:00Z\"}", "{\"id\": \"2027-01-04T030000Z\"}",
                          "{\"id\": \"2027-01-04T030000Z\", \"time\": \"2027-01-04T03:00:00Z\"} trailing",
                          "{\"id\": \"2027-01-04T030000Z\", \"time\": \"2027-01-04T03:00:00Z\", \"files\": -1}"})
    EXPECT_THROW(ParseVersionRecord(bad), Exception) << bad;
}

TEST(VersionTimeTest, LocalDatesAndTimes) {
  const char* old = std::getenv("TZ");
  // Copied because setenv may overwrite or free the text that getenv pointed to.
  const std::string saved = old ? old : "";
  setenv("TZ", "Europe/Berlin", 1);
  tzset();
  // 2027-01-03 is winter time there: UTC+1.
  EXPECT_EQ(ParseLocalTime("2027-01-03 18:00"), *ParseIsoUtcTime("2027-01-03T17:00:00Z"));
  EXPECT_EQ(ParseLocalTime("2027-01-03T18:00:30"), *ParseIsoUtcTime("2027-01-03T17:00:30Z"));
  EXPECT_EQ(ParseLocalTime("2027-01-03"), *ParseIsoUtcTime("2027-01-03T22:59:59Z"));  // the end of that day
  // Summer time there is UTC+2, so the offset must come from the date asked about, not from
  // today's.
  EXPECT_EQ(ParseLocalTime("2027-07-03 18:00"), *ParseIsoUtcTime("2027-07-03T16:00:00Z"));
  // The C library's mktime would quietly turn 30 February into 2 March; such dates have to be
  // refused instead.
  for (const char* bad : {"2027-02-30", "2027-13-01", "yesterday", "2027-01-03 25:00", "2027-01-03 18", "2027-1-3"})
    EXPECT_FALSE(ParseLocalTime(bad).has_value()) << bad;
  if (old) setenv("TZ", saved.c_str(), 1);
  else unsetenv("TZ");
  tzset();
}

// A history of five runs over names a..f, replayed to get every state, against which
// StateSources and SourceOf must agree.
TEST(VersionSourcesTest, AgreeWithReplayedStates) {
  struct Run {
    std::vector<std::string> added, replaced, removed;
  };
  // The states that follow are: 0 {a,b,c}, 1 {a,b,c,d}, 2 {a,b,d}, 3 {a,b,c}, 4 {a,c,e}. "f" is in
  // none of them.
  const std::vector<Run> runs = {
      {{"a", "b", "c"}, {}, {}},  // first run
      {{"d"}, {"a"}, {}},
      {{}, {"a", "b"}, {"c"}},
      {{"c"}, {}, {"d"}},  // c comes back, d goes
      {{"e"}, {"c"}, {"b"}},
  };
  std::vector<TVersion> versions;
  std::vector<std::set<std::string>> states;
  std::set<std::string> state;
  for (size_t k = 0; k < runs.size(); ++k) {
    TVersion v;
    // One second apart, so the ids differ without suffixes and sort in run order.
    v.Record.Time = 1799031600 + static_cast<int64_t>(k);
    v.Record.Id = VersionIdAt(v.Record.Time);
    v.Record.Added = runs[k].added;
    v.Record.Replaced = runs[k].replaced;
    v.Record.Removed = runs[k].removed;
    v.Archive = "v" + std::to_string(k);
    versions.push_back(v);
    for (auto& n : runs[k].added) state.insert(n);
    for (auto& n : runs[k].removed) state.erase(n);
    states.push_back(state);
  }
  const std::vector<std::string> current(state.begin(), state.end());
  for (size_t j = 0; j < versions.size(); ++j) {
    const TStateSources sources = StateSources(versions, j, current);
    std::set<std::string> names;
    for (auto& [name, k] : sources) names.insert(name);
    EXPECT_EQ(names, states[j]) << "state " << j;
    for (const char* n : {"a", "b", "c", "d", "e", "f"}) {
      // The last argument says whether the name is in the present archive, which is the state
      // after the final run.
      const auto one = SourceOf(versions, j, n, state.count(n) != 0);
      EXPECT_EQ(one.has_value(), states[j].count(n) != 0) << j << n;
      if (one) {
        EXPECT_EQ(*one, sources.at(n)) << j << n;
      }
    }
  }
  // State 1 takes "a" from run 2's archive (which replaced it), "c" from run 3's.
  const TStateSources s1 = StateSources(versions, 1, current);
  EXPECT_EQ(s1.at("a"), 2u);
  // Run 2 removed "c", so its archive keeps the content that state 1 had.
  EXPECT_EQ(s1.at("c"), 2u);
  EXPECT_EQ(s1.at("d"), 3u);
  // No run follows state 4, so "e" comes from the present archive, which is given the index one
  // past the last version.
  EXPECT_EQ(StateSources(versions, 4, current).at("e"), versions.size());

  EXPECT_EQ(VersionAsOf(versions, 1799031600 - 1), std::nullopt);
  versions[0].Record.Time = 100;
  versions[1].Record.Time = 200;
  versions[2].Record.Time = 200;
  versions[3].Record.Time = 300;
  versions[4].Record.Time = 400;
  // Versions 1 and 2 share the time 200, and the later one wins.
  EXPECT_EQ(VersionAsOf(versions, 200), 2u);
  EXPECT_EQ(VersionAsOf(versions, 399), 3u);
  EXPECT_EQ(VersionAsOf(versions, 1000), 4u);
}

class VersionListTest : public testing::Sandbox {};

TEST_F(VersionListTest, ReadsRecordsOfRealArchivesInIdOrder) {
  const std::string archive = "C:\\Backups\\Work.zip";
  ASSERT_TRUE(platform::ForceDirectories(VersionsFolder(archive)));
  EXPECT_EQ(VersionsFolder(archive), "C:\\Backups\\Work.versions\\");
  EXPECT_EQ(JournalPath(archive), "C:\\Backups\\Work.versions\\journal");
  for (const char* id : {"2027-01-04T030000Z-10", "2027-01-04T030000Z", "2027-01-04T030000Z-2", "2027-01-03T120000Z"}) {
    TVersionRecord r;
    r.Id = id;
    // The same time in all four records, so the expected order can come from the ids alone.
    r.Time = 1799031600;
    r.Added = {"home/x/" + std::string(id)};
    WriteRawCopy("", {}, {{kVersionRecordName, VersionRecordJson(r), r.Time}}, VersionArchivePath(archive, id));
  }
  // Neither file is named as a version archive, so both must be passed over without an error.
  WriteHostFile("C/Backups/Work.versions/notes.zip", "not a version");
  WriteHostFile("C/Backups/Work.versions/journal.tmp", "");
  const std::vector<TVersion> v = ListVersions(archive);
  ASSERT_EQ(v.size(), 4u);
  EXPECT_EQ(v[0].Record.Id, "2027-01-03T120000Z");
  EXPECT_EQ(v[1].Record.Id, "2027-01-04T030000Z");
  EXPECT_EQ(v[2].Record.Id, "2027-01-04T030000Z-2");
  EXPECT_EQ(v[3].Record.Id, "2027-01-04T030000Z-10");
  EXPECT_EQ(v[3].Record.Added, std::vector<std::string>{"home/x/2027-01-04T030000Z-10"});
  EXPECT_EQ(v[3].Archive, "C:\\Backups\\Work.versions\\2027-01-04T030000Z-10.zip");
  EXPECT_TRUE(ListVersions("C:\\Backups\\Other.zip").empty());

  // A version archive whose record lies about its id, or has none, is named.
  TVersionRecord wrong;
  wrong.Id = "2027-01-05T000000Z";
  WriteRawCopy("", {}, {{kVersionRecordName, VersionRecordJson(wrong), 0}}, VersionArchivePath(archive, "2027-01-06T000000Z"));
  // Caught by hand because the message is checked too: it must name the archive at fault.
  try {
    ListVersions(archive);
    ADD_FAILURE() << "no error";
  } catch (const Exception& e) {
    EXPECT_NE(std::string(e.what()).find("2027-01-06T000000Z.zip"), std::string::npos) << e.what();
  }
  // Same path, now an archive with no record entry in it.
  WriteRawCopy("", {}, {}, VersionArchivePath(archive, "2027-01-06T000000Z"));
  EXPECT_THROW(ListVersions(archive), Exception);
}

}  // namespace
}  // namespace kolvane
