/*
 * Turns what a command finds into text on stdout, messages on stderr, or one JSON object. Output()
 * holds the settings that the option parsing in main.cpp writes and the printing functions read;
 * Report() collects results while the command runs. Functions such as EntryFailed and LeftOut add
 * to the report whether or not JSON was asked for, and PrintReportJson writes it out at the end.
 * Under --json the text functions leave stdout alone, so the object stands there by itself.
 */
#include "cli/output.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>

#include "platform/files.h"
#include "platform/paths.h"

namespace kolvane::cli {

// A static inside the function is built on first use, so it is ready whenever a caller needs it.
TOutputOptions& Output() {
  static TOutputOptions options;
  return options;
}

TRunReport& Report() {
  static TRunReport report;
  return report;
}

namespace {

// Takes a va_list because the arguments of a "..." function cannot be passed on to another one
// directly.
void PrintLine(const char* format, va_list args) {
  std::vfprintf(stdout, format, args);
  std::fputc('\n', stdout);
}

}  // namespace

void Info(const char* format, ...) {
  if (Output().Quiet || Output().Json) return;
  va_list args;
  va_start(args, format);
  PrintLine(format, args);
  va_end(args);
}

void Detail(const char* format, ...) {
  if (!Output().Verbose || Output().Json) return;
  va_list args;
  va_start(args, format);
  PrintLine(format, args);
  va_end(args);
}

std::string EntryPattern(const std::string& typed) {
  std::string out;
  size_t i = 0;
  // A drive such as "C:" is copied as it stands, outside the spelling of names. The cast matters:
  // isalpha is undefined for negative values.
  if (typed.size() >= 2 && typed[1] == ':' && std::isalpha(static_cast<unsigned char>(typed[0]))) {
    out.assign(typed, 0, 2);
    i = 2;
  }
  for (;;) {
    const size_t end = typed.find_first_of("/\\", i);
    const std::string part = typed.substr(i, end == std::string::npos ? std::string::npos : end - i);
    // Spelled as a host name would be, then the wildcards put back as pattern syntax.
    std::string spelled = platform::SpellHostName(part);
    for (const char wildcard : {'*', '?', '<', '>'}) {
      const std::string code = platform::SpellHostName(std::string(1, wildcard));
      for (size_t at; (at = spelled.find(code)) != std::string::npos;) spelled.replace(at, code.size(), 1, wildcard);
    }
    out += spelled;
    if (end == std::string::npos) break;
    out += '\\';
    i = end + 1;
  }
  return out;
}

// Keeps names from sending control codes to the terminal: byte 0x1B becomes "^[", as 0x1B + 0x40
// is 0x5B. 0x7F needs its own case, and bytes from 0x80 up pass, so UTF-8 stays readable.
std::string Printable(const std::string& name) {
  std::string out;
  out.reserve(name.size());
  for (unsigned char c : name) {
    if (c < 0x20) {
      out += '^';
      out += static_cast<char>(c + '@');
    } else if (c == 0x7F) {
      out += "^?";
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string HostShown(const std::string& winPath) { return Printable(platform::ShownPath(winPath)); }

std::string HostMessage(const std::string& message) { return Printable(platform::ShownMessage(message)); }

// The report gets the raw name, because JsonString does its own escaping; Printable is for the
// text line only.
void EntryFailed(const std::string& name, const std::string& reason) {
  Report().Failed.push_back({name, reason});
  if (!Output().Json) std::printf("%s failed.\n", Printable(name).c_str());
}

void EntryFailedBecause(const std::string& name, const std::string& reason) {
  Report().Failed.push_back({name, reason});
  if (!Output().Json) std::printf("%s failed: %s.\n", Printable(name).c_str(), reason.c_str());
}

// Recorded each time but shown only with -v, through Detail.
void Excluded(const std::string& name, const std::string& reason) {
  Report().Excluded.push_back({name, reason});
  Detail("  excluded: %s (%s)", Printable(name).c_str(), reason.c_str());
}

// On stderr, so it appears even with -q and does not mix with JSON on stdout.
void LeftOut(const char* command, const std::string& name, const std::string& reason) {
  Report().LeftOut.push_back({name, reason});
  std::fprintf(stderr, "kolvane-cli %s: skipped %s: %s\n", command, Printable(name).c_str(), reason.c_str());
}

namespace {

// Bytes that are not UTF-8 are given as the code points of their values, so a name in
// another encoding still makes a document every JSON reader accepts.
size_t Utf8Length(const std::string& text, size_t i) {
  const unsigned char c = static_cast<unsigned char>(text[i]);
  const size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
  // Rejects a sequence cut off by the end of the text before the loop reads its bytes.
  if (n == 0 || i + n > text.size()) return 0;
  for (size_t k = 1; k < n; ++k)
    if ((static_cast<unsigned char>(text[i + k]) >> 6) != 2) return 0;
  return n;
}

}  // namespace

void EntryNotWritten(const char* command, const std::string& targetWinPath, const std::string& reason) {
  const std::string name = HostShown(targetWinPath);
  Report().Failed.push_back({name, reason});
  std::fprintf(stderr, "kolvane-cli %s: %s could not be written: %s\n", command, name.c_str(),
               HostMessage(reason).c_str());
}

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      const size_t n = Utf8Length(text, i);
      if (n == 0) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "\\u%04x", c);
        out += buf;
      } else {
        out.append(text, i, n);
        // One less than the length, since the loop's own step adds the last byte.
        i += n - 1;
      }
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

namespace {

std::string ItemsJson(const std::vector<TRunReport::TItem>& items) {
  std::string out = "[";
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += ", ";
    out += "{\"name\": " + JsonString(items[i].Name) + ", \"reason\": " + JsonString(items[i].Reason) + "}";
  }
  return out + "]";
}

}  // namespace

// Set, archive, version and dropped versions appear only when filled; "left_out", "failed" and
// "errors" are there even when empty.
void PrintReportJson(int exitStatus) {
  const TRunReport& r = Report();
  std::string out = "{\"command\": " + JsonString(r.Command);
  if (!r.Set.empty()) out += ", \"set\": " + JsonString(r.Set);
  if (!r.Archive.empty()) out += ", \"archive\": " + JsonString(r.Archive);
  if (!r.Version.empty()) out += ", \"version\": " + JsonString(r.Version);
  // A negative count is written as 0.
  out += ", \"files\": " + std::to_string(r.Count < 0 ? 0 : r.Count);
  out += ", \"left_out\": " + ItemsJson(r.LeftOut);
  if (r.Command == "backup" || r.Command == "zip") out += ", \"excluded\": " + ItemsJson(r.Excluded);
  out += ", \"failed\": " + ItemsJson(r.Failed);
  out += ", \"errors\": [";
  for (size_t i = 0; i < r.Errors.size(); ++i) out += (i ? ", " : "") + JsonString(r.Errors[i]);
  out += "]";
  if (!r.DroppedVersions.empty()) {
    out += ", \"dropped_versions\": [";
    for (size_t i = 0; i < r.DroppedVersions.size(); ++i) out += (i ? ", " : "") + JsonString(r.DroppedVersions[i]);
    out += "]";
  }
  out += ", \"exit_status\": " + std::to_string(exitStatus) + "}\n";
  std::fputs(out.c_str(), stdout);
  std::fflush(stdout);
}

}  // namespace kolvane::cli
