/*
 * Parses help lines into topics and turns a topic's text into a form a window can show. ParseHelp
 * adds text and keywords to the latest topic, so those lines depend on the heading above them.
 * ReflowHelpText and HelpBlocks work separately on a topic's text, both through SplitLines, one
 * giving a single string and the other paragraphs and table rows.
 */
#include "app/core/help_file.h"

#include <cstdlib>

#include "app/core/text_file.h"

namespace kolvane {
namespace {

// A topic's lines, split at line feeds; a text ending in one gives a last empty line.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

}  // namespace

// With a duplicate number the first topic in file order wins. The pointer leads into Topics and
// stays valid only while that vector is unchanged.
const THelpTopic* THelpFile::Find(int number) const {
  for (const THelpTopic& t : Topics)
    if (t.Number == number) return &t;
  return nullptr;
}

std::string ReflowHelpText(const std::string& text) {
  std::string out;
  bool joinable = false;  // the last line written may take the next one
  for (const std::string& line : SplitLines(text)) {
    if (line.empty()) {
      out += out.empty() ? "" : "\n\n";
      joinable = false;
    } else if (line[0] == ' ' || !joinable) {
      // After a table row the output has no line feed yet, so one is added; after an empty line it
      // already ends in one.
      if (!out.empty() && out.back() != '\n') out += '\n';
      out += line;
      joinable = line[0] != ' ';
    } else {
      out += ' ' + line;
    }
  }
  return out;
}

std::vector<THelpBlock> HelpBlocks(const std::string& text) {
  std::vector<THelpBlock> blocks;
  bool open = false;    // the last block takes further lines
  size_t textColumn = 0;  // where the last row's text starts, counted from the line's start
  for (const std::string& line : SplitLines(text)) {
    const size_t indent = line.find_first_not_of(' ');
    if (indent == std::string::npos) {
      open = false;
      continue;
    }
    if (indent == 0) {
      if (open && !blocks.back().Table) {
        blocks.back().Paragraph += ' ' + line;
      } else {
        blocks.push_back(THelpBlock{false, line, {}});
        open = true;
      }
      continue;
    }
    if (!open || !blocks.back().Table) {
      blocks.push_back(THelpBlock{true, std::string(), {}});
      open = true;
      textColumn = 0;
    }
    std::vector<THelpRow>& rows = blocks.back().Rows;
    // A row with its term at column 2 and its text at column 8 sets textColumn to 8, so a next
    // line indented by 8 or more continues that text and one indented by 4 starts a new row.
    if (!rows.empty() && textColumn > 0 && indent >= textColumn) {
      rows.back().Text += ' ' + line.substr(indent);
      continue;
    }
    const size_t gap = line.find("  ", indent);
    const size_t textAt = gap == std::string::npos ? std::string::npos : line.find_first_not_of(' ', gap);
    if (textAt == std::string::npos) {
      rows.push_back(THelpRow{std::string(), line.substr(indent)});
      // Zero switches continuation off, so the next indented line becomes a row of its own.
      textColumn = 0;
    } else {
      rows.push_back(THelpRow{line.substr(indent, gap - indent), line.substr(textAt)});
      textColumn = textAt;
    }
  }
  return blocks;
}

THelpFile ReadHelpFile(const std::string& path) { return ParseHelp(ReadTextLines(path)); }

THelpFile ParseHelp(const std::vector<std::string>& lines) {
  THelpFile help;
  for (const std::string& raw : lines) {
    // Trailing blanks go first, so a line of blanks alone becomes empty and ReflowHelpText sees a
    // paragraph end, not an indented row.
    std::string line = raw;
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.pop_back();
    if (!line.empty() && line[0] == ';') continue;
    if (line.rfind("@index ", 0) == 0) {
      if (!help.Topics.empty()) help.Topics.back().Keywords.push_back(TrimBlanks(line.substr(7)));
      continue;
    }
    if (line.size() > 1 && line[0] == '@' && line[1] >= '0' && line[1] <= '9') {
      THelpTopic topic;
      size_t end = 1;
      while (end < line.size() && line[end] >= '0' && line[end] <= '9') ++end;
      topic.Number = std::atoi(line.substr(1, end - 1).c_str());
      topic.Title = TrimBlanks(line.substr(end));
      help.Topics.push_back(std::move(topic));
      continue;
    }
    if (help.Topics.empty()) continue;  // text before the first topic belongs to none
    THelpTopic& t = help.Topics.back();
    // Empty lines ahead of the text are dropped; later ones stay, since they separate paragraphs.
    if (!t.Text.empty() || !line.empty()) t.Text += line + "\n";
  }
  for (THelpTopic& t : help.Topics)
    while (!t.Text.empty() && t.Text.back() == '\n') t.Text.pop_back();
  return help;
}

}  // namespace kolvane
