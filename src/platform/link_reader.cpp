/*
 * Turns the bytes of a link file into a target path, for two formats: the binary shell link and
 * the text desktop entry. ReadShellLink loads the file whole, picks the format by the leading
 * bytes, and either hands it to ParseShellLink or takes a program name from ParseDesktopEntry and
 * looks it up with ResolveProgram. The binary parser walks the blocks in file order with one
 * running offset, so each block must be measured correctly before the next can be found. Its reads
 * go through a bounds-checked view, and damage is reported as a TLinkParseResult; only
 * ReadShellLink turns failures into ELinkError.
 */
#include "platform/link_reader.h"

#include <array>
#include <vector>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/system.h"
#include "platform/text_split.h"

namespace kolvane {
namespace {

// The Shell Link header and the blocks after it (MS-SHLLINK).
constexpr uint32_t kHeaderSize = 0x4C;
constexpr std::array<uint8_t, 16> kLinkClsid = {0x01, 0x14, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                                0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
constexpr size_t kOffClsid = 4;
constexpr size_t kOffLinkFlags = 20;
constexpr size_t kOffShowCommand = 60;
constexpr size_t kOffHotKey = 64;

// The bits from here to kHasIconLocation each announce an optional block. The blocks follow the
// header in this bit order with no table of offsets, so a block that is present has to be stepped
// over even when its contents are not wanted.
constexpr uint32_t kHasLinkTargetIDList = 0x0001;
constexpr uint32_t kHasLinkInfo = 0x0002;
constexpr uint32_t kHasName = 0x0004;
constexpr uint32_t kHasRelativePath = 0x0008;
constexpr uint32_t kHasWorkingDir = 0x0010;
constexpr uint32_t kHasArguments = 0x0020;
constexpr uint32_t kHasIconLocation = 0x0040;
constexpr uint32_t kIsUnicode = 0x0080;
constexpr uint32_t kForceNoLinkInfo = 0x0100;

// LinkInfo: size, header size, flags, then the offsets (from the block's start).
constexpr size_t kLinkInfoMinHeader = 0x1C;
constexpr size_t kOffInfoHeaderSize = 4;
constexpr size_t kOffInfoFlags = 8;
constexpr size_t kOffLocalBasePath = 16;
constexpr size_t kOffNetworkLink = 20;
constexpr size_t kOffPathSuffix = 24;
// A header of 0x24 bytes or more adds the offsets of UTF-16 copies of the path and suffix.
constexpr size_t kLinkInfoUnicodeHeader = 0x24;
constexpr size_t kOffLocalBasePathUnicode = 28;
constexpr size_t kOffPathSuffixUnicode = 32;
constexpr uint32_t kVolumeIDAndLocalBasePath = 0x1;
constexpr uint32_t kCommonNetworkRelativeLinkAndPathSuffix = 0x2;

// CommonNetworkRelativeLink: size, flags, net name offset (from its own start).
constexpr size_t kNetLinkMinSize = 0x14;
constexpr size_t kOffNetName = 8;
// A net name offset above 0x14 means the block carries a UTF-16 net name offset too.
constexpr size_t kOffNetNameUnicode = 20;

// A bounded reader over the link's bytes.
class TBytes {
 public:
  explicit TBytes(std::string_view data) : data_(data) {}
  size_t Size() const { return data_.size(); }
  bool U16(size_t at, uint32_t& v) const {
    // Subtracting after the first test, rather than testing at + 2, keeps the check right for
    // offsets near the top of size_t. On failure v keeps its old value, which is why callers start
    // theirs at 0.
    if (at > data_.size() || data_.size() - at < 2) return false;
    v = Byte(at) | (Byte(at + 1) << 8);
    return true;
  }
  bool U32(size_t at, uint32_t& v) const {
    if (at > data_.size() || data_.size() - at < 4) return false;
    v = Byte(at) | (Byte(at + 1) << 8) | (Byte(at + 2) << 16) | (static_cast<uint32_t>(Byte(at + 3)) << 24);
    return true;
  }
  // A NUL-terminated 8-bit string starting at `at` that ends before `limit`.
  bool CString(size_t at, size_t limit, std::string& s) const {
    limit = std::min(limit, data_.size());
    if (at >= limit) return false;
    // The search runs over all the data, so a terminator found past the block's limit must be
    // rejected below; otherwise the string would take in bytes of the next block. A NUL right at
    // `at` gives a valid empty string.
    const size_t end = data_.find('\0', at);
    if (end == std::string_view::npos || end >= limit) return false;
    s.assign(data_.substr(at, end - at));
    return true;
  }
  // A NUL-terminated UTF-16LE string starting at `at` that ends before `limit`, as UTF-8.
  bool WString(size_t at, size_t limit, std::string& s) const;
  std::string_view Sub(size_t at, size_t n) const { return data_.substr(at, n); }

 private:
  uint32_t Byte(size_t at) const { return static_cast<uint8_t>(data_[at]); }
  // A view, not a copy: the caller's bytes must outlive this reader and the views that Sub
  // returns.
  std::string_view data_;
};

// UTF-16LE to UTF-8 (unpaired surrogates become U+FFFD).
std::string Utf16ToUtf8(std::string_view bytes) {
  std::string out;
  auto unit = [&](size_t i) {
    return static_cast<uint32_t>(static_cast<uint8_t>(bytes[2 * i])) |
           (static_cast<uint32_t>(static_cast<uint8_t>(bytes[2 * i + 1])) << 8);
  };
  // An odd last byte is half a unit and is dropped.
  const size_t n = bytes.size() / 2;
  for (size_t i = 0; i < n; ++i) {
    uint32_t c = unit(i);
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < n && unit(i + 1) >= 0xDC00 && unit(i + 1) < 0xE000) {
      // Each half of the pair gives ten bits above 0x10000. For D83D DE00 that is 0x10000 + (0x3D
      // << 10) + 0x200 = 0x1F600, written below as F0 9F 98 80. The extra ++i steps over the
      // second half, which would otherwise be taken for an unpaired one.
      c = 0x10000 + ((c - 0xD800) << 10) + (unit(i + 1) - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c < 0xE000) {
      c = 0xFFFD;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

bool TBytes::WString(size_t at, size_t limit, std::string& s) const {
  limit = std::min(limit, data_.size());
  // Moves two bytes at a time from `at`, so only a whole zero unit ends the string. In 41 00 00 01
  // the two middle zeros belong to different units and do not end it. A start at or past the limit
  // skips the loop and fails.
  for (size_t i = at; i < limit && limit - i >= 2; i += 2) {
    if (data_[i] == '\0' && data_[i + 1] == '\0') {
      s = Utf16ToUtf8(data_.substr(at, i - at));
      return true;
    }
  }
  return false;
}

// The net name and the suffix with one "\" between them.
std::string JoinNetPath(const std::string& netName, const std::string& suffix) {
  // A net name may already end in a backslash; adding another would double it in the path.
  if (!netName.empty() && netName.back() == '\\') return netName + suffix;
  return netName + "\\" + suffix;
}

// The LinkInfo block at `at`; sets the target path. `end` returns where the block ends.
TLinkParseResult ParseLinkInfo(const TBytes& b, size_t at, std::string& path, size_t& end) {
  uint32_t size = 0, headerSize = 0, flags = 0;
  // A block cut off by the end of the data is lpTruncated, while sizes and offsets that contradict
  // each other are lpBadLinkInfo.
  if (!b.U32(at, size)) return TLinkParseResult::lpTruncated;
  if (size < kLinkInfoMinHeader) return TLinkParseResult::lpBadLinkInfo;
  if (b.Size() - at < size) return TLinkParseResult::lpTruncated;
  if (!b.U32(at + kOffInfoHeaderSize, headerSize) || !b.U32(at + kOffInfoFlags, flags))
    return TLinkParseResult::lpTruncated;
  if (headerSize < kLinkInfoMinHeader || headerSize > size) return TLinkParseResult::lpBadLinkInfo;
  // The block is known to lie wholly inside the data from here on, so `limit` bounds the strings
  // below. `end` comes from the declared size and not from what was read, so the caller lands on
  // the next block whatever order the strings have.
  const size_t limit = at + size;
  end = limit;
  uint32_t localOff = 0, netOff = 0, suffixOff = 0;
  // These results need no check: the header has at least 0x1C = 28 bytes, and the last of the
  // three fields ends at 24 + 4 = 28. In the same way the two UTF-16 offsets below end at 36 =
  // 0x24, the header size tested before they are read.
  b.U32(at + kOffLocalBasePath, localOff);
  b.U32(at + kOffNetworkLink, netOff);
  b.U32(at + kOffPathSuffix, suffixOff);
  std::string suffix;
  if (suffixOff != 0 && !b.CString(at + suffixOff, limit, suffix)) return TLinkParseResult::lpBadLinkInfo;
  // The UTF-16 copies, where present, keep names the 8-bit ones could not hold.
  uint32_t localOffW = 0, suffixOffW = 0;
  if (headerSize >= kLinkInfoUnicodeHeader) {
    b.U32(at + kOffLocalBasePathUnicode, localOffW);
    b.U32(at + kOffPathSuffixUnicode, suffixOffW);
    // Overwrites the 8-bit suffix. An offset of 0 means there is no UTF-16 copy and the 8-bit text
    // stands.
    if (suffixOffW != 0 && (suffixOffW >= size || !b.WString(at + suffixOffW, limit, suffix)))
      return TLinkParseResult::lpBadLinkInfo;
  }
  std::string network;
  if (flags & kCommonNetworkRelativeLinkAndPathSuffix) {
    if (netOff < headerSize || netOff >= size) return TLinkParseResult::lpBadLinkInfo;
    const size_t net = at + netOff;
    uint32_t netSize = 0, nameOff = 0;
    // netOff < size was tested above, so limit - net cannot wrap. The inner block has to end
    // within the outer one, and its own end then bounds the net name.
    if (!b.U32(net, netSize) || netSize < kNetLinkMinSize || netSize > limit - net) return TLinkParseResult::lpBadLinkInfo;
    if (!b.U32(net + kOffNetName, nameOff) || nameOff >= netSize) return TLinkParseResult::lpBadLinkInfo;
    std::string netName;
    if (!b.CString(net + nameOff, net + netSize, netName)) return TLinkParseResult::lpBadLinkInfo;
    uint32_t nameOffW = 0;
    if (nameOff > kNetLinkMinSize && b.U32(net + kOffNetNameUnicode, nameOffW) && nameOffW != 0 &&
        (nameOffW >= netSize || !b.WString(net + nameOffW, net + netSize, netName)))
      return TLinkParseResult::lpBadLinkInfo;
    // With an empty suffix the share itself is the target, so no backslash is added. \\srv\share
    // with docs\a.txt gives \\srv\share\docs\a.txt.
    if (!netName.empty()) network = suffix.empty() ? netName : JoinNetPath(netName, suffix);
  }
  std::string local;
  if (flags & kVolumeIDAndLocalBasePath) {
    if (localOff < headerSize || localOff >= size) return TLinkParseResult::lpBadLinkInfo;
    std::string base;
    if (!b.CString(at + localOff, limit, base)) return TLinkParseResult::lpBadLinkInfo;
    if (localOffW != 0 && (localOffW >= size || !b.WString(at + localOffW, limit, base)))
      return TLinkParseResult::lpBadLinkInfo;
    local = base + suffix;
  }
  // When both forms are present the network path wins. With neither flag set the path stays empty
  // and the result is still lpOK.
  path = !network.empty() ? network : local;
  return TLinkParseResult::lpOK;
}

// One counted string of the StringData section; false when it does not fit.
bool ReadCountedString(const TBytes& b, size_t& at, bool unicode, std::string& s) {
  uint32_t count = 0;
  if (!b.U16(at, count)) return false;
  // The count is in characters, not bytes, and no terminator follows. A count of 5 takes 10 bytes
  // in UTF-16, and `at` then moves by 12 with the count field itself.
  const size_t bytes = static_cast<size_t>(count) * (unicode ? 2 : 1);
  // U16 succeeded, so at + 2 is within the data and the subtraction cannot wrap. On failure
  // neither `at` nor `s` has changed.
  if (b.Size() - (at + 2) < bytes) return false;
  const std::string_view raw = b.Sub(at + 2, bytes);
  s = unicode ? Utf16ToUtf8(raw) : std::string(raw);
  at += 2 + bytes;
  return true;
}

}  // namespace

bool LooksLikeShellLink(std::string_view data) {
  TBytes b(data);
  uint32_t size = 0;
  // Needs only the first 4 + 16 = 20 bytes. A longer but incomplete header still counts as a shell
  // link here, and ParseShellLink then reports it as lpTruncated.
  if (!b.U32(0, size) || size != kHeaderSize || data.size() < kOffClsid + kLinkClsid.size()) return false;
  for (size_t i = 0; i < kLinkClsid.size(); ++i)
    if (static_cast<uint8_t>(data[kOffClsid + i]) != kLinkClsid[i]) return false;
  return true;
}

TLinkParseResult ParseShellLink(std::string_view data, TShellLink& link) {
  // Clears what an earlier parse left, so a failed call cannot hand back an old target.
  link = TShellLink{};
  if (!LooksLikeShellLink(data)) return TLinkParseResult::lpNotALink;
  const TBytes b(data);
  if (b.Size() < kHeaderSize) return TLinkParseResult::lpTruncated;
  uint32_t flags = 0, show = 0, hotKey = 0;
  // The results are ignored because the whole 0x4C-byte header is present and these fields end at
  // byte 66 at the latest.
  b.U32(kOffLinkFlags, flags);
  b.U32(kOffShowCommand, show);
  b.U16(kOffHotKey, hotKey);
  link.ShowCommand = static_cast<int>(show);
  link.HotKey = static_cast<int>(hotKey);
  size_t at = kHeaderSize;
  if (flags & kHasLinkTargetIDList) {
    uint32_t idListSize = 0;
    if (!b.U16(at, idListSize)) return TLinkParseResult::lpTruncated;
    if (b.Size() - (at + 2) < idListSize) return TLinkParseResult::lpTruncated;
    // The stored size does not count its own two bytes: with a list of 20 bytes, `at` goes from 76
    // to 98.
    at += 2 + idListSize;
  }
  std::string path;
  if ((flags & kHasLinkInfo) && !(flags & kForceNoLinkInfo)) {
    size_t end = at;
    const TLinkParseResult r = ParseLinkInfo(b, at, path, end);
    if (r != TLinkParseResult::lpOK) return r;
    at = end;
  } else if (flags & kHasLinkInfo) {
    // Present but to be ignored: skip it by its size.
    uint32_t size = 0;
    if (!b.U32(at, size) || b.Size() - at < size) return TLinkParseResult::lpTruncated;
    // This size does include its own four bytes, unlike that of the ID list, so nothing is added
    // to it.
    at += size;
  }
  // The strings are extras: a damaged tail leaves them empty and the target stands.
  const bool unicode = flags & kIsUnicode;
  // Read only to move past them; neither value reaches the result.
  std::string relative, icon;
  struct Want {
    uint32_t flag;
    std::string* into;
  } const wants[] = {{kHasName, &link.Description},
                     {kHasRelativePath, &relative},
                     {kHasWorkingDir, &link.WorkingDirectory},
                     {kHasArguments, &link.Arguments},
                     {kHasIconLocation, &icon}};
  // The table must keep the file's order, since each string starts where the one before it ended.
  // The loop stops at the first that does not fit, because the position of the later ones is then
  // unknown; those read before it are kept.
  for (const Want& w : wants)
    if ((flags & w.flag) && !ReadCountedString(b, at, unicode, *w.into)) break;
  if (path.size() > kMaxLinkPath) path.resize(kMaxLinkPath);
  link.Path = path;
  return TLinkParseResult::lpOK;
}

namespace {

std::string Trim(std::string_view s) {
  size_t a = 0, z = s.size();
  while (a < z && (s[a] == ' ' || s[a] == '\t' || s[a] == '\r')) ++a;
  while (z > a && (s[z - 1] == ' ' || s[z - 1] == '\t' || s[z - 1] == '\r')) --z;
  // Dropping '\r' as well lets files with CRLF line ends parse like those with LF.
  return std::string(s.substr(a, z - a));
}

// The value escapes of the format (\s \n \t \r \\).
std::string Unescape(const std::string& v) {
  std::string out;
  for (size_t i = 0; i < v.size(); ++i) {
    if (v[i] == '\\' && i + 1 < v.size()) {
      const char c = v[++i];
      // An unknown escape loses its backslash and keeps its character, and a single backslash at
      // the very end is copied as it is.
      out += c == 's' ? ' ' : c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c;
    } else {
      out += v[i];
    }
  }
  return out;
}

// The first word of an Exec line: up to a blank, or a double-quoted word with \" \` \$ \\.
std::string FirstWord(const std::string& exec) {
  size_t i = 0;
  while (i < exec.size() && (exec[i] == ' ' || exec[i] == '\t')) ++i;
  std::string word;
  if (i < exec.size() && exec[i] == '"') {
    // A backslash makes the next character literal, so \" does not close the word. This comes
    // after Unescape, so a backslash in a quoted word is written four times in the file: Unescape
    // leaves two and this loop one.
    for (++i; i < exec.size() && exec[i] != '"'; ++i) {
      if (exec[i] == '\\' && i + 1 < exec.size()) ++i;
      word += exec[i];
    }
    return word;
  }
  while (i < exec.size() && exec[i] != ' ' && exec[i] != '\t') word += exec[i++];
  return word;
}

}  // namespace

bool ParseDesktopEntry(std::string_view text, std::string& program) {
  program.clear();
  bool inEntry = false, seen = false;
  std::string tryExec, exec;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string line = Trim(text.substr(start, end - start));
    start = end + 1;
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      // Any other group header switches key reading off, so an Exec line in a later group does not
      // replace the main one.
      inEntry = line == "[Desktop Entry]";
      seen = seen || inEntry;
      continue;
    }
    if (!inEntry) continue;
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = Trim(line.substr(0, eq));
    // Trimmed first and unescaped second, so that a blank written as \s at either end survives.
    const std::string value = Unescape(Trim(line.substr(eq + 1)));
    // The first value that is not empty wins, here and for Exec.
    if (key == "TryExec" && tryExec.empty()) tryExec = value;
    if (key == "Exec" && exec.empty()) exec = value;
  }
  if (!seen) return false;
  // TryExec names just a program and is taken whole, blanks included, while Exec is a command line
  // whose arguments must be cut off. With neither key the program is empty and the result is still
  // true.
  program = !tryExec.empty() ? tryExec : FirstWord(exec);
  return true;
}

std::string ResolveProgram(const std::string& program) {
  if (program.empty()) return std::string();
  if (program.find('/') != std::string::npos) {
    // Only an absolute host path names a place; a relative one depends on who starts it.
    if (program[0] != '/') return std::string();
    auto win = platform::ToWindowsPath(program);
    return win && platform::FileExists(*win) ? *win : std::string();
  }
  const std::string path = platform::GetEnv("PATH");
  for (const std::string& dir : SplitNonEmpty(path, ':')) {
    // Relative entries (and the empty ones, passed over) would name whatever lies in the
    // working folder: skipped.
    if (dir[0] != '/') continue;
    // The root folder is joined apart so that the path does not start with two slashes. Folders
    // are tried in PATH order and the first hit is returned; one that has no Windows path is
    // passed over.
    auto win = platform::ToWindowsPath(dir == "/" ? "/" + program : dir + "/" + program);
    if (win && platform::FileExists(*win)) return *win;
  }
  return std::string();
}

TShellLink ReadShellLink(const std::string& path) {
  // Asked before opening so that a missing link gives kLinkNotFound; failures after this give
  // kLinkReadError.
  if (!platform::FileExists(path)) throw ELinkError(kLinkNotFound);
  platform::File file;
  if (!file.Open(path, platform::fmOpenRead | platform::fmShareDenyNone)) throw ELinkError(kLinkReadError);
  // A link is small; anything beyond a megabyte is no link.
  constexpr int64_t kMaxLinkFile = 1 << 20;
  const int64_t size = file.Size();
  // Checked before the buffer is made, so a huge file is not loaded; exactly 1048576 bytes still
  // passes.
  if (size < 0 || size > kMaxLinkFile) throw ELinkError(kLinkReadError);
  std::string data(static_cast<size_t>(size), '\0');
  // A short read is an error too, since the rest of the buffer would hold zeros instead of file
  // contents.
  if (size > 0 && file.Read(data.data(), size) != size) throw ELinkError(kLinkReadError);
  TShellLink link;
  if (LooksLikeShellLink(data)) {
    // Data that starts like a shell link is not tried as a desktop entry when its parse fails.
    if (ParseShellLink(data, link) != TLinkParseResult::lpOK) throw ELinkError(kLinkReadError);
    return link;
  }
  std::string program;
  if (!ParseDesktopEntry(data, program)) throw ELinkError(kLinkReadError);
  // A program that cannot be found leaves Path empty and does not throw, so callers must expect a
  // link without a target.
  link.Path = ResolveProgram(program);
  if (link.Path.size() > kMaxLinkPath) link.Path.resize(kMaxLinkPath);
  return link;
}

}  // namespace kolvane
