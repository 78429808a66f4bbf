// What a set's backup leaves out beyond its file list: the set's exclude patterns (the
// "exclude" lines of NAME.opt, in the manner of .gitignore), folders marked as caches
// (CACHEDIR.TAG), and Kolvane's own files: the archive and the version archives of every set
// of the sets folder, whichever set is backed up.
#pragma once

#include <string>
#include <vector>

#include "zip/write/zip_writer.h"

namespace kolvane {

// The key of the exclude patterns in a set's options.
inline constexpr const char* kExcludeOption = "exclude";

// The patterns a new set of a whole home folder starts with: caches, the Trash and the old
// thumbnail folder. They are ordinary patterns: shown, and taken back with `set include`.
std::vector<std::string> DefaultHomeExcludes();
// Whether a set entry stands for the whole home folder (`>C:\home\alice\*.*`).
bool IsHomeEntry(const std::string& entry);

// The set's exclude patterns, in order (none when it has no options file).
std::vector<std::string> SetExcludes(const std::string& setPath);
// Adds patterns to the set's excludes (each once); the patterns added.
std::vector<std::string> ExcludeFromSet(const std::string& setPath, const std::vector<std::string>& patterns);
// Takes patterns back: one that is among the excludes is removed; one that is not is added
// as "!PATTERN", which takes back what a broader pattern excludes. The lines changed.
std::vector<std::string> IncludeInSet(const std::string& setPath, const std::vector<std::string>& patterns);

// Gives the writer the set's selection for a backup: its excludes ('~' is $HOME), the
// cache-folder rule, and every set's archive and version folder of `setsFolder` as files of
// Kolvane's own.
void ApplySetSelection(TZipWriter& zip, const std::string& setPath, const std::string& setsFolder);

}  // namespace kolvane
