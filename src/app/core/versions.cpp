/*
 * Keeps past states of a zip archive as version archives in a folder beside it, each holding a
 * JSON record of what one run added, replaced and removed, plus the old entries that run
 * displaced. A past state is rebuilt by undoing those records backwards from the current
 * directory. A run calls Prepare, Begin, Keep and Commit in that order: Begin's journal marks the
 * run as unfinished until Commit deletes it. Abandon, or the next Prepare, uses that mark to clear
 * a failed run away.
 */
#include "app/core/versions.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <unordered_set>

#include "app/core/set_options.h"
#include "base/streams.h"
#include "base/wildcard.h"
#include "codec/crc32.h"
#include "format/zip_format.h"
#include "platform/exception.h"
#include "platform/files.h"
#include "platform/ascii.h"
#include "platform/file_status.h"
#include "platform/paths.h"
#include "platform/volumes.h"
#include "zip/read/zip_reader.h"
#include "zip/write/raw_copy.h"
#include "zip/zip_errors.h"

namespace kolvane {

// Swapping the extension puts the folder beside the archive; the trailing backslash lets callers
// append a file name directly.
std::string VersionsFolder(const std::string& archive) {
  return platform::ChangeFileExt(archive, kVersionsFolderExt) + "\\";
}

std::string VersionArchivePath(const std::string& archive, const std::string& id) {
  return VersionsFolder(archive) + id + ".zip";
}

std::string JournalPath(const std::string& archive) { return VersionsFolder(archive) + kJournalName; }

// --- ids ---

namespace {

// A range that runs past the end gives false instead of throwing, so callers may test a text of
// unknown length and index the characters before a range that passed.
bool Digits(const std::string& s, size_t from, size_t count) {
  if (from + count > s.size()) return false;
  for (size_t i = from; i < from + count; ++i)
    if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
  return true;
}

constexpr size_t kIdBaseLength = 18;  // YYYY-MM-DDTHHMMSSZ

// The suffix number of an id: 1 without one.
int64_t SuffixOf(const std::string& id) {
  // No suffix counts as 1, which is why written suffixes start at 2: 2027-01-04T030000Z gives 1
  // and 2027-01-04T030000Z-3 gives 3. The text after the dash must be digits, or stoll throws;
  // IsVersionId checks that before it calls here.
  if (id.size() <= kIdBaseLength + 1) return 1;
  return std::stoll(id.substr(kIdBaseLength + 1));
}

// The UTC time in `format`, which takes year, month, day, hour, minute and second.
std::string FormatUtc(int64_t utcSeconds, const char* format) {
  const std::time_t t = static_cast<std::time_t>(utcSeconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char text[96];
  // The tm fields count years from 1900 and months from 0, hence the two corrections.
  std::snprintf(text, sizeof text, format, tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                tm.tm_sec);
  return text;
}

}  // namespace

// The id also serves as a file name, where Windows allows no colon, so the time part has none.
// Zero-padded fields of fixed width make the byte order of two ids their time order, which
// CompareVersionIds relies on.
std::string VersionIdAt(int64_t utcSeconds) { return FormatUtc(utcSeconds, "%04d-%02d-%02dT%02d%02d%02dZ"); }

bool IsVersionId(const std::string& text) {
  if (text.size() < kIdBaseLength) return false;
  if (!Digits(text, 0, 4) || text[4] != '-' || !Digits(text, 5, 2) || text[7] != '-' || !Digits(text, 8, 2) ||
      text[10] != 'T' || !Digits(text, 11, 6) || text[17] != 'Z')
    return false;
  if (text.size() == kIdBaseLength) return true;
  // "-N": N from 2, without leading zeros, short enough to be a number.
  if (text[kIdBaseLength] != '-' || text.size() > kIdBaseLength + 10) return false;
  // At most 9 digits get here, because the length was limited to 18 + 10 characters, so SuffixOf
  // cannot overflow.
  const size_t digits = text.size() - kIdBaseLength - 1;
  if (!Digits(text, kIdBaseLength + 1, digits) || text[kIdBaseLength + 1] == '0') return false;
  // Refuses "-1", which would be a second spelling of the id without a suffix, and also a bare
  // trailing dash, for which SuffixOf returns 1.
  return SuffixOf(text) >= 2;
}

// Both ids must have passed IsVersionId. The time parts compare as text but the suffixes as
// numbers, so "-10" comes after "-9", where a plain text compare would put it before.
int CompareVersionIds(const std::string& a, const std::string& b) {
  const int base = a.compare(0, kIdBaseLength, b, 0, kIdBaseLength);
  if (base != 0) return base < 0 ? -1 : 1;
  const int64_t sa = SuffixOf(a), sb = SuffixOf(b);
  return sa < sb ? -1 : sa > sb ? 1 : 0;
}

// The result sorts after every valid id in `existing`, even when the clock was set back. With
// 2027-01-04T030000Z as the newest, a run in the same second or an hour earlier gets
// 2027-01-04T030000Z-2, and the next such run gets -3. Without this, the order of ids would no
// longer be the order of runs.
std::string NewVersionId(int64_t utcSeconds, const std::vector<std::string>& existing) {
  const std::string own = VersionIdAt(utcSeconds);
  const std::string* newest = nullptr;
  for (const std::string& id : existing)
    if (IsVersionId(id) && (!newest || CompareVersionIds(id, *newest) > 0)) newest = &id;
  if (!newest || newest->compare(0, kIdBaseLength, own) < 0) return own;
  return newest->substr(0, kIdBaseLength) + "-" + std::to_string(SuffixOf(*newest) + 1);
}

std::string IsoUtcTime(int64_t utcSeconds) { return FormatUtc(utcSeconds, "%04d-%02d-%02dT%02d:%02d:%02dZ"); }

// Accepts just the 20-character form that IsoUtcTime writes and returns nullopt for other shapes.
std::optional<int64_t> ParseIsoUtcTime(const std::string& text) {
  if (text.size() != 20 || !Digits(text, 0, 4) || text[4] != '-' || !Digits(text, 5, 2) || text[7] != '-' ||
      !Digits(text, 8, 2) || text[10] != 'T' || !Digits(text, 11, 2) || text[13] != ':' || !Digits(text, 14, 2) ||
      text[16] != ':' || !Digits(text, 17, 2) || text[19] != 'Z')
    return std::nullopt;
  std::tm tm{};
  tm.tm_year = std::stoi(text.substr(0, 4)) - 1900;
  tm.tm_mon = std::stoi(text.substr(5, 2)) - 1;
  tm.tm_mday = std::stoi(text.substr(8, 2));
  tm.tm_hour = std::stoi(text.substr(11, 2));
  tm.tm_min = std::stoi(text.substr(14, 2));
  tm.tm_sec = std::stoi(text.substr(17, 2));
  // timegm takes the fields as UTC, the inverse of gmtime_r in FormatUtc; mktime would shift the
  // time by the local zone.
  return static_cast<int64_t>(timegm(&tm));
}

// --- the record ---

namespace {

void AppendJsonString(std::string& out, const std::string& text) {
  out += '"';
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\u%04x", c);
      out += esc;
    } else {
      out += static_cast<char>(c);
    }
  }
  out += '"';
}

// Starts with a comma, so another field must already stand before it in the object. An empty list
// is written as [] on one line.
void AppendNames(std::string& out, const char* key, const std::vector<std::string>& names) {
  out += ",\n  \"";
  out += key;
  out += "\": [";
  for (size_t i = 0; i < names.size(); ++i) {
    out += i ? ",\n    " : "\n    ";
    AppendJsonString(out, names[i]);
  }
  out += names.empty() ? "]" : "\n  ]";
}

// A reader of the JSON the record is written in: an object of strings, whole numbers and
// arrays of strings. Anything else is refused with where it stopped.
class TRecordParser {
 public:
  // Keeps a reference, not a copy: the text must outlive the parser.
  explicit TRecordParser(const std::string& text) : s_(text) {}

  // Keys may come in any order, and a repeated key overrides the earlier one. A comma before the
  // closing brace is refused, because the loop then expects another key.
  TVersionRecord Parse() {
    TVersionRecord record;
    bool haveId = false, haveTime = false;
    Expect('{');
    if (!Peek('}')) {
      do {
        const std::string key = String();
        Expect(':');
        if (key == "id") {
          record.Id = String();
          haveId = true;
        } else if (key == "time") {
          const auto t = ParseIsoUtcTime(String());
          // Fail never returns, so the dereference below is reached only with a value.
          if (!t) Fail("a time in the form 2027-01-04T03:00:00Z");
          record.Time = *t;
          haveTime = true;
        } else if (key == "added" || key == "replaced" || key == "removed") {
          auto& list = key == "added" ? record.Added : key == "replaced" ? record.Replaced : record.Removed;
          list = Strings();
        } else if (key == "merged") {
          record.Merged = Strings();
        } else if (key == "files" || key == "bytes") {
          (key == "files" ? record.Files : record.Bytes) = Number();
        } else {
          // The value must still be read to its end, or the parser would stand in the middle of it
          // when it looks for the next comma.
          Skip();  // a later program's field
        }
      } while (Take(','));
    }
    Expect('}');
    Blank();
    if (pos_ != s_.size()) Fail("the end of the record");
    // Checked after the whole object because the key order is free. An id that passes here is fit
    // for CompareVersionIds, which needs the fixed layout.
    if (!haveId || !IsVersionId(record.Id)) Fail("an \"id\" such as 2027-01-04T030000Z");
    if (!haveTime) Fail("a \"time\"");
    return record;
  }

 private:
  [[noreturn]] void Fail(const std::string& wanted) const {
    throw Exception("the version record is damaged: " + wanted + " was expected at byte " + std::to_string(pos_));
  }
  void Blank() {
    while (pos_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[pos_]))) ++pos_;
  }
  // Skips blanks before it looks, so it suits the places between tokens only. String reads its
  // bytes from s_ directly, since Peek would swallow blanks that belong to a name.
  bool Peek(char c) {
    Blank();
    return pos_ < s_.size() && s_[pos_] == c;
  }
  bool Take(char c) {
    if (!Peek(c)) return false;
    ++pos_;
    return true;
  }
  void Expect(char c) {
    if (!Take(c)) Fail(std::string("'") + c + "'");
  }
  std::string String() {
    Expect('"');
    std::string out;
    while (pos_ < s_.size() && s_[pos_] != '"') {
      char c = s_[pos_++];
      if (c != '\\') {
        out += c;
        continue;
      }
      // A backslash as the last byte leaves the loop and is reported below as an unfinished
      // string.
      if (pos_ >= s_.size()) break;
      const char e = s_[pos_++];
      switch (e) {
        case '"': case '\\': case '/': out += e; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          if (pos_ + 4 > s_.size()) Fail("four hex digits");
          const unsigned long code = std::strtoul(s_.substr(pos_, 4).c_str(), nullptr, 16);
          pos_ += 4;
          // The writer escapes only control characters; others are kept as UTF-8.
          if (code < 0x80) out += static_cast<char>(code);
          else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
          } else {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
          }
          break;
        }
        default: Fail("an escape");
      }
    }
    // The loop ends at the closing quote or at the end of the text; only the quote may be stepped
    // over.
    if (pos_ >= s_.size()) Fail("the end of a string");
    ++pos_;
    return out;
  }
  std::vector<std::string> Strings() {
    std::vector<std::string> out;
    Expect('[');
    if (!Peek(']')) {
      do out.push_back(String());
      while (Take(','));
    }
    Expect(']');
    return out;
  }
  int64_t Number() {
    Blank();
    const size_t start = pos_;
    while (pos_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[pos_]))) ++pos_;
    // 18 digits always fit an int64_t, so stoll cannot throw. A sign is no digit, so negative
    // numbers are refused.
    if (pos_ == start || pos_ - start > 18) Fail("a whole number");
    return std::stoll(s_.substr(start, pos_ - start));
  }
  // Any value: a string, a number, an array or an object of them, true, false, null.
  void Skip() {
    Blank();
    if (Peek('"')) {
      String();
    } else if (Take('[')) {
      if (!Peek(']')) {
        do Skip();
        while (Take(','));
      }
      Expect(']');
    } else if (Take('{')) {
      if (!Peek('}')) {
        do {
          String();
          Expect(':');
          Skip();
        } while (Take(','));
      }
      Expect('}');
    } else {
      const size_t start = pos_;
      // Takes numbers and the bare words as one run of characters, such as -1.5e+3 or true. What
      // they spell is not checked, since the value is dropped.
      while (pos_ < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[pos_])) || s_[pos_] == '-' ||
                                  s_[pos_] == '.' || s_[pos_] == '+'))
        ++pos_;
      if (pos_ == start) Fail("a value");
    }
  }

  const std::string& s_;
  // The next unread byte. It only moves forward and never passes the end of the text, so it also
  // serves as the position in Fail's message.
  size_t pos_ = 0;
};

}  // namespace

// Writes what TRecordParser reads back. "merged" is left out when empty, and the parser then keeps
// the list empty.
std::string VersionRecordJson(const TVersionRecord& record) {
  std::string out = "{\n  \"id\": ";
  AppendJsonString(out, record.Id);
  out += ",\n  \"time\": ";
  AppendJsonString(out, IsoUtcTime(record.Time));
  out += ",\n  \"files\": " + std::to_string(record.Files);
  out += ",\n  \"bytes\": " + std::to_string(record.Bytes);
  AppendNames(out, "added", record.Added);
  AppendNames(out, "replaced", record.Replaced);
  AppendNames(out, "removed", record.Removed);
  if (!record.Merged.empty()) AppendNames(out, "merged", record.Merged);
  out += "\n}\n";
  return out;
}

TVersionRecord ParseVersionRecord(const std::string& json) { return TRecordParser(json).Parse(); }

// Uses the directory only to find the record, then reads its bytes straight from the file. Any
// doubt about the entry raises an exception naming the archive, so a caller never gets a half-read
// record.
TVersionRecord ReadVersionRecord(const std::string& versionArchive) {
  TZipReader reader;
  reader.SetZipName(versionArchive);
  reader.ReadZip();
  for (int32_t i = 0; i < reader.Count(); ++i) {
    const TZipHeaderInfo& entry = reader.Entry(i);
    if (entry.FullName() != kVersionRecordName) continue;
    // The record is written stored and in the clear, and read as such: no password, no
    // decoder; its CRC still vouches for it.
    if (entry.CompressionMethod != zipfmt::kMethodStored || entry.IsEncrypted() ||
        entry.UncompressedSize != entry.CompressedSize || entry.CompressedSize > (64 << 20))
      throw Exception(versionArchive + ": the version record is not stored as this program writes it");
    TBufferedFileStream in(versionArchive, platform::fmOpenRead | platform::fmShareDenyNone);
    uint8_t hdr[zipfmt::local::kSize];
    const int64_t at = static_cast<int64_t>(entry.RelativeOffsetOfLocalHeader);
    if (in.Seek(at, soFromBeginning) != at || in.Read(hdr, sizeof hdr) != static_cast<int64_t>(sizeof hdr) ||
        zipfmt::GetLE32(hdr) != zipfmt::kLocalHeaderSignature)
      throw EBadZipFile(versionArchive + ": the version record's local header is missing");
    // The name and extra lengths come from the local header because a zip's local extra field may
    // differ in length from the directory's. With the header at 1000, its 30 fixed bytes, a name
    // of 12 and an extra field of 9, the data starts at 1051.
    const int64_t data = at + static_cast<int64_t>(sizeof hdr) + zipfmt::GetLE16(hdr + zipfmt::local::kNameLength) +
                         zipfmt::GetLE16(hdr + zipfmt::local::kExtraLength);
    std::string json(static_cast<size_t>(entry.CompressedSize), '\0');
    in.Seek(data, soFromBeginning);
    if (!json.empty()) in.ReadBuffer(json.data(), static_cast<int64_t>(json.size()));
    if (Crc32(0, json.data(), json.size()) != entry.CRC32)
      throw Exception(versionArchive + ": the version record fails its CRC check");
    // The parser knows only a byte position; the archive's name is added here so that the message
    // tells which version is damaged.
    try {
      return ParseVersionRecord(json);
    } catch (const std::exception& e) {
      throw Exception(versionArchive + ": " + e.what());
    }
  }
  throw Exception(versionArchive + ": no version record (" + kVersionRecordArchiveName + ") in it");
}

// --- the list ---

std::vector<std::string> ListVersionIds(const std::string& archive) {
  // The ids come in the order the folder yields them, so callers sort them or search for the
  // newest. A missing folder means no versions, not an error.
  const std::string folder = VersionsFolder(archive);
  std::vector<std::string> ids;
  if (!platform::DirectoryExists(folder)) return ids;
  platform::TSearchRec rec;
  for (int rc = platform::FindFirst(folder + "*.zip", platform::faAnyFile & ~platform::faDirectory, rec); rc == 0;
       rc = platform::FindNext(rec)) {
    if (rec.Name.size() <= 4 || (rec.Attr & platform::faDirectory)) continue;
    const std::string id = rec.Name.substr(0, rec.Name.size() - 4);
    // The extension must match in letter case too, so that VersionArchivePath builds exactly the
    // same file name from the id.
    if (IsVersionId(id) && rec.Name.compare(rec.Name.size() - 4, 4, ".zip") == 0) ids.push_back(id);
  }
  platform::FindClose(rec);
  return ids;
}

namespace {
// Declared ahead because ListVersions needs it before the journal code it rests on. The unnamed
// namespaces of one file are the same namespace, so the definition further down is this function.
std::optional<std::string> InterruptedId(const std::string& archive);
}  // namespace

// Gives the live versions oldest first; the functions below use positions in this list as version
// numbers. One unreadable record or a damaged journal fails the whole call, because a chain with a
// gap would rebuild wrong states.
std::vector<TVersion> ListVersions(const std::string& archive) {
  std::vector<std::string> ids = ListVersionIds(archive);
  // The version of a run that never committed is no version (the next run deletes it).
  if (const auto interrupted = InterruptedId(archive))
    ids.erase(std::remove(ids.begin(), ids.end(), *interrupted), ids.end());
  std::sort(ids.begin(), ids.end(), [](const std::string& a, const std::string& b) { return CompareVersionIds(a, b) < 0; });
  std::vector<TVersion> versions;
  for (const std::string& id : ids) {
    TVersion v;
    v.Archive = VersionArchivePath(archive, id);
    v.Record = ReadVersionRecord(v.Archive);
    // A renamed or swapped file would put its changes at the wrong place in the chain, so the id
    // inside must agree with the file name.
    if (v.Record.Id != id) throw Exception(v.Archive + ": its record names the version " + v.Record.Id);
    versions.push_back(std::move(v));
  }
  // A version that a newer one names as merged into it is dead: a thinning was stopped after
  // the merged archive took the newer one's place and before the old one was deleted.
  std::vector<TVersion> live;
  for (size_t i = 0; i < versions.size(); ++i) {
    bool dead = false;
    for (size_t k = i + 1; k < versions.size() && !dead; ++k)
      for (const std::string& id : versions[k].Record.Merged) dead = dead || id == versions[i].Record.Id;
    // Moving the element out is harmless to the later rounds, as they look only at higher
    // positions.
    if (!dead) live.push_back(std::move(versions[i]));
  }
  return live;
}

// Maps each name in the state after run j to the place its data is in: a position in `versions`,
// or versions.size() for the current archive. `versions` must be oldest first, and `current` must
// spell names as the records do.
TStateSources StateSources(const std::vector<TVersion>& versions, size_t j, const std::vector<std::string>& current) {
  TStateSources sources;
  for (const std::string& name : current) sources.emplace(name, versions.size());
  // Undo the runs after j, newest first: what a run added goes, what it replaced or
  // removed comes back from its version archive.
  for (size_t k = versions.size(); k-- > j + 1;) {
    const TVersionRecord& r = versions[k].Record;
    for (const std::string& name : r.Added) sources.erase(name);
    for (const std::string& name : r.Replaced) sources[name] = k;
    for (const std::string& name : r.Removed) sources[name] = k;
  }
  return sources;
}

// Answers for one name what StateSources works out for all of them, searching forward instead of
// undoing backwards. `inCurrent` counts only when no later run touched the name.
std::optional<size_t> SourceOf(const std::vector<TVersion>& versions, size_t j, const std::string& name,
                               bool inCurrent) {
  // The first run after j that touched the name knows what state j held.
  for (size_t k = j + 1; k < versions.size(); ++k) {
    const TVersionRecord& r = versions[k].Record;
    // A name added after j did not exist in state j, whatever became of it later.
    if (std::find(r.Added.begin(), r.Added.end(), name) != r.Added.end()) return std::nullopt;
    if (std::find(r.Replaced.begin(), r.Replaced.end(), name) != r.Replaced.end() ||
        std::find(r.Removed.begin(), r.Removed.end(), name) != r.Removed.end())
      return k;
  }
  if (inCurrent) return versions.size();
  return std::nullopt;
}

// Goes through the whole list instead of stopping at the first later time, since times can step
// back with the clock while ids keep rising. The newest version that is not too late wins; nullopt
// when all are later.
std::optional<size_t> VersionAsOf(const std::vector<TVersion>& versions, int64_t utcSeconds) {
  std::optional<size_t> found;
  for (size_t i = 0; i < versions.size(); ++i)
    if (versions[i].Record.Time <= utcSeconds) found = i;
  return found;
}

std::optional<int64_t> ParseLocalTime(const std::string& text) {
  // YYYY-MM-DD, then optionally ' ' or 'T' and HH:MM, then optionally :SS.
  if (!Digits(text, 0, 4) || text.size() < 10 || text[4] != '-' || !Digits(text, 5, 2) || text[7] != '-' ||
      !Digits(text, 8, 2))
    return std::nullopt;
  std::tm tm{};
  tm.tm_year = std::stoi(text.substr(0, 4)) - 1900;
  tm.tm_mon = std::stoi(text.substr(5, 2)) - 1;
  tm.tm_mday = std::stoi(text.substr(8, 2));
  if (text.size() == 10) {
    // A day alone means the state as of that day: the end of it.
    tm.tm_hour = 23;
    tm.tm_min = 59;
    tm.tm_sec = 59;
  } else {
    // The length is tested before text[13] is read; text[10] is there because the text has more
    // than 10 characters here.
    if ((text[10] != ' ' && text[10] != 'T') || !Digits(text, 11, 2) || text.size() < 16 || text[13] != ':' ||
        !Digits(text, 14, 2))
      return std::nullopt;
    tm.tm_hour = std::stoi(text.substr(11, 2));
    tm.tm_min = std::stoi(text.substr(14, 2));
    if (text.size() == 19 && text[16] == ':' && Digits(text, 17, 2)) tm.tm_sec = std::stoi(text.substr(17, 2));
    else if (text.size() != 16) return std::nullopt;
  }
  // mktime would carry such values over into the next unit instead of refusing them. Second 60 is
  // let through for leap seconds.
  if (tm.tm_mon < 0 || tm.tm_mon > 11 || tm.tm_mday < 1 || tm.tm_mday > 31 || tm.tm_hour > 23 || tm.tm_min > 59 ||
      tm.tm_sec > 60)
    return std::nullopt;
  // Saved first because mktime rewrites its argument: 30 February 2027 becomes 2 March, and day 2
  // no longer matches 30.
  const int wantDay = tm.tm_mday;
  // A negative value makes mktime work out whether daylight saving time applies at that date.
  tm.tm_isdst = -1;
  const std::time_t t = std::mktime(&tm);
  if (t == static_cast<std::time_t>(-1) || tm.tm_mday != wantDay) return std::nullopt;  // e.g. 2027-02-30
  return static_cast<int64_t>(t);
}

// --- restoring a past state ---

std::optional<size_t> FindVersion(const std::vector<TVersion>& versions, const std::string& id) {
  // With no versions at all, "latest" falls through to the search and ends as nullopt.
  if (id == "latest" && !versions.empty()) return versions.size() - 1;
  for (size_t i = 0; i < versions.size(); ++i)
    if (versions[i].Record.Id == id) return i;
  return std::nullopt;
}

// Works out the sources of state j, keeps the wanted names and groups them by the archive to read.
// Names are in archive form while they are compared with the records and in memory form in the
// plan, where the readers look them up.
TVersionRestorePlan PlanVersionRestore(const std::string& archive, const std::vector<TVersion>& versions, size_t j,
                                       TZipReader& current, const std::vector<std::string>& wanted) {
  std::vector<std::string> names;
  std::unordered_map<std::string, int64_t> currentSize;
  for (int32_t i = 0; i < current.Count(); ++i) {
    const TZipHeaderInfo& e = current.Entry(i);
    names.push_back(MemoryNameToArchive(e.FullName()));
    currentSize[names.back()] = e.UncompressedSize;
  }
  // `names` must already be in archive form, as the records are; otherwise undoing a run would
  // miss its names.
  const TStateSources sources = StateSources(versions, j, names);
  // A host path names its entry by either form a backup stored: below the root, or with
  // its drive (archives made before names lost their drive).
  std::vector<std::vector<std::string>> upperWanted;
  for (const std::string& w : wanted) {
    upperWanted.push_back({ToUpperAscii(w)});
    if (auto rooted = platform::RootRelativeName(w)) upperWanted.back().push_back(ToUpperAscii(*rooted));
  }
  std::vector<bool> matchedAny(wanted.size(), false);
  // Parts in a fixed order: the current archive, then the version archives oldest first;
  // names in each in the order of the state's sorted names.
  std::vector<std::vector<std::string>> byArchive(versions.size() + 1);
  std::vector<std::string> stateNames;
  for (const auto& [name, k] : sources) stateNames.push_back(name);
  std::sort(stateNames.begin(), stateNames.end());
  TVersionRestorePlan plan;
  for (const std::string& name : stateNames) {
    const std::string memory = ArchiveNameToMemory(name);
    bool take = wanted.empty();
    const std::string upper = ToUpperAscii(memory);
    // Goes on after a match, so that every wanted item that fits this name is marked; stopping
    // early would report an overlapping pattern as not found.
    for (size_t w = 0; w < upperWanted.size(); ++w)
      for (const std::string& form : upperWanted[w])
        if (upper == form || IsMatch(form, upper)) {
          take = true;
          matchedAny[w] = true;
        }
    if (!take) continue;
    const size_t k = sources.at(name);
    byArchive[k].push_back(memory);
    ++plan.Files;
    // Only sizes from the current directory are at hand here, so entries from version archives add
    // to Files but not to Bytes.
    if (k == versions.size()) plan.Bytes += currentSize[name];
  }
  // Raised while still planning, so one missing name stops the restore before anything is written.
  for (size_t w = 0; w < wanted.size(); ++w)
    if (!matchedAny[w]) throw Exception(wanted[w] + " is not in the version " + versions[j].Record.Id);
  if (!byArchive[versions.size()].empty()) plan.Parts.emplace_back(archive, byArchive[versions.size()]);
  for (size_t k = 0; k < versions.size(); ++k)
    if (!byArchive[k].empty()) plan.Parts.emplace_back(versions[k].Archive, byArchive[k]);
  return plan;
}

// Without a journal this returns at once, taking no lock and creating no folder. Otherwise Prepare
// does the roll-back, and the result is the id of the run it undid.
std::string RecoverInterruptedRun(const std::string& archive) {
  if (!platform::FileExists(JournalPath(archive))) return std::string();
  TSetVersions versions(archive);
  versions.Prepare();
  return versions.RolledBack();
}

// --- a backup run with versions ---

bool VersionsEnabled(const std::string& setPath, const std::string& destination) {
  TSetOptions options;
  try {
    options = ReadSetOptions(setPath);
  } catch (const std::exception&) {
    // An unreadable side file turns nothing off: versions keep more, never less.
  }
  // A missing option counts as "on"; only "off", in any letter case, turns versions off.
  if (ToLowerAscii(options.Get(kVersionsOption).value_or("on")) == "off") return false;
  const platform::DriveType type = platform::GetDriveType(destination);
  return type == platform::DriveType::Fixed || type == platform::DriveType::Remote;
}

namespace {

constexpr const char* kJournalFirstLine = "kolvane-journal 1";

// Writes a small file durably: complete under its name, or not there.
void WriteDurably(const std::string& path, const std::string& text) {
  platform::TReplacingFile file;
  if (!file.Create(path, false)) platform::RaiseLastOSError(path);
  if (file.Out().Write(text.data(), static_cast<int64_t>(text.size())) != static_cast<int64_t>(text.size()) ||
      !file.Commit(true))
    platform::RaiseLastOSError(path);
}

std::string ReadSmallFile(const std::string& path) {
  platform::File file;
  if (!file.Open(path, platform::fmOpenRead | platform::fmShareDenyNone)) platform::RaiseLastOSError(path);
  std::string text;
  char buffer[4096];
  // Stops once 64 KiB are held, far more than the three short lines of a journal.
  for (int64_t n; (n = file.Read(buffer, sizeof buffer)) > 0 && text.size() < (1 << 16);) text.append(buffer, n);
  return text;
}

// A file that is already gone counts as success, so a roll-back that was itself interrupted can be
// repeated.
void DeleteIfThere(const std::string& path) {
  if (platform::FileExists(path) && !platform::DeleteFile(path)) platform::RaiseLastOSError(path);
}

}  // namespace

// Builds the two bookkeeping entries of a version archive: the JSON record and a plain list of
// added names, each ended by a zero byte. With `before` given, the list also names folders the run
// brought in, which the JSON record does not get.
std::vector<TStoredEntry> VersionRecordEntries(const TVersionRecord& record, const std::vector<std::string>* before) {
  std::string added;
  for (const std::string& name : record.Added) {
    added += name;
    added += '\0';
  }
  if (before) {
    // The folders of the state before: every folder a name of it lies in (or names).
    std::unordered_set<std::string> had;
    for (const std::string& name : *before)
      for (size_t slash = name.find('/'); slash != std::string::npos; slash = name.find('/', slash + 1))
        had.insert(name.substr(0, slash + 1));
    // Starts with the added names themselves, so a folder that has its own entry is not listed
    // twice.
    std::unordered_set<std::string> listed(record.Added.begin(), record.Added.end());
    for (const std::string& name : record.Added)
      for (size_t slash = name.find('/'); slash != std::string::npos; slash = name.find('/', slash + 1)) {
        const std::string folder = name.substr(0, slash + 1);
        // If docs/b.txt existed and docs/new/a.txt was added, "docs/" is skipped as known and
        // "docs/new/" is listed. A second file in docs/new adds nothing, because insert then
        // reports the folder as present.
        if (had.count(folder) || !listed.insert(folder).second) continue;
        added += folder;
        added += '\0';
      }
  }
  return {{kVersionRecordName, VersionRecordJson(record), record.Time}, {kVersionAddedName, added, record.Time}};
}

namespace {

struct TJournal {
  std::string Id;
  // Below zero means no length line was read; ReadJournal refuses such a journal.
  int64_t Length = -1;
};

// The journal of an interrupted run; raises Exception, with what to do, when it is damaged.
TJournal ReadJournal(const std::string& journal) {
  const std::string text = ReadSmallFile(journal);
  TJournal j;
  size_t at = 0;
  bool first = true, good = true;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    if (first) {
      // An unknown first line makes the whole journal unreadable, while unknown lines after it are
      // passed over.
      good = line == kJournalFirstLine;
      first = false;
    } else if (line.rfind("id=", 0) == 0) {
      j.Id = line.substr(3);
    } else if (line.rfind("length=", 0) == 0 && line.size() > 7 && line.size() < 27 &&
               line.find_first_not_of("0123456789", 7) == std::string::npos) {
      j.Length = std::stoll(line.substr(7));
    }
  }
  // Both values steer destructive steps in Prepare: the id names a file to delete, and the length
  // is where the archive is cut. An empty file fails here too, as it has no id.
  if (!good || !IsVersionId(j.Id) || j.Length < 0)
    throw Exception("The journal \"" + journal + "\" of an interrupted backup cannot be read; the archive was left as "
                    "it is. Move the journal away to back up again (the archive may then hold the interrupted "
                    "run's bytes past its last directory).");
  return j;
}

// Whether the first `length` bytes of the file are a whole archive as far as its end goes: an
// end record (22 bytes and its comment) finishes exactly at `length`.
bool EndsAnArchiveAt(const std::string& path, int64_t length) {
  // An end record and its comment have a limited size, so the last kSearchLimit bytes are enough,
  // or the whole prefix when it is shorter.
  const int64_t span = std::min<int64_t>(length, zipfmt::endcentral::kSearchLimit);
  if (span < static_cast<int64_t>(zipfmt::endcentral::kSize)) return false;
  TBufferedFileStream in(path, platform::fmOpenRead | platform::fmShareDenyNone);
  std::string tail(static_cast<size_t>(span), '\0');
  if (in.Seek(length - span, soFromBeginning) != length - span) return false;
  in.ReadBuffer(tail.data(), span);
  // Starts at the last place where an end record still fits and goes back one byte at a time. In a
  // span of 100 bytes a record with a 10-byte comment is found at 68, as 68 + 22 + 10 = 100.
  // Signature bytes that occur by chance are passed over unless their comment length also ends
  // exactly there.
  for (int64_t at = span - static_cast<int64_t>(zipfmt::endcentral::kSize); at >= 0; --at) {
    const auto* p = reinterpret_cast<const uint8_t*>(tail.data()) + at;
    if (zipfmt::GetLE32(p) == zipfmt::kEndCentralSignature &&
        at + static_cast<int64_t>(zipfmt::endcentral::kSize) + zipfmt::GetLE16(p + zipfmt::endcentral::kCommentLength) == span)
      return true;
  }
  return false;
}

// The archive's names in its own form and its totals.
TVersionRecord StateRecord(TZipReader& zip, const std::string& id, int64_t time) {
  TVersionRecord record;
  record.Id = id;
  record.Time = time;
  for (int32_t i = 0; i < zip.Count(); ++i) {
    const TZipHeaderInfo& e = zip.Entry(i);
    record.Added.push_back(MemoryNameToArchive(e.FullName()));
    record.Bytes += e.UncompressedSize;
  }
  record.Files = zip.Count();
  return record;
}


std::optional<std::string> InterruptedId(const std::string& archive) {
  const std::string journal = JournalPath(archive);
  if (!platform::FileExists(journal)) return std::nullopt;
  return ReadJournal(journal).Id;
}

}  // namespace

// The time is taken once, so the id and the record's time of one run agree however long it lasts.
// Members are set up in the order the class declares them, so archive_ has to be declared before
// folder_, which is built from it.
TSetVersions::TSetVersions(std::string archive)
    : Now(static_cast<int64_t>(std::time(nullptr))), archive_(std::move(archive)), folder_(VersionsFolder(archive_)) {}

TSetVersions::~TSetVersions() = default;

// Must come before Begin: it makes the folder, takes the set's lock and rolls back an interrupted
// run.
void TSetVersions::Prepare() {
  if (!platform::DirectoryExists(folder_) && !platform::ForceDirectories(folder_))
    throw Exception("The folder of the set's versions, \"" + folder_ + "\", cannot be made: " +
                    platform::SysErrorMessage(platform::LastError()));
  // The lock comes before the look at the journal. Otherwise the journal of a backup still running
  // would pass for an interrupted one, and its archive would be cut while being written.
  if (!lock_.Acquire(folder_)) {
    if (platform::LastError() == platform::ERROR_LOCK_VIOLATION)
      throw Exception("Another backup of this set is running (it holds \"" + folder_ + "\"); nothing was changed.");
    platform::RaiseLastOSError(folder_);
  }
  const std::string journal = JournalPath(archive_);
  if (platform::FileExists(journal)) {
    // A run was interrupted between its journal and its commit: its appended bytes and its
    // version archive go, and the archive is the one of the last completed run again.
    const TJournal j = ReadJournal(journal);
    const std::string& id = j.Id;
    const int64_t length = j.Length;
    const int64_t size = platform::FileSizeOf(archive_);
    // With a recorded length of 1000 and a file of 1450 bytes, the last 450 are the interrupted
    // run's. When the file is no longer than recorded, there is nothing to cut and only the
    // version and journal go.
    if (size > length) {
      // The old archive ends exactly at the recorded length: its end record's last byte (or
      // its comment's) is there. Anything else means the journal is not this archive's.
      if (!EndsAnArchiveAt(archive_, length))
        throw Exception("The journal \"" + journal + "\" of an interrupted backup does not match the archive \"" +
                        archive_ + "\" (no archive ends at byte " + std::to_string(length) +
                        "); both were left as they are. Move the journal away to back up again.");
      // The cut is synced before the journal goes, since the journal is the only record of where
      // to cut.
      platform::File file;
      if (!file.Open(archive_, platform::fmOpenReadWrite | platform::fmShareDenyWrite) || !file.SetSize(length) ||
          !file.Sync())
        platform::RaiseLastOSError(archive_);
    }
    DeleteIfThere(VersionArchivePath(archive_, id));
    // Deleted last: if the roll-back stops earlier, the journal is still there and the next
    // Prepare repeats it. The steps before it can be done twice without harm.
    if (!platform::DeleteFile(journal)) platform::RaiseLastOSError(journal);
    platform::SyncFolder(folder_);
    rolledBack_ = id;
  }
  // What killed runs left: a compaction's or a first run's archive beside NAME.zip, a version
  // archive in the folder (an update in place makes no temporary file of its own to clean up).
  platform::RemoveStaleTempFiles(folder_);
  platform::RemoveStaleTempFiles(platform::ExtractFilePath(archive_));
}

// Writes a version archive without any old entries, for a state that displaced nothing.
void TSetVersions::WriteRecordOnly(TZipReader& zip, const std::string& id, int64_t time) {
  const TVersionRecord record = StateRecord(zip, id, time);
  WriteRawCopy(std::string(), {}, VersionRecordEntries(record), VersionArchivePath(archive_, id));
}

// Gives an archive that has no versions yet a starting point, so that its state before the first
// recorded run can be named and restored. It must run before the archive is changed, because it
// records the directory in `zip`.
void TSetVersions::EnsureBaseVersion(TZipReader& zip) {
  if (!ListVersionIds(archive_).empty()) return;
  const auto status = platform::FileStatus(archive_, true);
  // Dated by the archive's own modification time where that can be read. Should it not lie before
  // the coming run, NewVersionId still puts that run's id after this one.
  const int64_t time = status ? status->MTime : Now;
  WriteRecordOnly(zip, VersionIdAt(time), time);
}

// Rewrites the archive without its dead bytes. This changes its length and offsets, so it must not
// run between Begin and Commit, where the journal's length has to stay true. After a true return
// `zip` has been cleared, and its directory must be read again before use.
bool TSetVersions::CompactIfDue(TZipReader& zip,
                                const std::function<void(const std::string&, const std::string&)>& onDamaged) {
  const int64_t size = platform::FileSizeOf(archive_);
  if (size <= 0 || zip.Count() == 0) return false;
  // What the directory accounts for; the rest is dead: replaced entries, older directories.
  int64_t live = static_cast<int64_t>(zip.EndCentralRecord().CentralSize) + zipfmt::endcentral::kSize +
                 zip.EndCentralRecord().ZipCommentLength;
  for (int32_t i = 0; i < zip.Count(); ++i) {
    const TZipHeaderInfo& e = zip.Entry(i);
    live += static_cast<int64_t>(zipfmt::local::kSize) + e.FileNameLength + e.ExtraFieldLength + e.CompressedSize +
            (e.HasDataDescriptor() ? static_cast<int64_t>(zipfmt::descriptor::kSize) : 0);
  }
  // Goes on only when more than a third is dead: of 900 bytes, 300 dead give 900 <= 900 and stop
  // here, while 310 give 930 and are worth a copy.
  if ((size - live) * 3 <= size) return false;
  // Every entry copied is checked first: a damaged one is not carried on in silence.
  std::vector<TZipHeaderInfo> good;
  for (int32_t i = 0; i < zip.Count(); ++i) {
    if (zip.FileIsOK(i)) {
      good.push_back(zip.Entry(i));
      continue;
    }
    const std::string reason = zip.FailureReason().empty() ? "bad data or CRC" : zip.FailureReason();
    // A damaged entry is left out of the new archive, so this call is the one notice of it.
    if (onDamaged) onDamaged(zip.Entry(i).FullName(), reason);
  }
  // In file order the copy reads the archive from front to back.
  std::sort(good.begin(), good.end(), [](const TZipHeaderInfo& a, const TZipHeaderInfo& b) {
    return a.RelativeOffsetOfLocalHeader < b.RelativeOffsetOfLocalHeader;
  });
  // The comment and the entries are held as copies by now, so the rewrite does not need the reader
  // after ClearZip.
  const std::string comment = zip.ZipComment();
  zip.ClearZip();
  WriteRawCopy(archive_, good, {}, archive_, comment);
  return true;
}

// For an archive written anew, where there is no older length to go back to and so no journal.
// Setting both flags makes VersionId report this run and turns a later Abandon into a no-op.
void TSetVersions::RecordCreated(TZipReader& zip) {
  const std::string id = NewVersionId(Now, ListVersionIds(archive_));
  WriteRecordOnly(zip, id, Now);
  id_ = id;
  made_ = true;
  committed_ = true;
}

// Gives this run's id once it is committed, otherwise the newest id in the folder, or an empty
// string when there is none.
std::string TSetVersions::VersionId() const {
  if (made_ && committed_) return id_;
  std::vector<std::string> ids = ListVersionIds(archive_);
  std::string newest;
  for (const std::string& id : ids)
    if (newest.empty() || CompareVersionIds(id, newest) > 0) newest = id;
  return newest;
}

void TSetVersions::Begin(const std::string&, int64_t oldLength) {
  id_ = NewVersionId(Now, ListVersionIds(archive_));
  made_ = committed_ = false;
  // Must be on disk before the first byte is appended, as the next Prepare cuts the archive back
  // to this length. The text is read by ReadJournal, so both must change together.
  WriteDurably(JournalPath(archive_),
               std::string(kJournalFirstLine) + "\nid=" + id_ + "\nlength=" + std::to_string(oldLength) + "\n");
}

// Saves what the run displaces: the old entries are copied raw from `archive`, together with the
// record of the changes. It needs the id chosen by Begin, and the replaced and removed entries
// must still be readable at their old offsets.
void TSetVersions::Keep(const std::string& archive, const TUpdateChanges& changes) {
  TVersionRecord record;
  record.Id = id_;
  record.Time = Now;
  record.Files = changes.Files;
  record.Bytes = changes.Bytes;
  for (const std::string& name : changes.Added) record.Added.push_back(MemoryNameToArchive(name));
  std::vector<TZipHeaderInfo> entries;
  for (const TZipHeaderInfo* e : changes.Replaced) {
    record.Replaced.push_back(MemoryNameToArchive(e->FullName()));
    entries.push_back(*e);
  }
  for (const TZipHeaderInfo* e : changes.Removed) {
    record.Removed.push_back(MemoryNameToArchive(e->FullName()));
    entries.push_back(*e);
  }
  // Only the copies are put in file order; the names in the record stay in the order the changes
  // gave them.
  std::sort(entries.begin(), entries.end(), [](const TZipHeaderInfo& a, const TZipHeaderInfo& b) {
    return a.RelativeOffsetOfLocalHeader < b.RelativeOffsetOfLocalHeader;
  });
  std::vector<std::string> before;
  for (const std::string& name : changes.Before) before.push_back(MemoryNameToArchive(name));
  WriteRawCopy(archive, entries, VersionRecordEntries(record, &before), VersionArchivePath(archive_, id_));
  // Set only after the write succeeded, so Abandon does not try to delete a version archive that
  // was never completed.
  made_ = true;
}

void TSetVersions::Commit() {
  const std::string journal = JournalPath(archive_);
  // This deletion is the moment the run counts: ListVersions hides the version while the journal
  // exists, and Prepare would undo it. The archive and the version must therefore be complete
  // before Commit is called.
  if (!platform::DeleteFile(journal)) platform::RaiseLastOSError(journal);
  // Makes the deletion last; if the journal came back after a power failure, the next Prepare
  // would roll back a finished run.
  if (!platform::SyncFolder(folder_)) platform::RaiseLastOSError(folder_);
  committed_ = true;
}

void TSetVersions::Abandon(bool restored) noexcept {
  // Cut back, the archive is the last completed run's again: this run's version and journal
  // go. Otherwise both stay, and the next run's Prepare finishes the roll-back.
  if (!restored || committed_) return;
  // The version goes before the journal, as in Prepare: if this stops halfway, the journal still
  // leads the next run to finish the job. Failures are ignored here because the function must not
  // throw.
  if (made_) platform::DeleteFile(VersionArchivePath(archive_, id_));
  platform::DeleteFile(JournalPath(archive_));
  platform::SyncFolder(folder_);
  made_ = false;
}

}  // namespace kolvane
