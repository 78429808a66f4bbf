/*
 * Supplies the checks, texts and figures that floppy backups, restores and their questions work
 * with, and keeps nothing between calls. Most functions only turn arguments into an answer;
 * DeleteRootEntries removes files, CompareWithEntry reads one, and ApplyOverwriteAnswer changes
 * the reader it is given. For a file in the way, CompareWithEntry gathers the facts,
 * OverwriteQuestion words the question, and ApplyOverwriteAnswer carries out the reply.
 */
#include "app/core/operations.h"

#include <algorithm>
#include <string_view>
#include <cstdio>
#include <unordered_set>

#include "codec/crc32.h"
#include "platform/ascii.h"
#include "platform/datetime.h"
#include "platform/file_status.h"
#include "platform/plain_file.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace kolvane {

// Exactly 20480 bytes are enough; 20479 make 19 whole kilobytes and need room.
bool FloppyNeedsRoom(int64_t freeBytes) {
  // Whole kilobytes, rounded toward zero, so -1 (unknown) counts as none.
  return freeBytes / 1024 < kFloppyRoomKB;
}

void DeleteRootEntries(const std::string& root, const std::function<void(const std::string& path)>& onFailure) {
  const std::string folder = platform::IncludeTrailingBackslash(root);
  // The search owns its listing, so deleting what it found is safe.
  platform::TSearchRec rec;
  int rc = platform::FindFirst(folder + "*.*", platform::faAnyFile, rec);
  while (rc == 0) {
    const std::string path = folder + rec.Name;
    // `onFailure` may be empty; a failure then goes unreported and the loop still goes on.
    if (!platform::DeleteFile(path) && onFailure) onFailure(path);
    rc = platform::FindNext(rec);
  }
  platform::FindClose(rec);
}

std::string NextDiskQuestion(int32_t nextDisk) {
  return "Please insert disk " + std::to_string(nextDisk) + " of the multi-disk set.";
}

std::string WrongDiskText(const std::string& label, int32_t wanted) {
  const std::string want = "not disk " + std::to_string(wanted) + ".";
  // Spanned disks are labelled "PKBACK# " and the disk's number in three digits.
  constexpr std::string_view kSpanLabel = "PKBACK# ";
  // The length and digit tests come before std::stoi, which would throw on a label such as
  // "PKBACK# abc". "PKBACK# 001" is shown as disk 1.
  if (label.size() == kSpanLabel.size() + 3 && label.compare(0, kSpanLabel.size(), kSpanLabel) == 0 &&
      std::all_of(label.end() - 3, label.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return "The disk in the drive is disk " + std::to_string(std::stoi(label.substr(kSpanLabel.size()))) +
           " of a backup (label \"" + label + "\"), " + want;
  if (label.empty()) return "The disk in the drive has no label: it is no disk of a backup, " + want;
  return "The disk in the drive is labelled \"" + label + "\": it is no disk of a backup, " + want;
}

std::string BlockFileName(const std::string& fileName, int32_t disk) {
  char number[16];
  // Pads to three digits without cutting longer numbers: 2 gives ".002", 1000 gives ".1000".
  std::snprintf(number, sizeof number, ".%3.3d", static_cast<int>(disk));
  return platform::ChangeFileExt(fileName, number);
}

std::string OverwriteQuestion(const std::string& fileName) {
  return "Overwrite " + fileName + ", or overwrite all files?";
}

void ApplyOverwriteAnswer(TZipReader& zip, TOverwriteAnswer answer, bool& overwriteIt) {
  switch (answer) {
    case oaYes:
      overwriteIt = true;
      break;
    case oaAll:
      overwriteIt = true;
      // Spares the later files the question, until the scope from OverwriteModeForRun sets the
      // mode back to Prompt.
      zip.OverwriteMode = Always;
      break;
    // No and Cancel leave `overwriteIt` as it came in, so the caller must pass false for the file
    // to be kept.
    case oaNo:
      break;
    case oaCancel:
      zip.OverwriteMode = Never;
      break;
  }
}

std::optional<TFileInTheWay> CompareWithEntry(const TZipHeaderInfo& entry, const std::string& target) {
  const std::optional<platform::TFileStatus> there = platform::FileStatus(target, true);
  if (!there || !there->IsRegular) return std::nullopt;
  // Identical starts out false and is set only after the whole file has been read, so each early
  // return below reports a file that differs or could not be compared.
  TFileInTheWay facts;
  facts.FileSize = there->Size;
  facts.FileTime = there->MTime;
  facts.EntrySize = static_cast<int64_t>(entry.UncompressedSize);
  if (const auto utc = entry.ModTimeUtc())
    facts.EntryTime = *utc;
  else
    facts.EntryTime = platform::DosDateTimeToUnix(entry.LastModFileDateTime);
  // AE-2 entries store no CRC: without one the contents cannot be compared, so it is asked.
  const bool hasCrc = !(entry.IsAesEncrypted() && entry.CRC32 == 0 && entry.UncompressedSize != 0);
  // Different sizes settle the matter without reading the file.
  if (!hasCrc || facts.FileSize != facts.EntrySize) return facts;
  const std::optional<std::string> host = platform::ToHostPath(target);
  platform::TPlainReader reader;
  if (!host || !reader.Open(*host)) return facts;
  std::vector<uint8_t> buffer(1 << 16);
  uint32_t crc = 0;
  int64_t total = 0;
  for (;;) {
    const int64_t n = reader.Read(buffer.data(), static_cast<int64_t>(buffer.size()));
    if (n < 0) return facts;
    if (n == 0) break;
    crc = Crc32(crc, buffer.data(), static_cast<size_t>(n));
    total += n;
  }
  // The bytes read are counted as well, since the size checked above came from an earlier look at
  // the file.
  facts.Identical = total == facts.EntrySize && crc == entry.CRC32;
  return facts;
}

std::string TimeLeftText(int64_t elapsedMs, int percent) {
  constexpr int64_t kSettleMs = 3000;
  // Turning away 0% also keeps the division below from dividing by zero.
  if (percent <= 0 || percent >= 100 || elapsedMs < kSettleMs) return std::string();
  // Multiplies before dividing to keep precision: 10000 ms at 25% give 10000 * 75 / 25 / 1000 = 30
  // seconds.
  const int64_t left = elapsedMs * (100 - percent) / percent / 1000;
  if (left < 60) return "about " + std::to_string(std::max<int64_t>(left, 1)) + " s left";
  // Rounds to the nearest minute: 89 seconds give 1, 90 give 2.
  return "about " + std::to_string((left + 30) / 60) + " min left";
}

std::string RestoreTotalsLine(int64_t count, const std::string& formattedBytes) {
  return "Files To Restore - " + std::to_string(count) + "    Bytes - " + formattedBytes;
}

// Goes through the entries, not the listed names, so an entry counts once however often it is
// listed. With "a.txt" and "A.TXT" stored, listing "a.txt" counts one, while "A.txt" matches
// neither exactly and counts both.
TEntryTotals CountListedEntries(const std::vector<TArchiveItem>& entries, const std::vector<std::string>& listed) {
  auto fold = [](const std::string& s) { return ToUpperAscii(s); };
  // A listed name picks the entry spelled as it is; only a name no entry spells exactly is
  // matched ignoring case, so "notes.txt" never counts its case twin "Notes.txt" too.
  std::unordered_set<std::string> stored;
  for (const TArchiveItem& entry : entries) stored.insert(entry.Name);
  std::unordered_set<std::string> exact, folded;
  for (const std::string& name : listed) {
    if (stored.count(name)) exact.insert(name);
    else folded.insert(fold(name));
  }
  TEntryTotals totals;
  for (const TArchiveItem& entry : entries) {
    if (exact.count(entry.Name) == 0 && folded.count(fold(entry.Name)) == 0) continue;
    totals.Files += 1;
    totals.Bytes += entry.Size;
  }
  return totals;
}

}  // namespace kolvane
