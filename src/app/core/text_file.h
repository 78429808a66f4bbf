// The program's own text files (backup sets, synch sets, history): lines in the system's
// 8-bit character set, each ended by carriage return and line feed.
#pragma once

#include <string>
#include <vector>

namespace kolvane {

// Every line of a text file, without its line end; raises platform::EOSError when the file
// cannot be opened or read. A final line without a line end still counts; a lone LF also
// ends a line, so files written by other means read sensibly.
std::vector<std::string> ReadTextLines(const std::string& path);

// Creates or truncates the file and writes the lines, each ended by CR LF; raises
// platform::EOSError on failure.
void WriteTextLines(const std::string& path, const std::vector<std::string>& lines);

// The text without leading and trailing blanks and control characters (Trim).
std::string TrimBlanks(const std::string& text);

}  // namespace kolvane
