// New archives stranded in the temporary folder. An update on a removable medium too small
// for the old archive and the new one builds the new one in the temporary folder, deletes
// the old one and copies the new one on (PlaceStagedArchive). Between the delete and the end
// of the copy the temporary folder holds the only copy of the archive: it is kept there as
// "kolvane-XXXXXXXX.zip" beside a note "kolvane-XXXXXXXX.dest" that names the archive it
// stands for, so a run killed in that step (SIGKILL, a power cut) costs nothing: the next
// run finds the pair and puts the archive in place, or names it.
#include <algorithm>
#include <string>
#include <vector>

#include "base/streams.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "zip/zip_utils.h"
#include "zip/write/zip_writer.h"

namespace kolvane {

namespace {

constexpr const char* kNoteExtension = ".dest";

// A path as the user knows it: the host's.
std::string Shown(const std::string& path) { return platform::ToHostPath(path).value_or(path); }

std::string NoteOf(const std::string& kept) { return platform::ChangeFileExt(kept, kNoteExtension); }

// The archive name a note holds, "" when it cannot be read.
std::string ReadNote(const std::string& note) {
  try {
    TFileStream in(note, platform::fmOpenRead | platform::fmShareDenyWrite);
    std::string text(static_cast<size_t>(std::max<int64_t>(0, std::min<int64_t>(in.Size(), 4096))), '\0');
    if (in.Read(text.data(), static_cast<int64_t>(text.size())) != static_cast<int64_t>(text.size())) return "";
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
  } catch (const std::exception&) {
    return "";
  }
}

bool SameContents(const std::string& a, const std::string& b) {
  try {
    TFileStream x(a, platform::fmOpenRead | platform::fmShareDenyWrite);
    TFileStream y(b, platform::fmOpenRead | platform::fmShareDenyWrite);
    if (x.Size() != y.Size()) return false;
    std::vector<uint8_t> p(64 * 1024), q(64 * 1024);
    for (;;) {
      const int64_t n = x.Read(p.data(), static_cast<int64_t>(p.size()));
      if (n <= 0) return true;
      if (y.Read(q.data(), n) != n || !std::equal(p.begin(), p.begin() + n, q.begin())) return false;
    }
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

void TZipWriter::NoteStrandedArchive(const std::string& kept, const std::string& zipName) {
  // Written in full and flushed before the old archive goes, so the note is there whenever
  // the archive is stranded.
  const std::string temp = NewTempFile(platform::ExtractFilePath(kept));
  try {
    {
      TFileStream out(temp, platform::fmCreate);
      const std::string text = zipName + "\n";
      out.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
    }
    CommitOutput(temp, NoteOf(kept));
  } catch (...) {
    platform::DeleteFile(temp);
    throw;
  }
}

void TZipWriter::ForgetStrandedArchive(const std::string& kept) {
  platform::DeleteFile(kept);
  platform::DeleteFile(NoteOf(kept));
}

std::string TZipWriter::RecoverStrandedArchive(const std::string& zipName) {
  const std::string folder = platform::IncludeTrailingBackslash(TempFolder());
  std::vector<std::string> notes;
  platform::TSearchRec rec;
  for (int r = platform::FindFirst(folder + platform::kTempFilePrefix + "*" + kNoteExtension, platform::faArchive, rec);
       r == 0; r = platform::FindNext(rec))
    notes.push_back(folder + rec.Name);
  platform::FindClose(rec);

  std::string told;
  for (const std::string& note : notes) {
    if (!platform::NamesOneFile(ReadNote(note), zipName)) continue;
    const std::string kept = platform::ChangeFileExt(note, ".zip");
    if (!platform::FileExists(kept)) {
      platform::DeleteFile(note);  // the archive went into place; only the note was left
      continue;
    }
    if (platform::FileExists(zipName)) {
      // The copy had ended; or another archive took the name since, and both are kept.
      if (SameContents(kept, zipName)) {
        ForgetStrandedArchive(kept);
        continue;
      }
      told += "A new archive of \"" + Shown(zipName) + "\" that an interrupted backup could not put in place is kept as \"" +
              Shown(kept) + "\"; the archive now under that name was left as it is. ";
      continue;
    }
    const std::string beside = NewTempFile(platform::ExtractFilePath(zipName));
    try {
      CopyWholeFile(kept, beside);
      CommitOutput(beside, zipName);
    } catch (const std::exception& e) {
      platform::DeleteFile(beside);
      told += "A new archive of \"" + Shown(zipName) + "\" that an interrupted backup left in \"" + Shown(kept) +
              "\" could not be put in place (" + e.what() + "); it is kept there. ";
      continue;
    }
    ForgetStrandedArchive(kept);
    told += "The archive \"" + Shown(zipName) +
            "\", which an interrupted backup had left in the temporary folder, was put back in its place. ";
  }
  if (!told.empty()) told.pop_back();
  return told;
}

}  // namespace kolvane
