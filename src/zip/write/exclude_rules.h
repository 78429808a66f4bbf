// Exclude patterns as .gitignore writes them, for the walks of the writer:
//
//   *.o            a name at any depth ('*' and '?' stay within one name, [abc] a set)
//   node_modules/  a trailing '/': folders only
//   **/build       '**' stands for any number of folders
//   /tmp, doc/*.md a '/' at the start or inside: relative to the folder of the set's entry
//   ~/.cache/      '~' is the home folder: that one place
//   !keep.o        takes back what an earlier pattern excluded (the last match decides)
//
// An excluded folder is never entered, so nothing below it is read (and, as with git, a
// '!' pattern cannot bring back a file below an excluded folder). Paths are Windows paths of
// the path space; names compare exactly, as Linux names do.
#pragma once

#include <string>
#include <vector>

namespace kolvane {

class TExcludeRules {
 public:
  // Adds a pattern; `home` is the Windows path of the home folder, for a leading '~'.
  // Blank patterns and '#' comments are ignored.
  void Add(const std::string& pattern, const std::string& home);
  void AddAll(const std::vector<std::string>& patterns, const std::string& home);
  bool Empty() const { return rules_.empty(); }

  // The pattern (as given) that excludes `path`, a Windows path (a folder ending in '\'), with
  // `base` the folder anchored patterns start from (both as the walk spells them; `base` ends
  // in '\'; anchored patterns do not reach a path outside it); empty when none does or a '!'
  // pattern took it back.
  std::string Match(const std::string& base, const std::string& path, bool isFolder) const;

 private:
  struct TRule {
    std::string Text;                // as given
    std::vector<std::string> Parts;  // the names of the pattern, '**' among them
    bool Absolute = false;           // '~': matched against the whole path
    bool Anchored = false;           // a '/' at the start or inside: from `base`
    bool FolderOnly = false;         // a trailing '/'
    bool Negated = false;            // a leading '!'
  };
  std::vector<TRule> rules_;
};

// One name against one part of a pattern: '*' any run, '?' one character, [set] with ranges
// and a leading '!' or '^' for "not", '\' quotes the next character.
bool NameMatchesGlob(const std::string& glob, const std::string& name);

}  // namespace kolvane
