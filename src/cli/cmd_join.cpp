// kolvane-cli join BLOCKSET OUT.zip: one ordinary archive from the blocks of a block set (or
// the pieces of a zip -s split), as Info-ZIP's zip -s 0 makes it, for the readers that take
// no block set (unzip, 7-Zip, bsdtar, Python's zipfile).
//
// The entries' bytes are copied as they stand, in their order: every block but the last is
// the blocks' data end to end, so the local records come out whole; only the directory is
// written anew, each entry's local header offset counted from the start of the one file
// (disk 0), and the end record names one disk. A split's leading marker goes.
#include "cli/cmd_join.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "base/streams.h"
#include "cli/cli_support.h"
#include "cli/output.h"
#include "format/zip_format.h"
#include "platform/file_state.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "zip/read/zip_reader.h"

namespace kolvane::cli {

namespace {

constexpr int64_t kCopyChunk = 1 << 20;

// Copies `count` bytes of `from` at its position to `to`; false when the piece ends first.
bool CopyBytes(TStream& from, TStream& to, int64_t count, std::vector<uint8_t>& buffer) {
  while (count > 0) {
    const int64_t n = from.Read(buffer.data(), std::min<int64_t>(count, static_cast<int64_t>(buffer.size())));
    if (n <= 0) return false;
    to.WriteBuffer(buffer.data(), n);
    count -= n;
  }
  return true;
}

}  // namespace

int CmdJoin(const std::vector<std::string>& args, const TCommand& self) {
  if (args.size() != 2)
    return UsageError(self, args.size() < 2 ? "name the block set and the new archive" : "too many arguments");
  const auto setName = HostToWindows(args[0]);
  const auto outName = HostToWindows(args[1]);
  if (!setName) return CommandFailed(self, Printable(args[0]) + " is not on a mapped drive");
  if (!outName) return CommandFailed(self, Printable(args[1]) + " is not on a mapped drive");
  if (platform::FileExists(*outName) || platform::DirectoryExists(*outName))
    return CommandFailed(self, Printable(AbsoluteHostPath(args[1])) + " exists: join writes a new archive");

  TZipReader zip;
  zip.SetZipName(*setName);
  std::vector<std::string> pieces;
  try {
    zip.ReadZip();
  } catch (const std::exception& e) {
    return CommandFailed(self, e.what());
  }
  if (zip.MultiMode() == mmSpan)
    return CommandFailed(self, "a set spanning removable disks is joined by copying each disk's archive first");
  // The pieces in order, named as reading the set names them; an archive of one disk is
  // its own one piece.
  const std::string last = zip.ZipName();
  for (int32_t n = 1; n < zip.NumberOfDisks; ++n) pieces.push_back(SplitDiskName(zip, last, last, n));
  pieces.push_back(last);
  for (const std::string& piece : pieces)
    if (!platform::FileExists(piece)) return CommandFailed(self, "a piece of the set is missing: " + piece);
  const TEndCentral& end = zip.EndCentralRecord();
  const auto centralDisk = static_cast<size_t>(end.StartOfCentralDisk);
  if (centralDisk >= pieces.size()) return CommandFailed(self, "the end record names a disk the set does not have");

  platform::TReplacingFile out;
  if (!out.Create(*outName))
    return CommandFailed(self, "cannot create " + *outName + ": " + platform::PlainErrorText(platform::LastError()));
  try {
    THandleStream stream(out.Out());
    std::vector<uint8_t> buffer(static_cast<size_t>(kCopyChunk));
    // Where each piece's first byte lands in the new archive.
    std::vector<int64_t> starts;
    int64_t written = 0;
    for (size_t k = 0; k <= centralDisk; ++k) {
      TFileStream piece(pieces[k], platform::fmOpenRead | platform::fmShareDenyWrite);
      int64_t skip = 0;
      if (k == 0) {
        uint8_t sig[4] = {0, 0, 0, 0};
        if (piece.Read(sig, 4) == 4 && zipfmt::GetLE32(sig) == zipfmt::kSpanningMarker) skip = 4;
        piece.Seek(skip, soFromBeginning);
      }
      starts.push_back(written - skip);
      const int64_t count = k == centralDisk ? static_cast<int64_t>(end.CentralOffset) - skip : piece.Size() - skip;
      if (count < 0 || !CopyBytes(piece, stream, count, buffer))
        throw EBadZipFile(pieces[k] + " ends before the data its directory names");
      written += count;
    }
    // The directory anew, every entry on the one disk.
    TEndCentral joined;
    joined.Clear();
    joined.CentralOffset = static_cast<uint64_t>(written);
    for (int32_t i = 0; i < zip.Count(); ++i) {
      TZipHeaderInfo e = zip.Entry(i);
      if (e.DiskNumberStart < 0 || static_cast<size_t>(e.DiskNumberStart) > centralDisk)
        throw EBadZipFile(e.FullName() + ": its data lies on a disk after the directory's");
      if (e.FileCommentLength != 0) e.SetFileComment(zip.FileComment(i));
      e.RelativeOffsetOfLocalHeader += static_cast<uint64_t>(starts[static_cast<size_t>(e.DiskNumberStart)]);
      e.DiskNumberStart = 0;
      e.SaveCentralToStream(stream);
    }
    joined.TotalEntries = joined.EntriesThisDisk = static_cast<uint64_t>(zip.Count());
    joined.CentralSize = static_cast<uint64_t>(stream.Position()) - joined.CentralOffset;
    joined.SetZipComment(zip.ZipComment());
    joined.SaveToStream(stream);
    if (!out.Commit(true))
      return CommandFailed(self, "cannot write " + *outName + ": " + platform::PlainErrorText(platform::LastError()));
  } catch (const std::exception& e) {
    out.Discard();
    return CommandFailed(self, e.what());
  }

  // The new archive must read back whole: a directory that does not is no archive.
  TZipReader check;
  try {
    check.SetZipName(*outName);
    check.ReadZip();
    if (check.Count() != zip.Count()) throw EBadZipFile("the joined archive lists another number of entries");
  } catch (const std::exception& e) {
    platform::DeleteFile(*outName);
    return CommandFailed(self, std::string("the joined archive does not read back, so it was removed: ") + e.what());
  }
  Info("%d file(s) joined into %s.", zip.Count(), HostShown(*outName).c_str());
  return kExitOK;
}

}  // namespace kolvane::cli
