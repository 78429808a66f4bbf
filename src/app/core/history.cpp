/*
 * Keeps a newest-first list in a text file by reading it all, putting the new line in front and
 * rewriting the file. An unreadable file reads as empty, so the next write starts a new list.
 */
#include "app/core/history.h"

#include "app/core/text_file.h"
#include "platform/exception.h"

namespace kolvane {

std::string HistoryFilePath(const std::string& programFolder) { return programFolder + kHistoryFileName; }

std::string HistoryLine(const std::string& setName, const std::string& date, const std::string& time) {
  return "  " + setName + "   -   " + date + "  " + time;
}

std::vector<std::string> ReadHistory(const std::string& path) {
  try {
    return ReadTextLines(path);
  } catch (const platform::EOSError&) {
    return {};  // a history that cannot be read counts as empty
  }
}

void AddHistoryLine(const std::string& path, const std::string& line) {
  std::vector<std::string> lines = ReadHistory(path);
  lines.insert(lines.begin(), line);
  // Cutting at the end drops the oldest lines.
  if (lines.size() > kHistoryMaxLines) lines.resize(kHistoryMaxLines);
  WriteTextLines(path, lines);
}

}  // namespace kolvane
