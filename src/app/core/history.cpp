/*
 * Keeps two logs as text files that are read whole, changed in memory and written back whole:
 * display lines, newest first, and tab-separated run records, oldest first. Adding to either reads
 * the old lines, puts in the new one, trims to the limit and rewrites the file. A record goes out
 * through RecordLine, which turns the fields into cells, and comes back through ParseRecordLine,
 * which finds the cells by column name. LastSuccessfulBackup and AgoText touch no file: they work
 * on records and times already read.
 */
#include "app/core/history.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "app/core/text_file.h"
#include "platform/exception.h"
#include "platform/files.h"

namespace kolvane {

std::string HistoryFilePath(const std::string& programFolder) { return programFolder + kHistoryFileName; }

std::string HistoryLine(const std::string& setName, const std::string& date, const std::string& time) {
  return "  " + setName + "   -   " + date + "  " + time;
}

std::vector<std::string> ReadHistory(const std::string& path) {
  try {
    return ReadTextLines(path);
  } catch (const platform::EOSError&) {
    return {};  // a history that cannot be read counts as empty
  }
}

void AddHistoryLine(const std::string& path, const std::string& line) {
  std::vector<std::string> lines = ReadHistory(path);
  lines.insert(lines.begin(), line);
  // The new line went in at the front, so cutting the tail drops the oldest: 101 lines and a new
  // one make 102, and the last goes.
  if (lines.size() > kHistoryMaxLines) lines.resize(kHistoryMaxLines);
  WriteTextLines(path, lines);
}

// --- Run records ---
//
// The record file: a first line "# kolvane run history 1", a header line naming the columns,
// then one record a line, oldest first, columns separated by tabs. Readers find each column
// by its header name, so a later copy may add columns at the end and an earlier one reads on.
// Tab, line ends and "\" inside a value are written as \t, \n, \r and \\.

namespace {

constexpr const char* kRecordMagic = "# kolvane run history 1";

// Indexed by the enum's value, so the words must stand in the order of TRunKind. They are also
// what the file holds: a changed word makes older records of that kind unreadable.
const char* const kKindWords[] = {"backup", "restore", "test", "synchronize", "retention"};
const char* const kOutcomeWords[] = {"ok", "warnings", "failed", "halted"};

// Leaves no raw tab or line end in a value, so SplitTabs can cut a line without knowing about
// escapes. The backslash is doubled because "C:\temp" would otherwise come back with a tab in
// place of "\t".
std::string Escape(const std::string& value) {
  std::string out;
  out.reserve(value.size());
  for (char c : value) {
    switch (c) {
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\\': out += "\\\\"; break;
      default: out += c;
    }
  }
  return out;
}

std::string Unescape(const std::string& value) {
  std::string out;
  out.reserve(value.size());
  for (size_t i = 0; i < value.size(); ++i) {
    // A backslash at the very end has no partner and is kept as it is.
    if (value[i] != '\\' || i + 1 == value.size()) {
      out += value[i];
      continue;
    }
    // Steps over the escaped character too, so the second half of a doubled backslash does not
    // start another escape. A character other than t, n and r stands for itself, which is how "\\"
    // becomes one backslash.
    const char c = value[++i];
    out += c == 't' ? '\t' : c == 'n' ? '\n' : c == 'r' ? '\r' : c;
  }
  return out;
}

// Empty cells are kept, so n tabs give n + 1 cells and each cell stays at the position of its
// column name.
std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> cells;
  size_t from = 0;
  for (;;) {
    const size_t tab = line.find('\t', from);
    cells.push_back(line.substr(from, tab == std::string::npos ? std::string::npos : tab - from));
    if (tab == std::string::npos) return cells;
    from = tab + 1;
  }
}

// Empty text counts as 0, so a record lacking a count column can still be read. On failure `value`
// is left alone.
bool ParseCount(const std::string& text, int64_t& value) {
  if (text.empty()) {
    value = 0;
    return true;
  }
  char* end = nullptr;
  const long long v = std::strtoll(text.c_str(), &end, 10);
  // Digits must run to the end of the text: "12x" stops at the x and is refused, as is a negative
  // count.
  if (*end != '\0' || v < 0) return false;
  value = v;
  return true;
}

}  // namespace

// A value beyond the last enumerator gets a fallback word instead of reading past the table. The
// enum is unsigned, so the upper bound is enough.
const char* RunKindWord(TRunKind kind) { return kKindWords[kind <= rkRetention ? kind : rkBackup]; }
const char* RunOutcomeWord(TRunOutcome outcome) { return kOutcomeWords[outcome <= roHalted ? outcome : roFailed]; }

std::optional<TRunKind> RunKindOf(const std::string& word) {
  // The bound is the last enumerator: a kind added after rkRetention needs this bound, the one in
  // RunKindWord and the word table changed together.
  for (int i = 0; i <= rkRetention; ++i)
    if (word == kKindWords[i]) return static_cast<TRunKind>(i);
  return std::nullopt;
}

std::optional<TRunOutcome> RunOutcomeOf(const std::string& word) {
  for (int i = 0; i <= roHalted; ++i)
    if (word == kOutcomeWords[i]) return static_cast<TRunOutcome>(i);
  return std::nullopt;
}

std::string RecordFilePath(const std::string& programFolder) { return programFolder + kRecordFileName; }

// "set" must stay first, because header lines are recognised by starting with "set" and a tab.
const std::vector<std::string>& RecordColumns() {
  static const std::vector<std::string> columns = {"set",    "kind",     "start",    "duration", "outcome",
                                                   "stored", "left_out", "failed",   "excluded", "bytes",
                                                   "version", "error"};
  return columns;
}

std::string IsoLocalTime(int64_t unixSeconds) {
  const std::time_t t = static_cast<std::time_t>(unixSeconds);
  std::tm local{};
  localtime_r(&t, &local);
  char text[40];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local);
  // "+0100" -> "+01:00", as ISO 8601 and JSON readers expect.
  const std::string out = text;
  if (out.size() < 5) return out;
  return out.substr(0, out.size() - 2) + ":" + out.substr(out.size() - 2);
}

// Needs a full date and time followed by "Z" or an offset such as "+01:00"; a time without a zone
// is refused.
std::optional<int64_t> ParseIsoTime(const std::string& text) {
  int year, month, day, hour, minute, second, offH = 0, offM = 0;
  char sign = '+';
  int used = 0;
  // %n stores how many characters were read and is not counted in the result, so 6 means the six
  // date and time fields.
  if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &year, &month, &day, &hour, &minute, &second, &used) != 6)
    return std::nullopt;
  const std::string zone = text.substr(static_cast<size_t>(used));
  if (zone == "Z") {
  } else if (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && zone[3] == ':' &&
             std::sscanf(zone.c_str() + 1, "%2d:%2d", &offH, &offM) == 2) {
    sign = zone[0];
  } else {
    return std::nullopt;
  }
  std::tm utc{};
  // A tm counts years from 1900 and months from 0.
  utc.tm_year = year - 1900;
  utc.tm_mon = month - 1;
  utc.tm_mday = day;
  utc.tm_hour = hour;
  utc.tm_min = minute;
  utc.tm_sec = second;
  const int64_t offset = (offH * 3600 + offM * 60) * (sign == '-' ? -1 : 1);
  // timegm takes the fields as UTC whatever the machine's zone, so the offset is taken off
  // afterwards: 08:02:07+01:00 less 3600 seconds is 07:02:07 UTC.
  return static_cast<int64_t>(timegm(&utc)) - offset;
}

std::string RecordLine(const THistoryRecord& r) {
  char duration[32];
  std::snprintf(duration, sizeof duration, "%.3f", r.Duration < 0 ? 0.0 : r.Duration);
  // The cells must follow the order of RecordColumns, or values end up under the wrong names. Only
  // the free texts are escaped; the other cells are numbers, fixed words and a time.
  const std::vector<std::string> cells = {Escape(r.Set),
                                          RunKindWord(r.Kind),
                                          IsoLocalTime(r.Start),
                                          duration,
                                          RunOutcomeWord(r.Outcome),
                                          std::to_string(r.Stored),
                                          std::to_string(r.LeftOut),
                                          std::to_string(r.Failed),
                                          std::to_string(r.Excluded),
                                          std::to_string(r.Bytes),
                                          Escape(r.Version),
                                          Escape(r.Error)};
  std::string line;
  for (size_t i = 0; i < cells.size(); ++i) {
    if (i > 0) line += '\t';
    line += cells[i];
  }
  return line;
}

std::optional<THistoryRecord> ParseRecordLine(const std::vector<std::string>& columns, const std::string& line) {
  const std::vector<std::string> cells = SplitTabs(line);
  // A column missing from the header, or a line too short to reach it, gives "".
  auto cell = [&](const char* name) -> std::string {
    for (size_t i = 0; i < columns.size() && i < cells.size(); ++i)
      if (columns[i] == name) return cells[i];
    return "";
  };
  THistoryRecord r;
  r.Set = Unescape(cell("set"));
  const auto kind = RunKindOf(cell("kind"));
  const auto outcome = RunOutcomeOf(cell("outcome"));
  const auto start = ParseIsoTime(cell("start"));
  // Without a set name, kind, outcome and start a line is no record; the remaining columns may be
  // missing.
  if (r.Set.empty() || !kind || !outcome || !start) return std::nullopt;
  r.Kind = *kind;
  r.Outcome = *outcome;
  r.Start = *start;
  // atof gives 0 for an empty cell or one that is no number, so a bad duration does not cost the
  // record.
  r.Duration = std::atof(cell("duration").c_str());
  if (!ParseCount(cell("stored"), r.Stored) || !ParseCount(cell("left_out"), r.LeftOut) ||
      !ParseCount(cell("failed"), r.Failed) || !ParseCount(cell("excluded"), r.Excluded) ||
      !ParseCount(cell("bytes"), r.Bytes))
    return std::nullopt;
  r.Version = Unescape(cell("version"));
  r.Error = Unescape(cell("error"));
  return r;
}

std::vector<THistoryRecord> ReadHistoryRecords(const std::string& path) {
  std::vector<std::string> lines;
  try {
    lines = ReadTextLines(path);
  } catch (const platform::EOSError&) {
    return {};  // no records yet, or none that can be read
  }
  std::vector<THistoryRecord> records;
  // Lines ahead of any header are read with our own columns.
  std::vector<std::string> columns = RecordColumns();
  for (const std::string& line : lines) {
    if (line.empty() || line[0] == '#') continue;
    // A header line governs the records after it, up to the next header.
    if (line.rfind("set\t", 0) == 0) {
      columns = SplitTabs(line);
      continue;
    }
    // A line that does not parse is missing only from the result; AddHistoryRecord still carries
    // it over in the file.
    if (auto r = ParseRecordLine(columns, line)) records.push_back(std::move(*r));
  }
  return records;
}

void AddHistoryRecord(const std::string& path, const THistoryRecord& record) {
  std::vector<std::string> kept;
  std::string header;
  try {
    for (const std::string& line : ReadTextLines(path)) {
      // Comment lines are dropped here, and the first line is written anew below.
      if (line.empty() || line[0] == '#') continue;
      if (line.rfind("set\t", 0) == 0) {
        // A later copy's header names our columns first and its own after them: kept, so
        // its records keep their meaning.
        if (header.empty()) header = line;
        continue;
      }
      kept.push_back(line);  // as it stands, with any columns a later copy wrote
    }
  } catch (const platform::EOSError&) {
    // a first record, or a file that cannot be read: it is written afresh
  }
  if (header.empty())
    for (const std::string& c : RecordColumns()) {
      if (!header.empty()) header += '\t';
      header += c;
    }
  // Under a later copy's longer header this line has fewer cells than columns; ParseRecordLine
  // reads the missing ones as "".
  kept.push_back(RecordLine(record));
  // The oldest stand in front: with 2001 lines the first one goes. Lines that do not parse count
  // toward the limit too.
  if (kept.size() > kHistoryMaxRecords) kept.erase(kept.begin(), kept.end() - kHistoryMaxRecords);
  std::vector<std::string> lines = {kRecordMagic, header};
  lines.insert(lines.end(), kept.begin(), kept.end());
  WriteTextLines(path, lines);
}

// Compares start times rather than trusting the order of the records; of two with the same start,
// the later in the list wins.
std::optional<THistoryRecord> LastSuccessfulBackup(const std::vector<THistoryRecord>& records, const std::string& set) {
  std::optional<THistoryRecord> best;
  for (const THistoryRecord& r : records)
    if (r.Kind == rkBackup && r.Set == set && (r.Outcome == roOk || r.Outcome == roWarnings) &&
        (!best || r.Start >= best->Start))
      best = r;
  return best;
}

std::string AgoText(int64_t then, int64_t now) {
  const int64_t s = now - then;
  auto plural = [](int64_t n, const char* unit) {
    return std::to_string(n) + " " + unit + (n == 1 ? "" : "s") + " ago";
  };
  // A `then` that lies after `now` gives a negative span and also ends up here.
  if (s < 60) return "just now";
  // Divisions round down, so 119 seconds are "1 minute ago".
  if (s < 3600) return plural(s / 60, "minute");
  if (s < 86400) return plural(s / 3600, "hour");
  const int64_t days = s / 86400;
  // Counted in spans of 24 hours, not calendar days: from 24 up to 48 hours ago.
  if (days == 1) return "yesterday";
  if (days < 14) return plural(days, "day");
  // Each limit is where the next unit reaches two: 14 days are 2 weeks, 60 are 2 months, 730 are 2
  // years. So "1 week", "1 month" and "1 year" do not occur.
  if (days < 60) return plural(days / 7, "week");
  if (days < 730) return plural(days / 30, "month");
  return plural(days / 365, "year");
}

}  // namespace kolvane
