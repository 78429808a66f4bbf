// A set's own settings beyond its file list: a side file beside the ".bus" file (same name,
// extension ".opt"), so the set file stays what every reader of set files knows. Each line is
// "key=value"; a key may stand on several lines (a list, such as exclude patterns), in order.
// Lines this copy of the program does not know are kept as they are when the file is written
// again, so an older copy never loses what a newer one set. Lines that are empty or start with
// "#" are comments and are kept too.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kolvane {

inline constexpr const char* kSetOptionsExt = ".opt";

// The side file of a set file ("C:\Kolvane\Work.bus" -> "C:\Kolvane\Work.opt").
std::string SetOptionsPath(const std::string& setPath);

class TSetOptions {
 public:
  // The value of the first line with the key; nothing when there is none.
  std::optional<std::string> Get(const std::string& key) const;
  // Every value of the key, in file order.
  std::vector<std::string> GetAll(const std::string& key) const;
  // Sets the key to one value: the first line with it is changed, the others removed; a new
  // key goes at the end.
  void Set(const std::string& key, const std::string& value);
  // Sets the key to these values, in order, where its first line stood (or at the end).
  void SetAll(const std::string& key, const std::vector<std::string>& values);
  void Remove(const std::string& key) { SetAll(key, {}); }
  bool Has(const std::string& key) const { return Get(key).has_value(); }
  bool Empty() const;

  // The lines as they are written.
  const std::vector<std::string>& Lines() const { return lines_; }
  static TSetOptions FromLines(std::vector<std::string> lines);

 private:
  std::vector<std::string> lines_;
};

// The options of a set; empty when the set has no side file. Raises platform::EOSError when
// the side file exists and cannot be read.
TSetOptions ReadSetOptions(const std::string& setPath);
// Writes them (replacing the side file whole; an empty set of options removes it). Raises
// platform::EOSError on failure.
void WriteSetOptions(const std::string& setPath, const TSetOptions& options);

}  // namespace kolvane
