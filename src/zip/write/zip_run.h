// The working state of one TZipWriter::Zip call, shared by the writer, the entry writer
// and the spanning code. It lives only during the call.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "codec/crc32.h"
#include "codec/zip_aes.h"
#include "base/streams.h"
#include "codec/zip_crypt.h"
#include "zip/zip_directory.h"
#include "zip/zip_header.h"
#include "zip/write/compress_ahead.h"
#include "zip/write/split_deflate.h"
#include "zip/write/zip_writer.h"

namespace kolvane {

// Owner read and write: what every archive Kolvane creates starts with.
inline constexpr uint32_t kPrivatePermissions = 0600;

struct TZipWriter::TZipRun {
  // The new directory in physical order (owning) and the by-name index over it, which the
  // duplicate test searches.
  std::unique_ptr<TSortedZip> NewDirectory;
  std::unique_ptr<TSortedZip> ByNameIndex;
  TEndCentral NewEnd;

  // Every piece of the archive is written under a temporary name in its own folder and
  // renamed to its real name only when complete, so the real name always holds a whole
  // archive (the old one, or the new one) and a killed run leaves only a temporary file.
  std::unique_ptr<TBufferedFileStream> Output;
  std::string OutputName;  // the temporary file being written ("" once it is no longer ours)
  std::string FinalName;   // the name it gets when complete
  bool Updating = false;   // the archive existed
  // The update is made in place: new entries and a new directory appended past OldLength,
  // the old bytes below it untouched. Outgoing: the old entries the new state leaves out.
  bool InPlace = false;
  bool KeeperBegun = false;
  int64_t OldLength = 0;
  std::vector<const TZipHeaderInfo*> Outgoing;
  bool RecordsChanged = false;  // a kept entry got a new change record
  // When the existing archive was last written (ns; the lowest value when unknown), which
  // tells the update rule which records were made just after a change.
  int64_t ArchiveWrittenNs = std::numeric_limits<int64_t>::min();
  // An archive may hold private files: a new one, each disk and block included, is readable
  // by its owner only; a rebuilt one keeps the permissions the user gave the old one.
  uint32_t Permissions = kPrivatePermissions;
  // The drive holds too little for the old archive and the new one side by side: the new
  // one is built in the temporary folder and moved over only when it is known to fit.
  bool StagedElsewhere = false;
  std::string ZipName;     // the archive's name when Zip started
  // Whether stored names that differ only in case are two entries: yes unless every file
  // of the run lives where names ignore case (a FAT medium).
  bool CaseSensitiveNames = true;
  std::unordered_map<std::string, bool> FolderIgnoresCase;  // folder -> NamesIgnoreCase
  std::unordered_set<std::string> OwnFiles;  // OwnFiles as the host spells their folders

  int64_t TotalBytes = 0;
  int64_t BytesDone = 0;
  // The files listed that are large enough to be worth compressing ahead on a worker
  // (kAheadMinSize): a small file costs the hand-over more than its compression.
  std::unordered_set<std::string> WorthAhead;
  std::vector<std::string> DisposeList;
  // Folders whose entry only carries their mode and time (StoreFolders), not counted.
  std::unordered_set<std::string> QuietFolders;
  int32_t Count = 0;
  std::unordered_set<const TZipHeaderInfo*> WrittenHere;  // the entries this run made (not copied)

  // Disks and blocks. The mode is fixed when Zip starts.
  TMultiMode Mode = mmNone;
  int Disk = 0;              // 0-based number of the disk or block being written
  int64_t Capacity = 0;      // size of the current disk or block
  std::vector<std::string> BlockFiles;  // the temporary file of every block made
  std::vector<std::string> BlockNames;  // and the name each gets

  // The entry in progress.
  std::unique_ptr<TStream> Input;  // the file, or a link's target or a folder's nothing
  int64_t FileBytes = 0;  // bytes of this file read so far
  bool InputEnded = false;  // a read of this file met its end
  int64_t FileSize = 0;
  uint32_t Crc = kCrcInit;
  bool Encrypting = false;
  bool LeftOutUnread = false;  // the last file left out could not be read (not vetoed)
  // The file did not shrink after all: it is taken back and added again, stored.
  bool RetryStored = false;
  bool ForceStore = false;
  bool LeftOutChanged = false; // the last attempt found the file changed while it was read
  std::string InputName;       // the file being read
  // Every file whose entry this run stored or kept: a file named twice (listed, and matched
  // by a pattern too) is in the archive, and its second naming is no omission.
  std::unordered_set<std::string> FilesInArchive;
  int ReadError = 0;           // the system's error of a failed read of it, 0 while none
  TTraditionalCipher Cipher;   // the traditional cipher's keys (encrypting side)
  bool Aes = false;       // the entry is encrypted with WinZip AES, not the traditional cipher
  TAesCipher AesCipher;
  std::unique_ptr<TBufferedFileStream> EntryTemp;  // the entry's data while spanning
  std::string EntryTempName;
  std::vector<uint8_t> CopyBuffer;
  // Workers deflating the files to come; none when one thread does everything.
  std::unique_ptr<TCompressAhead> Ahead;
  // Workers deflating the pieces of a large file (SplitBigFiles), made for the first one.
  std::unique_ptr<TSplitDeflater> Split;

  // Where entry data goes: the entry's temporary file while spanning, else the archive.
  TStream& DataSink() { return EntryTemp ? static_cast<TStream&>(*EntryTemp) : *Output; }
};

}  // namespace kolvane
