// Extra fields (APPNOTE 4.5): walking a header's extra bytes, finding, replacing and
// dropping one field, the two fields the engine itself reads and writes: Zip64 (0x0001)
// and Info-ZIP's extended timestamp (0x5455), and the Info-ZIP fields it reads: the old Unix
// field (0x5855), Unicode path (0x7075) and comment (0x6375). Every field travels byte for
// byte.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kolvane {

struct TExtraField {
  uint16_t Id = 0;
  std::string_view Data;  // points into the extra bytes it was found in
};

// The well-formed fields of `extra`, in order. A field whose stated size runs past the end
// (or a stray tail shorter than a field header) ends the walk: the bytes from there on are
// not a field, and the caller keeps them as they are.
std::vector<TExtraField> ExtraFields(std::string_view extra);
// The first field with this id, or nothing.
std::optional<std::string_view> FindExtraField(std::string_view extra, uint16_t id);
// `extra` with every field of this id taken out and, when `data` is given, one field with
// that data put where the first of them stood (appended when there was none). The other
// fields and any malformed tail keep their bytes and their order.
std::string ReplaceExtraField(std::string_view extra, uint16_t id, std::optional<std::string_view> data);
// One field: header and data (data longer than 65535 bytes is a caller's error).
std::string MakeExtraField(uint16_t id, std::string_view data);

// The Zip64 values that stand behind escaped header fields.
struct TZip64Values {
  std::optional<uint64_t> UncompressedSize;
  std::optional<uint64_t> CompressedSize;
  std::optional<uint64_t> LocalHeaderOffset;
  std::optional<uint32_t> DiskNumberStart;
};
// Reads the Zip64 field's data: each value asked for is taken in APPNOTE order, as long as
// the data holds it (a value that is not there stays empty).
TZip64Values ReadZip64Field(std::string_view data, bool wantUncompressed, bool wantCompressed,
                            bool wantOffset, bool wantDisk);
// The Zip64 field's data for the values given, in APPNOTE order.
std::string Zip64FieldData(const TZip64Values& values);

// The modification time of an extended timestamp field's data (UTC seconds since 1970, its
// 32 bits read as signed), or nothing when the field has no mtime. Info-ZIP writes times
// past 2038-01-19 as unsigned: the entry's DOS date says which reading is meant.
std::optional<int64_t> ExtendedModTime(std::string_view data);
// The field's data with only a modification time (the local and central form alike), as
// Info-ZIP writes it: 32 bits, signed before 1970, unsigned after 2038 (ExtendedTimeFits:
// 1901-12-13 to 2106-02-07).
std::string ExtendedTimeData(int64_t mtime);
bool ExtendedTimeFits(int64_t mtime);

// The old Info-ZIP Unix field (0x5855): its modification time, and the owner that only
// its local form holds.
std::optional<int64_t> InfoZipUnixModTime(std::string_view data);
struct TUnixOwner {
  uint32_t Uid = 0;
  uint32_t Gid = 0;
};
std::optional<TUnixOwner> InfoZipUnixOwner(std::string_view data);
// The new Info-ZIP Unix field (0x7875): version 1, then uid and gid, each after its size.
std::optional<TUnixOwner> InfoZipUnixNewOwner(std::string_view data);
// The UTF-8 text of a Unicode path or comment field's data, when the field is of version 1
// and stands for a header text whose CRC-32 is `headerTextCrc`: a field whose CRC differs
// was left behind by a program that changed the name and is ignored, as APPNOTE says.
std::optional<std::string_view> UnicodeFieldText(std::string_view data, uint32_t headerTextCrc);

}  // namespace kolvane
