// The backup history "backup.mru": one line a backup run, newest first, at most 101 lines.
// Each line is two blanks, the set name, "   -   ", the date, two blanks and the time.
#pragma once

#include <string>
#include <vector>

namespace kolvane {

inline constexpr const char* kHistoryFileName = "backup.mru";
inline constexpr size_t kHistoryMaxLines = 101;

// ProgramFolder + "backup.mru".
std::string HistoryFilePath(const std::string& programFolder);
// One history line from the set name and the run's date and time, already formatted.
std::string HistoryLine(const std::string& setName, const std::string& date, const std::string& time);
// The history's lines; empty when the file is missing or unreadable.
std::vector<std::string> ReadHistory(const std::string& path);
// Puts a line first and rewrites the file with at most 101 lines; raises platform::EOSError
// when the file cannot be written.
void AddHistoryLine(const std::string& path, const std::string& line);

}  // namespace kolvane
