// Synch sets: a backup set's secondary locations, kept beside the set file with the
// extension ".syn".
//
// Line 1 is not read (it holds "A:\" after "Save", or the set's destination in a file made
// as a copy of the set file); line k+1 is the secondary location of the set's k-th entry: a
// folder, "\" and the entry's file-name part. A synch set belongs to its set only while it
// holds as many locations as the set has entries.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace kolvane {

inline constexpr const char* kSynchSetExtension = ".syn";
// Line 1 as "Save" writes it, whatever the set's destination.
inline constexpr const char* kSynchSetFirstLine = "A:\\";

// The set file's path with its extension replaced by ".syn".
std::string SynchSetPath(const std::string& setFilePath);
// The secondary locations of a synch set file: every line after the first, trimmed. A line
// that is empty once trimmed is skipped, as the set file's reader skips it, so a set with a
// blank line stays in step with its copy. Raises platform::EOSError when unreadable.
std::vector<std::string> ReadSynchSetLocations(const std::string& path);
// Creates or truncates the file: "A:\", then the locations; raises platform::EOSError.
void WriteSynchSet(const std::string& path, const std::vector<std::string>& locations);
// Makes the synch set of a set file as a copy of it unless one exists; a failed copy is
// ignored (the read that follows reports the missing file).
void EnsureSynchSet(const std::string& setFilePath);
// Replaces the synch set by a fresh copy of the set file; failures are ignored.
void RenewSynchSet(const std::string& setFilePath);

// Told when a set's synch set no longer fits it and is made again.
inline constexpr const char* kSynchSetRewritten = "Backup set changed, rewriting synchronized files list.";

// The end of every listing of a set: its synch set kept in step with it. Made as a copy of
// the set file when missing, and read; unless `restoring` (the Restore page only reads it),
// one holding another number of locations than the set's `entryCount` entries is told to
// `onRewrite` (before anything changes), replaced by a fresh copy of the set file and read
// again. Returns the locations read last; raises platform::EOSError when unreadable.
std::vector<std::string> KeepSynchSetInStep(const std::string& setFilePath, size_t entryCount, bool restoring,
                                            const std::function<void()>& onRewrite);

// The file-name part of an entry: the text after its last "\" or ":" (a name or a pattern).
std::string EntryNamePart(const std::string& entry);
// A secondary location: folder, "\" unless it ends in one, and the name.
std::string SecondaryLocation(const std::string& folder, const std::string& name);
// The folder a secondary location writes into: the text before its last "\" or ":", keeping
// the "\" of a drive root ("F:\report.doc" gives "F:\", "E:\Laptop\*.doc" "E:\Laptop").
std::string SecondaryFolder(const std::string& location);

}  // namespace kolvane
