// The zip format as PKWARE's APPNOTE lays it out, and the one place its numbers live:
// record signatures, field offsets and sizes, version numbers, flag bits, method numbers.
// Every multi-byte value on disk is little-endian; sizes and offsets are 32-bit in the classic
// records and 64-bit in the Zip64 ones, which stand in only where a classic field overflows.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kolvane::zipfmt {

// --- signatures ("PK" followed by two record-type bytes) ---
constexpr uint32_t kLocalHeaderSignature = 0x04034b50;    // PK\3\4
constexpr uint32_t kCentralHeaderSignature = 0x02014b50;  // PK\1\2
constexpr uint32_t kEndCentralSignature = 0x06054b50;     // PK\5\6
constexpr uint32_t kDataDescriptorSignature = 0x08074b50; // PK\7\8, optional before a descriptor
constexpr uint32_t kZip64EndCentralSignature = 0x06064b50;  // PK\6\6
constexpr uint32_t kZip64EndLocatorSignature = 0x07064b50;  // PK\6\7
// A spanned or split archive may start with PK\7\8 on its first disk (APPNOTE 8.5.4); it
// is the same four bytes as the descriptor's signature.
constexpr uint32_t kSpanningMarker = kDataDescriptorSignature;
constexpr uint8_t kSignatureFirstByte = 0x50;  // 'P', what the end-record search looks for

// Field offsets within each record, and the fixed record sizes. Each offset is where the
// field starts; the static_asserts below tie the last field's end to the APPNOTE size.
namespace local {
constexpr size_t kSignature = 0;
constexpr size_t kVersionNeeded = 4;
constexpr size_t kFlags = 6;
constexpr size_t kMethod = 8;
constexpr size_t kDateTime = 10;  // time in the low word, date in the high word
constexpr size_t kCrc32 = 14;
constexpr size_t kCompressedSize = 18;
constexpr size_t kUncompressedSize = 22;
constexpr size_t kNameLength = 26;
constexpr size_t kExtraLength = 28;
constexpr size_t kSize = 30;  // then the name, then the extra field
}  // namespace local

namespace central {
constexpr size_t kSignature = 0;
constexpr size_t kVersionMadeBy = 4;
constexpr size_t kVersionNeeded = 6;
constexpr size_t kFlags = 8;
constexpr size_t kMethod = 10;
constexpr size_t kDateTime = 12;
constexpr size_t kCrc32 = 16;
constexpr size_t kCompressedSize = 20;
constexpr size_t kUncompressedSize = 24;
constexpr size_t kNameLength = 28;
constexpr size_t kExtraLength = 30;
constexpr size_t kCommentLength = 32;
constexpr size_t kDiskNumberStart = 34;
constexpr size_t kInternalAttributes = 36;
constexpr size_t kExternalAttributes = 38;
constexpr size_t kLocalHeaderOffset = 42;
constexpr size_t kSize = 46;  // then the name, the extra field, the comment
}  // namespace central

namespace endcentral {
constexpr size_t kSignature = 0;
constexpr size_t kThisDisk = 4;
constexpr size_t kStartOfCentralDisk = 6;
constexpr size_t kEntriesThisDisk = 8;
constexpr size_t kTotalEntries = 10;
constexpr size_t kCentralSize = 12;
constexpr size_t kCentralOffset = 16;
constexpr size_t kCommentLength = 20;
constexpr size_t kSize = 22;  // then the archive comment
// The end record is looked for this far back from the end of the archive: the record
// itself and the longest comment its 16-bit length allows.
constexpr size_t kMaxCommentLength = 0xFFFF;
constexpr size_t kSearchLimit = kSize + kMaxCommentLength;  // 65557
}  // namespace endcentral

// The Zip64 end of central directory record (APPNOTE 4.3.14), version 1: what the end
// record says, with 32-bit disk numbers and 64-bit counts, size and offset. The size field
// counts the bytes after itself (kSize - 12 without an extensible data sector).
namespace zip64end {
constexpr size_t kSignature = 0;
constexpr size_t kRecordSize = 4;  // 8 bytes
constexpr size_t kVersionMadeBy = 12;
constexpr size_t kVersionNeeded = 14;
constexpr size_t kThisDisk = 16;            // 4 bytes
constexpr size_t kStartOfCentralDisk = 20;  // 4 bytes
constexpr size_t kEntriesThisDisk = 24;     // 8 bytes
constexpr size_t kTotalEntries = 32;        // 8 bytes
constexpr size_t kCentralSize = 40;         // 8 bytes
constexpr size_t kCentralOffset = 48;       // 8 bytes
constexpr size_t kSize = 56;
constexpr size_t kSizeFieldBase = 12;  // the record size field leaves out these first bytes
}  // namespace zip64end

// The Zip64 end of central directory locator, which stands right before the end record
// of a Zip64 archive (APPNOTE 4.3.15).
namespace zip64locator {
constexpr size_t kSignature = 0;
constexpr size_t kEndRecordDisk = 4;
constexpr size_t kEndRecordOffset = 8;  // 8 bytes
constexpr size_t kTotalDisks = 16;
constexpr size_t kSize = 20;
}  // namespace zip64locator
// --- limits: the one home of the 4 GiB and 65,535-entry bounds of the classic records ---
// An end-record or header field holding its all-ones value says the true value is in the
// Zip64 records (APPNOTE 4.4.1.4). The escape values themselves can only be said there, so a
// size or offset of 0xFFFFFFFF or more, and a count or disk number of 0xFFFF or more, needs
// Zip64.
constexpr uint16_t kZip64Escape16 = 0xFFFF;
constexpr uint32_t kZip64Escape32 = 0xFFFFFFFF;
// The most entries one archive's directory holds: far more than a classic archive's 65,535,
// since a Zip64 archive may hold more (the directory's list stays within int).
constexpr int kMaxDirectorySize = 0x3FFFFFFF;
// A descriptor after Zip64 data holds 8-byte sizes (APPNOTE 4.3.9.2).
constexpr size_t kZip64DescriptorSize = 24;

// --- extra fields (APPNOTE 4.5): a sequence of id (2 bytes), data size (2), data ---
namespace extra {
constexpr size_t kHeaderSize = 4;
constexpr uint16_t kZip64 = 0x0001;            // APPNOTE 4.5.3
constexpr uint16_t kNtfsTimes = 0x000A;        // APPNOTE 4.5.5
// The NTFS field: 4 reserved bytes, then tagged attributes; tag 1 holds the modification,
// access and creation times, 100 ns units since 1601.
constexpr size_t kNtfsReserved = 4;
constexpr uint16_t kNtfsTimesTag = 0x0001;
constexpr size_t kNtfsTimesSize = 24;
constexpr int64_t kFileTimeUnitsPerSecond = 10000000;
constexpr int64_t kFileTimeTo1970Seconds = 11644473600;
// The AES field: vendor version (2), vendor id (2), key strength (1), the real method (2).
constexpr size_t kAesMethodOffset = 5;
constexpr size_t kAesDataSize = 7;
constexpr uint16_t kExtendedTimestamp = 0x5455;  // "UT", Info-ZIP: Unix times, UTC seconds
constexpr uint16_t kInfoZipUnixOld = 0x5855;   // "UX", Info-ZIP: times and uid/gid (old)
constexpr uint16_t kInfoZipUnixNew = 0x7875;   // "ux", Info-ZIP: uid/gid
constexpr uint16_t kUnicodePath = 0x7075;      // "up", Info-ZIP: UTF-8 name
constexpr uint16_t kUnicodeComment = 0x6375;   // "uc", Info-ZIP: UTF-8 comment
// The old Info-ZIP Unix field: access and modification time (unsigned 32-bit UTC seconds),
// then, in a local header only, 16-bit uid and gid.
constexpr size_t kUnixOldMtime = 4;
constexpr size_t kUnixOldTimesSize = 8;
constexpr size_t kUnixOldUid = 8;
constexpr size_t kUnixOldGid = 10;
constexpr size_t kUnixOldOwnerSize = 12;
constexpr uint8_t kUnixNewVersion = 1;  // the new field: version, then sized uid and gid
// The Unicode path and comment fields: version 1, the CRC-32 of the header's own name or
// comment field (the text this one stands for), then the UTF-8 text (APPNOTE 4.6.8, 4.6.9).
constexpr uint8_t kUnicodeVersion = 1;
constexpr size_t kUnicodeCrc = 1;
constexpr size_t kUnicodeText = 5;
constexpr uint16_t kAes = 0x9901;              // WinZip AES (AE-1/AE-2)
// Kolvane's own field, central directory only: what a backup saw of the file it stored
// (zip/write/change_check.h). Its data starts with a signature, as APPNOTE 4.6.3 asks of a
// third-party field; other programs skip it.
constexpr uint16_t kChangeRecord = 0x564B;     // "KV"
// The Zip64 field holds, in this order, each of these whose header field is escaped; in a
// local header both sizes are always present (APPNOTE 4.5.3).
constexpr size_t kZip64ValueSize = 8;
constexpr size_t kZip64DiskSize = 4;
constexpr size_t kZip64LocalDataSize = 2 * kZip64ValueSize;
// The extended timestamp: a flags byte, then a signed 32-bit UTC time in seconds for each
// flag set, in flag order (mtime, atime, ctime). The central copy holds at most mtime.
constexpr uint8_t kTimeHasMtime = 0x01;
constexpr uint8_t kTimeHasAtime = 0x02;
constexpr uint8_t kTimeHasCtime = 0x04;
constexpr size_t kTimeFlagsSize = 1;
constexpr size_t kTimeValueSize = 4;
}  // namespace extra

// The data descriptor that follows an entry's data when flag bit 3 is set: signature,
// CRC-32, compressed size, uncompressed size (the signature is optional in the wild; the
// engine only ever skips descriptors it finds with one).
namespace descriptor {
constexpr size_t kSignature = 0;
constexpr size_t kCrc32 = 4;
constexpr size_t kCompressedSize = 8;
constexpr size_t kUncompressedSize = 12;
constexpr size_t kSize = 16;
}  // namespace descriptor

static_assert(local::kExtraLength + 2 == local::kSize, "APPNOTE 4.3.7: local header is 30 bytes");
static_assert(central::kLocalHeaderOffset + 4 == central::kSize,
              "APPNOTE 4.3.12: central header is 46 bytes");
static_assert(endcentral::kCommentLength + 2 == endcentral::kSize,
              "APPNOTE 4.3.16: end of central directory record is 22 bytes");
static_assert(zip64end::kCentralOffset + 8 == zip64end::kSize,
              "APPNOTE 4.3.14: Zip64 end of central directory record is 56 bytes");
static_assert(zip64locator::kTotalDisks + 4 == zip64locator::kSize,
              "APPNOTE 4.3.15: Zip64 end of central directory locator is 20 bytes");
static_assert(descriptor::kUncompressedSize + 4 == descriptor::kSize,
              "APPNOTE 4.3.9: data descriptor with signature is 16 bytes");
static_assert(local::kDateTime + 4 == local::kCrc32 && central::kDateTime + 4 == central::kCrc32,
              "time and date are one 32-bit value");

// --- version numbers (major * 10 + minor, APPNOTE 4.4.3) ---
constexpr uint16_t kVersionStored = 10;    // 1.0: stored data, the oldest reader
constexpr uint16_t kVersionDeflate = 20;   // 2.0: deflate, folders, traditional encryption
constexpr uint16_t kVersionZip64 = 45;     // 4.5: Zip64 records or extra fields
constexpr uint16_t kVersionDefault = kVersionDeflate;  // what the engine writes as made-by and needed
// The high byte of "version made by" names the host system; 0 is MS-DOS (FAT attributes),
// 3 Unix (st_mode in the high 16 bits of the external attributes).
constexpr uint16_t kHostMsDos = 0;
constexpr uint16_t kHostUnix = 3;
constexpr unsigned kHostShift = 8;
constexpr uint16_t MadeBy(uint16_t host, uint16_t version) {
  return static_cast<uint16_t>((host << kHostShift) | version);
}
constexpr uint16_t HostOf(uint16_t versionMadeBy) { return static_cast<uint16_t>(versionMadeBy >> kHostShift); }
// Makers whose file systems put '\' between folders (FAT, OS/2 HPFS, NTFS, VFAT): only in
// their names is a '\' a separator; on every other maker it is part of a name.
constexpr uint16_t kHostOs2Hpfs = 6;
constexpr uint16_t kHostNtfs = 10;
constexpr uint16_t kHostVfat = 14;
constexpr bool BackslashSeparates(uint16_t host) {
  return host == kHostMsDos || host == kHostOs2Hpfs || host == kHostNtfs || host == kHostVfat;
}

// --- general purpose bit flag (APPNOTE 4.4.4) ---
constexpr uint16_t kFlagEncrypted = 0x0001;       // traditional cipher
constexpr uint16_t kFlagImplode8KDict = 0x0002;   // method 6: 8K dictionary, else 4K
constexpr uint16_t kFlagImplode3Trees = 0x0004;   // method 6: literal tree present
constexpr uint16_t kFlagDeflateMax = 0x0002;      // method 8: maximum compression (-exx)
constexpr uint16_t kFlagDeflateFast = 0x0004;     // method 8: fast compression (-ef)
constexpr uint16_t kFlagDeflateSuperFast = 0x0006;
constexpr uint16_t kFlagDataDescriptor = 0x0008;  // sizes and CRC follow the data
constexpr uint16_t kFlagStrongEncryption = 0x0040;
constexpr uint16_t kFlagUtf8 = 0x0800;            // names and comments are UTF-8

// --- compression methods (APPNOTE 4.4.5) ---
constexpr uint16_t kMethodStored = 0;
constexpr uint16_t kMethodShrunk = 1;
constexpr uint16_t kMethodReduced1 = 2;  // reduced with factors 1 to 4: methods 2 to 5
constexpr uint16_t kMethodReduced2 = 3;
constexpr uint16_t kMethodReduced3 = 4;
constexpr uint16_t kMethodReduced4 = 5;
constexpr uint16_t kMethodImploded = 6;
constexpr uint16_t kMethodTokenized = 7;
constexpr uint16_t kMethodDeflated = 8;
constexpr uint16_t kMethodDeflate64 = 9;
constexpr uint16_t kMethodPkImplode = 10;
constexpr uint16_t kMethodBzip2 = 12;
constexpr uint16_t kMethodLzma = 14;
constexpr uint16_t kMethodCmpsc = 16;
constexpr uint16_t kMethodTerse = 18;
constexpr uint16_t kMethodLz77 = 19;
constexpr uint16_t kMethodZstdOld = 20;
constexpr uint16_t kMethodZstd = 93;
constexpr uint16_t kMethodMp3 = 94;
constexpr uint16_t kMethodXz = 95;
constexpr uint16_t kMethodJpeg = 96;
constexpr uint16_t kMethodWavPack = 97;
constexpr uint16_t kMethodPpmd = 98;
constexpr uint16_t kMethodAes = 99;  // WinZip AES: the real method is in the 0x9901 field

// --- attributes ---
constexpr uint16_t kInternalText = 0x0001;  // internal attribute bit 0: the data is text
// The low byte of the external attributes holds the MS-DOS attribute bits; 0x20 is archive.
constexpr uint32_t kExternalDosArchive = 0x20;
constexpr uint32_t kExternalDosDirectory = 0x10;
constexpr uint32_t kExternalDosReadOnly = 0x01;
constexpr uint32_t kExternalDosMask = 0xFF;
// Entries made on Unix keep st_mode in the high 16 bits (the values are POSIX's, fixed by
// the format, not taken from the build host's headers).
constexpr unsigned kExternalModeShift = 16;
constexpr uint32_t kUnixTypeMask = 0170000;
constexpr uint32_t kUnixTypeFile = 0100000;
constexpr uint32_t kUnixTypeDirectory = 0040000;
constexpr uint32_t kUnixTypeSymlink = 0120000;
constexpr uint32_t kUnixPermissionMask = 07777;  // with setuid, setgid and sticky
constexpr uint32_t kUnixSpecialBits = 07000;     // setuid, setgid, sticky
constexpr uint32_t kUnixWriteBits = 0222;

// The traditional cipher's header in front of an encrypted entry's data.
constexpr size_t kEncryptionHeaderSize = 12;

// WinZip AES (APPNOTE 4.5.x "AE-x encryption", WinZip's published AES description). The
// 0x9901 field's data: vendor version (1 = AE-1, 2 = AE-2), vendor id "AE", key strength
// (1 = 128, 2 = 192, 3 = 256 bits) and the real compression method. The entry's data is
// salt, password verifier, the encrypted data, then the authentication code; AE-2 stores
// CRC 0 and relies on the code alone.
namespace aes {
constexpr size_t kVendorVersion = 0;
constexpr size_t kVendorId = 2;
constexpr size_t kStrength = 4;
constexpr size_t kMethod = 5;
constexpr size_t kFieldDataSize = 7;
constexpr uint16_t kVersionAE1 = 1;
constexpr uint16_t kVersionAE2 = 2;
constexpr uint16_t kVendorIdAE = 0x4541;  // "AE" read little-endian
constexpr uint8_t kStrength128 = 1;
constexpr uint8_t kStrength192 = 2;
constexpr uint8_t kStrength256 = 3;
constexpr size_t kVerifierSize = 2;
constexpr size_t kMacSize = 10;  // the first 10 bytes of HMAC-SHA1 over the encrypted data
constexpr unsigned kIterations = 1000;  // PBKDF2-HMAC-SHA1
constexpr uint16_t kVersionNeeded = 51;  // 5.1: what WinZip and 7-Zip write for AES entries
// Key and salt sizes follow the strength: 16/24/32-byte keys, 8/12/16-byte salts.
constexpr size_t KeySize(uint8_t strength) { return 8u * (strength + 1u); }
constexpr size_t SaltSize(uint8_t strength) { return 4u * (strength + 1u); }
constexpr bool ValidStrength(uint8_t strength) { return strength >= kStrength128 && strength <= kStrength256; }
}  // namespace aes
static_assert(aes::kMethod + 2 == aes::kFieldDataSize, "the AES extra field holds 7 bytes");

// --- little-endian access to record fields ---
constexpr uint16_t GetLE16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
constexpr uint32_t GetLE32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
constexpr void PutLE16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
constexpr void PutLE32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}
constexpr uint64_t GetLE64(const uint8_t* p) {
  return static_cast<uint64_t>(GetLE32(p)) | (static_cast<uint64_t>(GetLE32(p + 4)) << 32);
}
constexpr void PutLE64(uint8_t* p, uint64_t v) {
  PutLE32(p, static_cast<uint32_t>(v));
  PutLE32(p + 4, static_cast<uint32_t>(v >> 32));
}

}  // namespace kolvane::zipfmt
