/*
 * Walks, searches and rebuilds blocks of extra fields (a 2-byte id, a 2-byte size, then the data,
 * all little-endian) and converts the data of several field kinds. WellFormedEnd sets how far a
 * block can be walked, and the functions that split or rewrite blocks rely on it. The data readers
 * take one field's data without its header and return nothing for what is too short or does not
 * match. Returned views point into the caller's bytes, which must outlive them.
 */
#include "format/zip_extra.h"

#include <limits>

#include "format/zip_format.h"

namespace kolvane {

using namespace zipfmt;

namespace {

const uint8_t* Bytes(std::string_view s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// Lowest byte first, with bits above the requested width dropped: 0x1234 in 2 bytes is 34 12.
void AppendLE(std::string& out, uint64_t value, size_t bytes) {
  for (size_t i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// Where the well-formed fields end.
size_t WellFormedEnd(std::string_view extra) {
  size_t at = 0;
  while (extra.size() - at >= extra::kHeaderSize) {
    size_t size = GetLE16(Bytes(extra) + at + 2);
    // A field claiming more data than is left ends the walk at its header. In 10 bytes, a field
    // with 2 data bytes ends at 6; if the next header claims 1 byte, none remain and the result is
    // 6.
    if (extra.size() - at - extra::kHeaderSize < size) break;
    at += extra::kHeaderSize + size;
  }
  return at;
}

}  // namespace

std::vector<TExtraField> ExtraFields(std::string_view extra) {
  std::vector<TExtraField> fields;
  const size_t end = WellFormedEnd(extra);
  // No bounds checks are needed here: WellFormedEnd has walked the same headers, so `at` lands
  // exactly on `end`.
  for (size_t at = 0; at < end;) {
    const uint16_t id = GetLE16(Bytes(extra) + at);
    const size_t size = GetLE16(Bytes(extra) + at + 2);
    fields.push_back({id, extra.substr(at + extra::kHeaderSize, size)});
    at += extra::kHeaderSize + size;
  }
  return fields;
}

std::optional<std::string_view> FindExtraField(std::string_view extra, uint16_t id) {
  // The first of several fields with the same id wins. A field without data gives an empty view,
  // which differs from nullopt.
  for (const TExtraField& f : ExtraFields(extra))
    if (f.Id == id) return f.Data;
  return std::nullopt;
}

std::string MakeExtraField(uint16_t id, std::string_view data) {
  std::string out;
  AppendLE(out, id, 2);
  // The size has 16 bits, so data may be at most 65535 bytes.
  AppendLE(out, data.size(), 2);
  out.append(data);
  return out;
}

// Without data the field is removed. Otherwise the first match is replaced in place and later
// duplicates are dropped: A B A with new data for A gives A B, and without data gives B.
std::string ReplaceExtraField(std::string_view extra, uint16_t id, std::optional<std::string_view> data) {
  std::string out;
  bool placed = false;
  const size_t end = WellFormedEnd(extra);
  for (const TExtraField& f : ExtraFields(extra)) {
    if (f.Id != id) {
      out += MakeExtraField(f.Id, f.Data);
    } else if (data && !placed) {
      out += MakeExtraField(id, *data);
      placed = true;
    }
  }
  // A new field goes before a malformed tail, so that a reader walking the fields finds it.
  if (data && !placed) out += MakeExtraField(id, *data);
  // The malformed tail is kept byte for byte; it is empty when the whole block is well formed.
  out.append(extra.substr(end));
  return out;
}

// The values carry no tags, just a fixed order, so the flags must say exactly which ones are
// present. With compressed size and offset wanted, bytes 0 to 7 are the size and 8 to 15 the
// offset; a wrong flag would shift them.
TZip64Values ReadZip64Field(std::string_view data, bool wantUncompressed, bool wantCompressed,
                            bool wantOffset, bool wantDisk) {
  TZip64Values v;
  size_t at = 0;
  auto take = [&](size_t bytes) -> std::optional<uint64_t> {
    // A missing value stays unset, so callers can tell it from a stored zero.
    if (data.size() - at < bytes) return std::nullopt;
    uint64_t value = bytes == extra::kZip64ValueSize ? GetLE64(Bytes(data) + at) : GetLE32(Bytes(data) + at);
    at += bytes;
    return value;
  };
  if (wantUncompressed) v.UncompressedSize = take(extra::kZip64ValueSize);
  if (wantCompressed) v.CompressedSize = take(extra::kZip64ValueSize);
  if (wantOffset) v.LocalHeaderOffset = take(extra::kZip64ValueSize);
  if (wantDisk) {
    if (auto disk = take(extra::kZip64DiskSize)) v.DiskNumberStart = static_cast<uint32_t>(*disk);
  }
  return v;
}

// Must keep the order ReadZip64Field reads in. Unset values take no space, so the reader needs
// matching flags.
std::string Zip64FieldData(const TZip64Values& values) {
  std::string out;
  if (values.UncompressedSize) AppendLE(out, *values.UncompressedSize, extra::kZip64ValueSize);
  if (values.CompressedSize) AppendLE(out, *values.CompressedSize, extra::kZip64ValueSize);
  if (values.LocalHeaderOffset) AppendLE(out, *values.LocalHeaderOffset, extra::kZip64ValueSize);
  if (values.DiskNumberStart) AppendLE(out, *values.DiskNumberStart, extra::kZip64DiskSize);
  return out;
}

std::optional<int64_t> ExtendedModTime(std::string_view data) {
  if (data.size() < extra::kTimeFlagsSize + extra::kTimeValueSize) return std::nullopt;
  // Without this flag bit the bytes that follow are not a modification time.
  if ((static_cast<uint8_t>(data[0]) & extra::kTimeHasMtime) == 0) return std::nullopt;
  // Signed, as Info-ZIP writes times before 1970.
  return static_cast<int32_t>(GetLE32(Bytes(data) + extra::kTimeFlagsSize));
}

bool ExtendedTimeFits(int64_t mtime) {
  return mtime >= std::numeric_limits<int32_t>::min() && mtime <= std::numeric_limits<uint32_t>::max();
}

std::string ExtendedTimeData(int64_t mtime) {
  std::string out(1, static_cast<char>(extra::kTimeHasMtime));
  // Keeps the low 32 bits, so the time should pass ExtendedTimeFits first. -1 becomes FF FF FF FF,
  // which ExtendedModTime reads back as -1.
  AppendLE(out, static_cast<uint32_t>(mtime), extra::kTimeValueSize);
  return out;
}

std::optional<int64_t> InfoZipUnixModTime(std::string_view data) {
  if (data.size() < extra::kUnixOldTimesSize) return std::nullopt;
  // Unsigned, as Info-ZIP reads it: times up to 2106.
  return static_cast<int64_t>(GetLE32(Bytes(data) + extra::kUnixOldMtime));
}

std::optional<TUnixOwner> InfoZipUnixOwner(std::string_view data) {
  // The ids need more data than the time does, so a field can give a modification time and still
  // no owner.
  if (data.size() < extra::kUnixOldOwnerSize) return std::nullopt;
  return TUnixOwner{GetLE16(Bytes(data) + extra::kUnixOldUid), GetLE16(Bytes(data) + extra::kUnixOldGid)};
}

std::optional<TUnixOwner> InfoZipUnixNewOwner(std::string_view data) {
  // Each id: a size byte and that many bytes, little-endian; ids beyond 32 bits are not ours.
  size_t at = 1;
  auto id = [&](uint32_t& into) {
    if (at >= data.size()) return false;
    const size_t n = static_cast<uint8_t>(data[at++]);
    if (n == 0 || n > data.size() - at) return false;
    uint64_t v = 0;
    for (size_t k = 0; k < n; ++k) {
      const uint64_t byte = static_cast<uint8_t>(data[at + k]);
      // Wide ids are accepted while their upper bytes are zero: E8 03 followed by six zeros is
      // 1000, but a nonzero fifth byte refuses the field.
      if (k >= 4 && byte != 0) return false;
      // Shifting a 64-bit value by 64 or more is undefined, so bytes from the ninth on, already
      // known to be zero, are skipped.
      if (k < 8) v |= byte << (8 * k);
    }
    at += n;
    into = static_cast<uint32_t>(v);
    return true;
  };
  TUnixOwner owner;
  // The order matters: the empty check guards data[0], and reading Uid moves `at` to the size byte
  // of Gid.
  if (data.empty() || static_cast<uint8_t>(data[0]) != extra::kUnixNewVersion || !id(owner.Uid) || !id(owner.Gid))
    return std::nullopt;
  return owner;
}

std::optional<std::string_view> UnicodeFieldText(std::string_view data, uint32_t headerTextCrc) {
  // The CRC ties this text to the header's own. If a tool changed the header text but left this
  // field, they differ and the stale text is ignored.
  if (data.size() < extra::kUnicodeText || static_cast<uint8_t>(data[0]) != extra::kUnicodeVersion ||
      GetLE32(Bytes(data) + extra::kUnicodeCrc) != headerTextCrc)
    return std::nullopt;
  return data.substr(extra::kUnicodeText);
}

}  // namespace kolvane
