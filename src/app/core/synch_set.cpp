/*
 * Keeps a set's list of secondary locations in a file beside the set file. KeepSynchSetInStep
 * drives the rest: it makes the file if missing, reads it, and compares the number of locations
 * with the number of entries. The other functions build a location from a folder and a name, or
 * take it apart again.
 */
#include "app/core/synch_set.h"

#include "app/core/text_file.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace kolvane {

std::string SynchSetPath(const std::string& setFilePath) {
  return platform::ChangeFileExt(setFilePath, kSynchSetExtension);
}

std::vector<std::string> ReadSynchSetLocations(const std::string& path) {
  const std::vector<std::string> lines = ReadTextLines(path);
  std::vector<std::string> locations;
  // Starts at 1 to pass over the first line; a file with no further lines gives an empty list.
  for (size_t i = 1; i < lines.size(); ++i) {
    std::string location = TrimBlanks(lines[i]);
    if (!location.empty()) locations.push_back(std::move(location));
  }
  return locations;
}

void WriteSynchSet(const std::string& path, const std::vector<std::string>& locations) {
  std::vector<std::string> lines;
  lines.reserve(locations.size() + 1);
  lines.emplace_back(kSynchSetFirstLine);
  lines.insert(lines.end(), locations.begin(), locations.end());
  WriteTextLines(path, lines);
}

void EnsureSynchSet(const std::string& setFilePath) {
  const std::string synch = SynchSetPath(setFilePath);
  if (!platform::FileExists(synch)) platform::CopyFileTo(setFilePath, synch, true);
}

// In a fresh copy each entry line serves as its own location, so the entry "C:\Docs\*.doc" points
// back to C:\Docs.
void RenewSynchSet(const std::string& setFilePath) {
  const std::string synch = SynchSetPath(setFilePath);
  platform::DeleteFile(synch);
  platform::CopyFileTo(setFilePath, synch, false);
}

std::vector<std::string> KeepSynchSetInStep(const std::string& setFilePath, size_t entryCount, bool restoring,
                                            const std::function<void()>& onRewrite) {
  EnsureSynchSet(setFilePath);
  const std::string synch = SynchSetPath(setFilePath);
  std::vector<std::string> locations = ReadSynchSetLocations(synch);
  // Only the counts are compared: five locations for five entries are kept even if the entries
  // themselves have changed.
  if (restoring || locations.size() == entryCount) return locations;
  if (onRewrite) onRewrite();
  RenewSynchSet(setFilePath);
  return ReadSynchSetLocations(synch);
}

std::string EntryNamePart(const std::string& entry) {
  const size_t sep = entry.find_last_of("\\:");
  return sep == std::string::npos ? entry : entry.substr(sep + 1);
}

std::string SecondaryLocation(const std::string& folder, const std::string& name) {
  return platform::IncludeTrailingBackslash(folder) + name;
}

std::string SecondaryFolder(const std::string& location) {
  const size_t sep = location.find_last_of("\\:");
  if (sep == std::string::npos) return std::string();
  // The colon stays, so "F:report.doc" gives "F:"; a plain "F" would be a folder name.
  if (location[sep] == ':') return location.substr(0, sep + 1);
  // A drive root keeps its "\": "F:\" is a folder, "F:" the drive's current folder.
  if (sep == 2 && location[1] == ':') return location.substr(0, sep + 1);
  return location.substr(0, sep);
}

}  // namespace kolvane
