// Shell Link (".lnk") files built by hand from the published format, field by field, for the
// link reader's tests.
#pragma once

#include <cstdint>
#include <string>

namespace kolvane::testing::lnk {

// Little-endian field writers.
inline void U16(std::string& s, uint32_t v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>((v >> 8) & 0xFF);
}
inline void U32(std::string& s, uint32_t v) {
  U16(s, v & 0xFFFF);
  U16(s, v >> 16);
}

// LinkFlags bits used below.
constexpr uint32_t kHasIDList = 0x01, kHasLinkInfo = 0x02, kHasName = 0x04, kHasWorkingDir = 0x10,
                   kIsUnicode = 0x80;

// The 76-byte ShellLinkHeader.
inline std::string Header(uint32_t flags) {
  std::string s;
  U32(s, 0x4C);                                                       // HeaderSize
  s += std::string("\x01\x14\x02\x00\x00\x00\x00\x00\xC0\x00\x00\x00\x00\x00\x00\x46", 16);  // LinkCLSID
  U32(s, flags);                                                      // LinkFlags
  U32(s, 0x20);                                                       // FileAttributes: archive
  s += std::string(24, '\0');                                         // creation, access, write times
  U32(s, 1234);                                                       // FileSize
  U32(s, 0);                                                          // IconIndex
  U32(s, 1);                                                          // ShowCommand: normal
  U16(s, 0);                                                          // HotKey
  s += std::string(10, '\0');                                         // Reserved1..3
  return s;
}

// A LinkTargetIDList: its size, then one item (size 6, 4 bytes) and the terminal 0.
inline std::string IDList() {
  std::string items;
  U16(items, 6);
  items += "ABCD";
  U16(items, 0);
  std::string s;
  U16(s, static_cast<uint32_t>(items.size()));
  return s + items;
}

// A LinkInfo block with a local base path, a network link (net name), or both, and a suffix.
inline std::string LinkInfo(const std::string& local, const std::string& net, const std::string& suffix) {
  const uint32_t headerSize = 0x1C;
  std::string volume, netLink;
  if (!local.empty()) {
    U32(volume, 0x11);  // VolumeIDSize
    U32(volume, 3);     // DriveType: fixed
    U32(volume, 0);     // DriveSerialNumber
    U32(volume, 0x10);  // VolumeLabelOffset
    volume += '\0';     // empty label
  }
  if (!net.empty()) {
    U32(netLink, static_cast<uint32_t>(0x14 + net.size() + 1));  // CommonNetworkRelativeLinkSize
    U32(netLink, 0);                                             // flags
    U32(netLink, 0x14);                                          // NetNameOffset
    U32(netLink, 0);                                             // DeviceNameOffset
    U32(netLink, 0);                                             // NetworkProviderType
    netLink += net + '\0';                                       // NetName
  }
  const uint32_t volumeOff = local.empty() ? 0 : headerSize;
  const uint32_t localOff = local.empty() ? 0 : volumeOff + static_cast<uint32_t>(volume.size());
  const uint32_t netOff = net.empty() ? 0 : headerSize + static_cast<uint32_t>(volume.size() + (local.empty() ? 0 : local.size() + 1));
  const uint32_t suffixOff = headerSize + static_cast<uint32_t>(volume.size() + (local.empty() ? 0 : local.size() + 1) + netLink.size());
  std::string body = volume + (local.empty() ? "" : local + '\0') + netLink + suffix + '\0';
  std::string s;
  U32(s, static_cast<uint32_t>(headerSize + body.size()));              // LinkInfoSize
  U32(s, headerSize);                                                   // LinkInfoHeaderSize
  U32(s, (local.empty() ? 0 : 1) | (net.empty() ? 0 : 2));              // LinkInfoFlags
  U32(s, volumeOff);                                                    // VolumeIDOffset
  U32(s, localOff);                                                     // LocalBasePathOffset
  U32(s, netOff);                                                       // CommonNetworkRelativeLinkOffset
  U32(s, suffixOff);                                                    // CommonPathSuffixOffset
  return s + body;
}

// A counted UTF-16 string of StringData.
inline std::string Counted16(const std::string& ascii) {
  std::string s;
  U16(s, static_cast<uint32_t>(ascii.size()));
  for (char c : ascii) U16(s, static_cast<unsigned char>(c));
  return s;
}

}  // namespace kolvane::testing::lnk
