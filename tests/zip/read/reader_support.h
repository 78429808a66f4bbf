// Helpers of the reader's tests: archives built byte by byte (for names and damage no tool
// would write), running the system's zip tools, and a scripted engine UI.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include <sys/wait.h>

#include "base/engine_ui.h"

namespace kolvane::testing {

// One entry of a hand-built archive.
struct TBuildEntry {
  TBuildEntry(std::string name, std::string data, bool deflate = false)
      : Name(std::move(name)), Data(std::move(data)), Deflate(deflate) {}
  std::string Name;          // as stored ('/' between folders)
  std::string Data;          // the plain bytes
  bool Deflate = false;      // method 8 (raw deflate by zlib), else stored
  uint16_t Method = 0xFFFF;  // forces the stored method number (e.g. an unknown one)
  uint32_t DosTime = 0x5A8C6B20;  // 2025-04-12 13:25:00
  uint32_t ExternalAttr = 0x20;
  uint16_t MadeBy = 20;           // version made by: MS-DOS; 0x0314 is Unix (mode in the high bits)
  std::string Comment;
  int64_t UncompressedSizeOverride = -1;  // a size field that lies
  int64_t CrcOverride = -1;               // a CRC field that lies
};

inline std::string RawDeflate(const std::string& data) {
  z_stream z{};
  deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, data.size()) + 16, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  ::deflate(&z, Z_FINISH);  // zlib's call, not the namespace kolvane::deflate
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

inline uint32_t ZlibCrc(const std::string& data) {
  return static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

inline void Put16(std::string& s, uint32_t v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>((v >> 8) & 0xFF);
}
inline void Put32(std::string& s, uint32_t v) {
  Put16(s, v & 0xFFFF);
  Put16(s, v >> 16);
}

// A complete archive: local headers with data, the central directory, the end record.
inline std::string BuildZip(const std::vector<TBuildEntry>& entries, const std::string& zipComment = "") {
  std::string out, central;
  for (const TBuildEntry& e : entries) {
    std::string packed = e.Deflate ? RawDeflate(e.Data) : e.Data;
    uint16_t method = e.Method != 0xFFFF ? e.Method : (e.Deflate ? 8 : 0);
    uint32_t crc = e.CrcOverride >= 0 ? static_cast<uint32_t>(e.CrcOverride) : ZlibCrc(e.Data);
    uint32_t usize = e.UncompressedSizeOverride >= 0 ? static_cast<uint32_t>(e.UncompressedSizeOverride)
                                                     : static_cast<uint32_t>(e.Data.size());
    uint32_t offset = static_cast<uint32_t>(out.size());
    auto common = [&](std::string& s) {
      Put16(s, 20);  // version needed
      Put16(s, 0);   // flags
      Put16(s, method);
      Put32(s, e.DosTime);
      Put32(s, crc);
      Put32(s, static_cast<uint32_t>(packed.size()));
      Put32(s, usize);
      Put16(s, static_cast<uint32_t>(e.Name.size()));
      Put16(s, 0);  // extra
    };
    Put32(out, 0x04034b50);
    common(out);
    out += e.Name;
    out += packed;
    Put32(central, 0x02014b50);
    Put16(central, e.MadeBy);  // made by
    common(central);
    Put16(central, static_cast<uint32_t>(e.Comment.size()));
    Put16(central, 0);  // disk
    Put16(central, 0);  // internal
    Put32(central, e.ExternalAttr);
    Put32(central, offset);
    central += e.Name;
    central += e.Comment;
  }
  uint32_t centralOffset = static_cast<uint32_t>(out.size());
  out += central;
  Put32(out, 0x06054b50);
  Put16(out, 0);
  Put16(out, 0);
  Put16(out, static_cast<uint32_t>(entries.size()));
  Put16(out, static_cast<uint32_t>(entries.size()));
  Put32(out, static_cast<uint32_t>(central.size()));
  Put32(out, centralOffset);
  Put16(out, static_cast<uint32_t>(zipComment.size()));
  out += zipComment;
  return out;
}

// Bytes deflate cannot shrink (a fixed pseudo-random sequence for each seed).
inline std::string Incompressible(size_t n, uint32_t seed = 2463534242u) {
  std::string out(n, '\0');
  uint32_t x = seed;
  for (char& c : out) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x >> 24);
  }
  return out;
}

inline uint32_t GetLE32At(const std::string& s, size_t at) {
  const auto* p = reinterpret_cast<const uint8_t*>(s.data()) + at;
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

constexpr size_t kEnd = 22;  // the end record without comment

// The central directory of an archive built without comments: [offset, end record).
inline std::string CentralOf(const std::string& zip) {
  const uint32_t offset = GetLE32At(zip, zip.size() - kEnd + 16);
  return zip.substr(offset, zip.size() - kEnd - offset);
}

// A new end record after `body` for a directory of `entries` entries and `size` bytes.
inline std::string WithEnd(std::string body, uint16_t entries, uint32_t size, uint32_t offset) {
  Put32(body, 0x06054b50);
  Put16(body, 0);
  Put16(body, 0);
  Put16(body, entries);
  Put16(body, entries);
  Put32(body, size);
  Put32(body, offset);
  Put16(body, 0);
  return body;
}

// The overlapping-entries bomb in small: a stored entry whose data is the whole local
// record of a second entry, and a central header for each. Both extract with a right CRC;
// only their shared bytes give them away.
inline std::string OverlappingEntries() {
  const std::string inner = BuildZip({{"b.txt", "hello hello hello"}});
  const std::string innerCentral = CentralOf(inner);
  const std::string bLocal = inner.substr(0, inner.size() - kEnd - innerCentral.size());
  const std::string outer = BuildZip({{"a.txt", bLocal}});
  const std::string outerCentral = CentralOf(outer);
  const std::string data = outer.substr(0, outer.size() - kEnd - outerCentral.size());
  std::string bCentral = innerCentral;
  const uint32_t bOffset = uint32_t{30 + 5};  // inside a.txt's data
  for (int k = 0; k < 4; ++k)
    bCentral[42 + k] = static_cast<char>((bOffset >> (8 * k)) & 0xFF);
  const std::string central = outerCentral + bCentral;
  return WithEnd(data + central, 2, static_cast<uint32_t>(central.size()), static_cast<uint32_t>(data.size()));
}

// Three entries whose end record counts two.
inline std::string HiddenEntry() {
  std::string zip = BuildZip({{"a.txt", "a"}, {"b.txt", "b"}, {"hidden.txt", "c"}});
  const std::string central = CentralOf(zip);
  const std::string data = zip.substr(0, zip.size() - kEnd - central.size());
  return WithEnd(data + central, 2, static_cast<uint32_t>(central.size()), static_cast<uint32_t>(data.size()));
}

// Runs a shell command line; its exit status.
inline int RunCommand(const std::string& command) {
  int rc = std::system(("(" + command + ") >/dev/null 2>&1").c_str());
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

// Runs a command and returns its standard output.
inline std::string CaptureCommand(const std::string& command, int* status = nullptr) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int rc = pclose(p);
  if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return out;
}

inline std::string ShellQuote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// An engine UI that records every box and answers from a queue (then as if cancelled).
class TScriptedUI : public TEngineUI {
 public:
  struct TBox {
    std::string Text, Caption;
    TEngineButtons Buttons;
  };
  TEngineAnswer MessageBox(const std::string& text, const std::string& caption, TEngineButtons buttons) override {
    Boxes.push_back({text, caption, buttons});
    if (!Answers.empty()) {
      TEngineAnswer a = Answers.front();
      Answers.pop_front();
      return a;
    }
    return TEngineUI::MessageBox(text, caption, buttons);
  }
  void ProcessMessages() override {
    ++Pumps;
    if (OnPump) OnPump();
  }
  bool OpenFileDialog(const std::string& title, const std::string& filter, const std::string& initialDir,
                      std::string& fileName) override {
    Dialogs.push_back(title + "|" + filter + "|" + initialDir);
    if (DialogAnswer.empty()) return false;
    fileName = DialogAnswer;
    return true;
  }
  bool SelectDirectory(const std::string& initialDir, std::string& dir) override {
    Dialogs.push_back("folder|" + initialDir);
    if (DialogAnswer.empty()) return false;
    dir = DialogAnswer;
    return true;
  }
  std::vector<TBox> Boxes;
  std::deque<TEngineAnswer> Answers;
  std::vector<std::string> Dialogs;
  std::string DialogAnswer;
  int Pumps = 0;
  std::function<void()> OnPump;
};

}  // namespace kolvane::testing
