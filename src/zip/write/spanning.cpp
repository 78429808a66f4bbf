// Disk spanning and block files. Headers are never split: a local header goes to the next
// disk unless it fits with room to spare, and a central record or the end record unless it
// fits. Entry data is collected in a temporary file of its own and then poured onto the
// disks, filling each to its last byte, so the user is asked for a disk only between two
// files' compression, never in the middle of one.
#include <algorithm>
#include <cstdio>
#include <limits>
#include <optional>

#include "platform/ascii.h"
#include "platform/file_status.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/unix_meta.h"
#include "platform/volumes.h"
#include "zip/zip_utils.h"
#include "zip/write/zip_run.h"
#include "zip/write/zip_writer.h"

namespace kolvane {

namespace {

std::string ThreeDigits(int n) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%03d", n);
  return buf;
}

// The label of a spanned set's disk N (from 1): 11 characters, "PKBACK# 001".
constexpr const char* kDiskLabelPrefix = "PKBACK# ";

// "Disk 2" or "Block 2" for the 0-based disk number, as messages name it.
std::string PieceName(TMultiMode mode, int disk) {
  std::string text = mode == mmSpan ? "Disk " : "Block ";
  text.append(std::to_string(disk + 1));
  return text;
}

}  // namespace

std::string TZipWriter::BlockName(const std::string& name, int block) {
  std::string ext(1, '.');
  ext.append(ThreeDigits(block));
  return platform::ChangeFileExt(name, ext);
}

int64_t TZipWriter::SpanCapacity() const {
  const std::string& name = run_->ZipName;
  int drive = 0;  // the current drive
  if (name.size() >= 2 && name[1] == ':') drive = ToUpperAscii(name[0]) - 'A' + 1;
  int64_t free = platform::DiskFree(drive);
  if (free < 0) {
    std::string root = name.size() >= 2 && name[1] == ':' ? name.substr(0, 2) : std::string("the current drive");
    throw EZipRefused("The free space on " + root + " cannot be found out.");
  }
  // Capacities are 32-bit: a larger drive is simply taken as that big.
  return std::min<int64_t>(free, std::numeric_limits<int32_t>::max());
}

void TZipWriter::CreateOutput(const std::string& name, const std::string& folder) {
  TZipRun& run = *run_;
  const std::string where = folder.empty() ? platform::ExtractFilePath(name) : folder;
  platform::RemoveStaleTempFiles(where);
  run.FinalName = name;
  run.OutputName = NewTempFile(where);
  if (run.Mode == mmBlocks) {
    run.BlockFiles.push_back(run.OutputName);
    run.BlockNames.push_back(name);
  }
  run.Output = std::make_unique<TBufferedFileStream>(run.OutputName, platform::fmCreate);
}

void TZipWriter::CommitOutput(const std::string& temp, const std::string& name) {
  // Every piece gets its name here. A medium without permissions (FAT) refuses the bits,
  // which then mean nothing.
  // Outside a run (an archive put back after an interruption) the piece is private too.
  platform::SetUnixPermissions(temp, run_ ? run_->Permissions : kPrivatePermissions);
  if (!platform::ReplaceFile(temp, name, true)) platform::RaiseLastOSError(name);
}

void TZipWriter::CloseOutput() {
  TZipRun& run = *run_;
  if (!run.Output) return;
  if (!run.Output->Flush()) throw EWriteError(WriteErrorMessage());
  run.Output.reset();
}

int64_t TZipWriter::BytesLeft() { return run_->Capacity - run_->Output->Size(); }

void TZipWriter::LabelDisk(int disk) {
  const std::string& name = run_->ZipName;
  if (run_->Mode != mmSpan || !multiZipInfo_.WriteDiskLabels || name.empty()) return;
  char drive = ToUpperAscii(name[0]);
  if (drive != 'A' && drive != 'B') return;
  // A disk that refuses its label is still a good disk; the reader then asks for it by hand.
  platform::SetVolumeLabel(std::string(1, drive) + ":\\", kDiskLabelPrefix + ThreeDigits(disk + 1));
}

void TZipWriter::NextDisk() {
  TZipRun& run = *run_;
  if (run.Mode == mmNone) return;
  CloseOutput();
  if (run.Mode == mmBlocks) {
    // Blocks keep their temporary names until the whole archive is written.
    ++run.Disk;
    run.Capacity = multiZipInfo_.BlockSize;
    CreateOutput(BlockName(run.FinalName, run.Disk + 1));
    run.NewEnd.EntriesThisDisk = 0;
    return;
  }
  LabelDisk(run.Disk);
  std::string fname = run.FinalName;
  // The finished disk's file gets its real name before the disk may leave the drive.
  CommitOutput(run.OutputName, fname);
  run.OutputName.clear();
  const std::optional<platform::TFileStatus> piece = platform::FileStatus(fname, false);
  // When the set cannot go on, the piece just finished is no archive on its own, and under
  // the archive's name it would pass for one and stop the next backup: it goes, unless the
  // drive now holds another file of that name (the next disk, put in before the refusal).
  auto dropPiece = [&] {
    const auto now = platform::FileStatus(run.FinalName, false);
    if (piece && now && now->IsRegular && now->Size == piece->Size && now->MTime == piece->MTime &&
        now->MTimeNsec == piece->MTimeNsec)
      platform::DeleteFile(run.FinalName);
  };
  try {
    OnGetNextDisk(this, run.Disk + 2, fname);
  } catch (...) {
    dropPiece();
    throw;
  }
  if (fname.empty()) {
    dropPiece();
    throw EUserCanceled("User canceled Zip operation.");
  }
  ++run.Disk;
  // A killed run's files on the new disk are no part of what it holds.
  platform::RemoveStaleTempFiles(platform::ExtractFilePath(fname));
  run.Capacity = SpanCapacity();
  if (run.Capacity <= 0)
    throw EZipRefused(PieceName(run.Mode, run.Disk) + " has no free space.");
  CreateOutput(fname);
  run.NewEnd.EntriesThisDisk = 0;
}

void TZipWriter::EnsureRoom(int64_t need, bool strictlyMore) {
  TZipRun& run = *run_;
  if (run.Mode == mmNone) return;
  auto fits = [&] {
    int64_t left = BytesLeft();
    return strictlyMore ? left > need : left >= need;
  };
  if (fits()) return;
  NextDisk();
  // A fresh disk or block that cannot take one header would only be followed by more.
  if (!fits())
    throw EZipRefused(PieceName(run.Mode, run.Disk) + " is too small for the archive's records.");
}

void TZipWriter::CopyDataToDisks() {
  TZipRun& run = *run_;
  TBufferedFileStream& temp = *run.EntryTemp;
  if (!temp.Flush()) throw EWriteError(WriteErrorMessage());
  int64_t remaining = temp.Size();
  temp.Seek(0, soFromBeginning);
  if (remaining > 0 && BytesLeft() <= 0) NextDisk();
  while (remaining > 0) {
    int64_t piece = std::min(BytesLeft(), remaining);
    if (piece <= 0)
      throw EZipRefused(PieceName(run.Mode, run.Disk) + " has no free space.");
    run.Output->CopyFrom(temp, piece);
    remaining -= piece;
    if (remaining > 0 || BytesLeft() == 0) NextDisk();
  }
}

}  // namespace kolvane
