// The shell-link reader: the target of a Windows shortcut (".lnk", the published Shell Link
// binary format) or of a freedesktop launcher (".desktop").
//
// A ".lnk" file is a 76-byte header (size 0x4C, the link class id, flags, attributes, times,
// size, icon, show command, hot key), then, as its flags say, a LinkTargetIDList (a 16-bit
// size and that many bytes, skipped here), a LinkInfo block (volume and local base path,
// and/or a common network relative link with the share's net name, plus a common path
// suffix) and counted strings (description, relative path, working folder, arguments,
// icon). The target is the network form, net name + "\" + suffix, when the block has one,
// else the local base path + suffix. The bytes come from outside: every size and offset is
// checked against the data before it is used.
//
// A ".desktop" file names its program by TryExec, else by the first word of Exec; a bare
// name is looked up on PATH. The target is that program as a Windows path, "" when it
// cannot be found.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/exception.h"

namespace kolvane {

inline constexpr const char* kLinkNotFound = "Link not found.";
inline constexpr const char* kLinkReadError = "Read error.";
// The longest target a link offers (the Windows path limit).
inline constexpr size_t kMaxLinkPath = 260;

struct TShellLink {
  std::string Path;  // the target, "" when the link names no file-system object
  std::string Description;
  std::string WorkingDirectory;
  std::string Arguments;
  int ShowCommand = 1;
  int HotKey = 0;
};

// Why a ".lnk" could not be parsed.
enum class TLinkParseResult { lpOK, lpNotALink, lpTruncated, lpBadLinkInfo };

// Parses the bytes of a ".lnk" file.
TLinkParseResult ParseShellLink(std::string_view data, TShellLink& link);
// True when the bytes begin like a ".lnk" file (header size and class id).
bool LooksLikeShellLink(std::string_view data);

// The program word of a ".desktop" file: TryExec, else the first word of Exec, both from the
// [Desktop Entry] group. false when the text has no such group.
bool ParseDesktopEntry(std::string_view text, std::string& program);
// A program word as a Windows path: a host path is converted, a bare name is looked up on
// PATH; "" when it cannot be found.
std::string ResolveProgram(const std::string& program);

// A link that cannot be read; Message is one of the texts above.
class ELinkError : public Exception {
 public:
  using Exception::Exception;
};

// Reads the link file at a Windows path; raises ELinkError "Link not found." when it is not
// there and "Read error." when it cannot be read or is no link.
TShellLink ReadShellLink(const std::string& path);

}  // namespace kolvane
