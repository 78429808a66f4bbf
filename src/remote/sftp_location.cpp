/*
 * Turns the text of a remote destination into its parts and back. ParseSftpUrl cuts the text at
 * its delimiters first and decodes %XX afterwards, so an escaped @ or / does not act as a
 * delimiter; the first part that does not hold sets `error` and ends the parse. ToUrl encodes user
 * and path again, while Server leaves the user name unencoded for people to read. Both writers
 * share one helper for host and port.
 */
#include "remote/sftp_location.h"

#include <cctype>

namespace kolvane::remote {
namespace {

constexpr const char* kScheme = "sftp://";

bool IsHexDigit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }
// Expects a character that IsHexDigit accepted; the result is then 0 to 15. "F" gives 'f' - 'a' +
// 10 = 15.
int HexValue(char c) { return std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (std::tolower(c) - 'a' + 10); }

// %XX escapes decoded; nothing when an escape is cut short or decodes to a NUL or a control
// character, which no server path or user name may carry.
std::optional<std::string> Decode(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%') {
      // Two characters must follow the %: in "a%4" i is 1, and 1 + 2 reaches the size of 3, so the
      // text is refused before anything past its end is read.
      if (i + 2 >= text.size() || !IsHexDigit(text[i + 1]) || !IsHexDigit(text[i + 2])) return std::nullopt;
      c = static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    }
    // Tested after decoding, so %0A is refused just as a raw line feed is. The cast keeps UTF-8
    // bytes from 0x80 up from counting as negative and so as below 0x20.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return std::nullopt;
    out += c;
  }
  return out;
}

std::string Encode(const std::string& text, bool path) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    // Bytes from 0x80 up go out as they are, and Decode accepts them that way. A slash is kept in
    // a path but becomes %2F in a user name, where it would otherwise end the authority.
    const bool plain = std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || (path && c == '/') || c >= 0x80;
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      // High half first: a space, 0x20, becomes %20.
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

bool IsHostText(const std::string& host) {
  if (host.empty() || host.size() > 253 || host[0] == '-') return false;
  for (unsigned char c : host)
    if (!std::isalnum(c) && c != '-' && c != '.' && c != '_') return false;
  return true;
}

bool IsIpv6Text(const std::string& host) {
  if (host.empty()) return false;
  for (unsigned char c : host)
    if (!std::isxdigit(c) && c != ':' && c != '.') return false;
  return host.find(':') != std::string::npos;
}

}  // namespace

// rfind from position 0 can match at the very start only, so this is a prefix test that does not
// search the rest. Letter case counts.
bool IsSftpUrl(const std::string& text) { return text.rfind(kScheme, 0) == 0; }

std::optional<TSftpLocation> ParseSftpUrl(const std::string& text, std::string& error) {
  if (!IsSftpUrl(text)) {
    error = "a remote destination starts with sftp://";
    return std::nullopt;
  }
  const std::string rest = text.substr(std::char_traits<char>::length(kScheme));
  const size_t slash = rest.find('/');
  if (slash == std::string::npos) {
    error = "no folder after the host (sftp://HOST/PATH)";
    return std::nullopt;
  }
  std::string authority = rest.substr(0, slash);
  TSftpLocation loc;
  // The last @ ends the user name, so "a@b@host" gives the user "a@b"; ToUrl writes that back as
  // a%40b.
  if (const size_t at = authority.rfind('@'); at != std::string::npos) {
    auto user = Decode(authority.substr(0, at));
    if (!user || user->empty()) {
      error = "the user name before @ is not valid";
      return std::nullopt;
    }
    loc.User = *user;
    authority = authority.substr(at + 1);
  }
  std::string portText;
  if (!authority.empty() && authority[0] == '[') {
    const size_t close = authority.find(']');
    if (close == std::string::npos || !IsIpv6Text(authority.substr(1, close - 1))) {
      error = "the address in [ ] is not an IPv6 address";
      return std::nullopt;
    }
    loc.Host = authority.substr(1, close - 1);
    const std::string after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after[0] != ':') {
        error = "only :PORT may follow the address in [ ]";
        return std::nullopt;
      }
      portText = after.substr(1);
    }
  } else {
    const size_t colon = authority.find(':');
    // With no colon, substr(0, npos) takes the whole text as the host.
    loc.Host = authority.substr(0, colon);
    if (colon != std::string::npos) portText = authority.substr(colon + 1);
    if (!IsHostText(loc.Host)) {
      error = "\"" + loc.Host + "\" is not a host name";
      return std::nullopt;
    }
  }
  if (!portText.empty() || authority.find(':') != std::string::npos) {
    int port = 0;
    bool ok = !portText.empty() && portText.size() <= 5;
    for (char c : portText) {
      if (!std::isdigit(static_cast<unsigned char>(c))) ok = false;
      port = port * 10 + (c - '0');
    }
    // Port 0 is refused as text because 0 in the field means that no port was given.
    if (!ok || port < 1 || port > 65535) {
      error = "the port must be a number from 1 to 65535";
      return std::nullopt;
    }
    loc.Port = port;
  }
  // The cut starts at the slash itself, which makes the path absolute.
  auto path = Decode(rest.substr(slash));
  if (!path) {
    error = "the folder holds a control character or a broken %-escape";
    return std::nullopt;
  }
  while (path->size() > 1 && path->back() == '/') path->pop_back();
  loc.Path = *path;
  return loc;
}

namespace {
// HOST, [IPV6] and :PORT, as both forms write them.
void AppendHostAndPort(std::string& out, const std::string& host, int port) {
  // A colon marks an IPv6 address, since IsHostText lets none through. Without brackets its colons
  // would run into the port's: "::1" with 2222 gives "[::1]:2222".
  const bool v6 = host.find(':') != std::string::npos;
  if (v6) out += '[';
  out += host;
  if (v6) out += ']';
  if (port != 0) {
    out += ':';
    out += std::to_string(port);
  }
}
}  // namespace

std::string TSftpLocation::ToUrl() const {
  std::string url = kScheme;
  if (!User.empty()) {
    url += Encode(User, false);
    url += '@';
  }
  AppendHostAndPort(url, Host, Port);
  url += Encode(Path, true);
  return url;
}

std::string TSftpLocation::Server() const {
  std::string s;
  if (!User.empty()) {
    s += User;
    s += '@';
  }
  AppendHostAndPort(s, Host, Port);
  return s;
}

}  // namespace kolvane::remote
