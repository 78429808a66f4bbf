// The help file "kolvane.HLP": plain text of our own format. A line "@<number> <title>"
// starts a topic; the lines up to the next such line are its text. Lines starting with ";"
// are comments; a line "@index <keyword>" under a topic adds an index keyword for it. In a
// topic's text, an empty line ends a paragraph, the lines of a paragraph run together, and a
// line that starts with a blank (a table or list row) keeps its own line.
#pragma once

#include <string>
#include <vector>

namespace kolvane {

inline constexpr const char* kHelpFileName = "kolvane.HLP";

struct THelpTopic {
  int Number = 0;
  std::string Title;
  std::string Text;
  std::vector<std::string> Keywords;
};

struct THelpFile {
  std::vector<THelpTopic> Topics;  // in file order; the first is the contents topic
  // The topic of a number, or nullptr.
  const THelpTopic* Find(int number) const;
};

// A topic's text with each paragraph's lines run together, for a window that wraps lines.
std::string ReflowHelpText(const std::string& text);

// A topic's text as blocks a window lays out: paragraphs (lines run together) and tables.
// Indented lines are table rows: a term, two or more blanks, then its text; an indented
// line that starts at or past the text column of the row above carries that row's text on,
// so a window can wrap each text under its own column instead of under the term.
struct THelpRow {
  std::string Term;  // empty: a row of text alone
  std::string Text;
};
struct THelpBlock {
  bool Table = false;
  std::string Paragraph;       // when not a table
  std::vector<THelpRow> Rows;  // when a table
};
std::vector<THelpBlock> HelpBlocks(const std::string& text);

// Reads a help file; raises platform::EOSError when it cannot be read.
THelpFile ReadHelpFile(const std::string& path);
// Parses the lines of a help file.
THelpFile ParseHelp(const std::vector<std::string>& lines);

}  // namespace kolvane
