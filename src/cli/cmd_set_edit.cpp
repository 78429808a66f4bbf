// kolvane-cli set: making and changing backup sets without the editor. The set file is the
// editor's own (destination, then the entries, merged and sorted by the editor's rule), so
// a set made here opens in the editor and a set saved there changes here. Items are host
// paths: a file becomes a file entry, a pattern ("~/Docs/*.doc") a wildcard entry, and a
// folder a wildcard entry for everything below it, sub-folders included; unlike the
// editor's "Select All" that entry is a pattern, so files made later are backed up too.
#include "cli/cmd_set_edit.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "app/core/backup_set.h"
#include "app/core/set_options.h"
#include "app/core/versions.h"
#include "app/core/locale_text.h"
#include "app/core/retention.h"
#include "app/core/set_editor.h"
#include "app/core/set_options.h"
#include "app/core/set_encryption.h"
#include "app/core/set_selection.h"
#include "cli/cli_support.h"
#include "cli/cmd_sets.h"
#include "cli/output.h"
#include "platform/exception.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "zip/zip_directory.h"
#include "zip/zip_utils.h"

namespace kolvane::cli {

namespace {

namespace fs = std::filesystem;

constexpr const char* kSetUsage =
    "usage: kolvane-cli set new NAME --to FOLDER [FILE|FOLDER|PATTERN...]\n"
    "       kolvane-cli set add NAME [--to FOLDER] FILE|FOLDER|PATTERN...\n"
    "       kolvane-cli set remove NAME ENTRY...\n"
    "       kolvane-cli set show NAME [--json]\n"
    "       kolvane-cli set exclude NAME PATTERN...\n"
    "       kolvane-cli set include NAME PATTERN...\n"
    "       kolvane-cli set keep NAME [--last N] [--within DAYS] [--daily N] [--weekly N] [--monthly N]\n"
    "                                 [--yearly N] | --all | --default\n"
    "       kolvane-cli set delete NAME\n"
    "       kolvane-cli set versions NAME on|off\n";

// CmdSet passes an empty `sub` when it has no known subcommand to name; the prefix is then plain
// "set". The usage text lists every form, whichever one was mistyped.
int Usage(const std::string& sub, const std::string& message) {
  return UsageError(sub.empty() ? std::string("set") : "set " + sub, message, kSetUsage);
}

// Prints and returns the status of a failed command. EntriesFor, SaveSet and SetRemove use it for
// the message alone and signal the failure in their own way.
int Fail(const std::string& sub, const std::string& message) {
  std::fprintf(stderr, "kolvane-cli set %s: %s\n", sub.c_str(), HostMessage(message).c_str());
  return kExitError;
}

// A leading "~" is the home folder, as the shell would have made it: README's examples
// quote their patterns ('~/Documents/*.docx'), which keeps the shell from doing it.
std::string ExpandHome(const std::string& item) {
  // Only "~" and "~/..." are expanded; "~name" comes back as typed, and so does everything when
  // HOME is unset or not absolute. With HOME=/home/u, "~/Docs" becomes "/home/u/Docs": substr(1)
  // keeps the slash.
  const char* home = std::getenv("HOME");
  if (!home || *home != '/' || item.empty() || item[0] != '~' || (item.size() > 1 && item[1] != '/')) return item;
  return std::string(home) + item.substr(1);
}

// The destination line as the editor writes it: no trailing "\" except on a drive root.
std::optional<std::string> Destination(const std::string& text, std::string& error) {
  // "A:" or "A:\" stands for a drive as the window names it.
  const std::optional<std::string> win = PathArgument(ExpandHome(text));
  if (!win || win->empty()) {
    error = text + " is not on a mapped drive";
    return std::nullopt;
  }
  std::string dest = platform::ExcludeTrailingBackslash(*win);
  // "A:" without a backslash means the current folder of the drive, not its root, so the root gets
  // its backslash back: "A:\" is cut to "A:" and restored, while "D:\Old\" stays "D:\Old".
  if (dest.size() == 2 && dest[1] == ':') dest += '\\';
  if (!platform::DirectoryExists(dest)) {
    error = "the destination folder " + text + " does not exist (make it first, e.g. mkdir -p " + text + ")";
    return std::nullopt;
  }
  return dest;
}

// The set entry for a host path from the command line; "" and `error` when there is none.
std::string EntryFor(const std::string& item, std::string& error) {
  // Works on the absolute path, so the same item gives the same entry from whichever folder it is
  // typed. The path is normalised as text, which lets a name part such as "*.doc" pass through
  // unchanged.
  const std::string host = AbsoluteHostPath(ExpandHome(item));
  const fs::path p(host);
  const std::string namePart = p.filename().string();
  if (HasWildcard(namePart)) {
    // A wildcard entry is judged by its name part beginning with "*"; any other pattern
    // would be read back as the name of one file.
    if (namePart[0] != '*') {
      error = item + ": a pattern's name part must begin with * (as *.doc or *)";
      return "";
    }
    // The folder has to exist, but the pattern may match nothing yet, since it is judged anew
    // against files made later.
    std::error_code ec;
    if (!fs::is_directory(p.parent_path(), ec)) {
      error = item + ": no such folder " + p.parent_path().string();
      return "";
    }
    auto folder = HostToWindows(p.parent_path().string());
    if (!folder) {
      error = item + " is not on a mapped drive";
      return "";
    }
    // The name part is joined on after the conversion, just as it was typed.
    // IncludeTrailingBackslash adds a separator only where there is none, so a drive root does not
    // end up with two.
    return platform::IncludeTrailingBackslash(*folder) + namePart;
  }
  std::error_code ec;
  // status follows links: a link to a folder becomes a folder entry, and a link whose target is
  // gone is reported as missing.
  const fs::file_status st = fs::status(p, ec);
  if (ec || !fs::exists(st)) {
    error = item + ": no such file or folder";
    return "";
  }
  auto win = HostToWindows(host);
  if (!win) {
    error = item + " is not on a mapped drive";
    return "";
  }
  if (fs::is_directory(st)) return FolderEntry(*win);
  return *win;
}

// The entries for the items; false (each bad item on stderr) when any has none, so a typing
// error changes nothing.
bool EntriesFor(const std::string& sub, const std::vector<std::string>& items, std::vector<std::string>& entries) {
  // Goes on after a bad item, so that one run shows every mistake. On false, `entries` may still
  // hold the good items, and the caller must not save them.
  bool ok = true;
  for (const std::string& item : items) {
    std::string error;
    std::string entry = EntryFor(item, error);
    if (entry.empty()) {
      Fail(sub, error);
      ok = false;
    } else {
      entries.push_back(entry);
    }
  }
  return ok;
}

// Writes the set file beside itself and renames it over the old one in one step, so a
// failed write (a full disk) or a killed run keeps the old set whole.
bool SaveSet(const std::string& sub, const std::string& path, const std::string& destination,
             const std::vector<std::string>& entries) {
  // The temporary file has to be in the set's own folder, because a rename can replace a file in
  // one step only within one file system. Every failure after this point deletes it again.
  const std::string temp = platform::CreateTempFile(platform::ExtractFilePath(path), platform::kTempFilePrefix);
  if (temp.empty()) {
    Fail(sub, "cannot write in " + platform::ExtractFilePath(path));
    return false;
  }
  try {
    WriteBackupSet(temp, destination, entries);
  } catch (const std::exception& e) {
    platform::DeleteFile(temp);
    Fail(sub, e.what());
    return false;
  }
  if (!platform::ReplaceFile(temp, path, true)) {
    // The error text is fetched before the temporary file is deleted, since that call may
    // overwrite the last error.
    const std::string why = platform::SysErrorMessage(platform::LastError());
    platform::DeleteFile(temp);
    Fail(sub, "cannot write " + path + ": " + why);
    return false;
  }
  return true;
}

std::string ShownEntry(const std::string& entry) { return ShownSetEntry(entry); }

void PrintSummary(const std::string& name, const std::string& path, const std::string& destination,
                  const std::vector<std::string>& entries) {
  // Totals are counted from the entries just saved, so what is shown is the state after the
  // change.
  const TEntryTotals totals = CountEntries(entries);
  // The text is passed as an argument to "%s" and not as the format, because a set name or a path
  // may contain "%".
  Info("%s", ("Backup set \"" + Printable(name) + "\" (" + HostShown(path) + ")").c_str());
  Info("  Backup To: %s", HostShown(destination).c_str());
  Info("  %s", BackupTotalsLine(totals.Files, FormatThousands(totals.Bytes)).c_str());
}

// NAME, an optional --to FOLDER and the items after them; "" when all is well.
std::string ParseNameToItems(const std::vector<std::string>& args, std::string& name, std::optional<std::string>& to,
                             std::vector<std::string>& items) {
  // The first bare word is the name and later ones are items; a lone "-" counts as a bare word.
  // After "--" nothing is an option, so "--to" itself can be an item. The word after --to is taken
  // whatever it looks like, and a repeated --to replaces the earlier one.
  bool options = true;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (options && a == "--") {
      options = false;
    } else if (options && a == "--to") {
      if (i + 1 >= args.size()) return "--to needs a folder";
      to = args[++i];
    } else if (options && a.size() > 1 && a[0] == '-') {
      return "unknown option " + a;
    } else if (name.empty()) {
      name = a;
    } else {
      items.push_back(a);
    }
  }
  return name.empty() ? "no set name given" : "";
}

// The name, the destination and every item are checked before the sets folder is created or a file
// written, so a refused command leaves nothing behind. Without items the set is saved with no
// entries.
int SetNew(const std::vector<std::string>& args) {
  std::string name;
  std::optional<std::string> to;
  std::vector<std::string> items;
  if (std::string err = ParseNameToItems(args, name, to, items); !err.empty()) return Usage("new", err);
  if (!to) return Usage("new", "--to FOLDER is needed: where the set's archive is written");
  if (!IsSetName(name))
    return Fail("new", "\"" + name + "\" cannot name a set (no folder, drive, \"..\", wildcard or control character)");
  std::string error;
  const auto destination = Destination(*to, error);
  if (!destination) return Fail("new", error);
  std::vector<std::string> entries;
  if (!EntriesFor("new", items, entries)) return kExitError;

  const std::string folder = SetsFolder();
  if (!platform::DirectoryExists(folder) && !platform::ForceDirectories(folder))
    return Fail("new", "cannot create the sets folder " + folder);
  // Any set whose name differs only in letter case would be the same file on a FAT disk and
  // the same set in the window's eyes.
  for (const std::string& file : ListBackupSetFiles(folder))
    if (CompareText(SetNameOf(file), name) == 0)
      return Fail("new", "a backup set \"" + SetNameOf(file) + "\" already exists (kolvane-cli set add changes it)");
  const std::string path = folder + name + ".bus";
  if (platform::FileExists(path)) return Fail("new", "a backup set \"" + name + "\" already exists");
  // Merging into an empty list still matters: it brings the typed entries into the editor's order
  // and folds repeated ones, so the file looks as if the editor had saved it.
  if (!SaveSet("new", path, *destination, MergeEntries({}, entries))) return kExitError;
  PrintSummary(name, path, *destination, MergeEntries({}, entries));
  // A set of the whole home folder leaves out what every home holds and nobody restores.
  if (std::any_of(entries.begin(), entries.end(), IsHomeEntry)) {
    try {
      // The excludes are stored for a set file at `path`, so this has to follow SaveSet. When it
      // throws, the command returns an error although the new set is already in place.
      ExcludeFromSet(path, DefaultHomeExcludes());
    } catch (const std::exception& e) {
      return Fail("new", e.what());
    }
    std::string shown;
    for (const std::string& p : DefaultHomeExcludes()) shown += (shown.empty() ? "" : ", ") + p;
    Info("  Exclude: %s (kolvane-cli set include %s PATTERN takes one back)", shown.c_str(), name.c_str());
  }
  return kExitOK;
}

// set exclude NAME PATTERN... and set include NAME PATTERN...: the set's exclude patterns.
int SetExcludes(const std::string& sub, const std::vector<std::string>& args) {
  // There is no option parsing here: the first argument is the name and everything after it a
  // pattern, even one that begins with "-".
  if (args.empty()) return Usage(sub, "no set name given");
  if (args.size() < 2) return Usage(sub, "no pattern given");
  std::vector<std::string> patterns;
  for (size_t i = 1; i < args.size(); ++i) {
    std::string p = args[i];
    while (!p.empty() && (p.back() == ' ' || p.back() == '\t')) p.pop_back();
    // Only trailing blanks are cut, so "*.tmp " is stored as "*.tmp" and a leading blank stays
    // part of the pattern. What is blank throughout, a bare "!" or anything starting with "#" is
    // refused, and one such pattern stops the command before the set is looked up.
    if (p.empty() || p == "!" || p[0] == '#') return Fail(sub, "\"" + args[i] + "\" is not a pattern");
    patterns.push_back(p);
  }
  TFoundSet set;
  if (!FindSetFile(("set " + sub).c_str(), args[0], set)) return kExitError;
  std::vector<std::string> changed;
  try {
    changed = sub == "exclude" ? ExcludeFromSet(set.Path, patterns) : IncludeInSet(set.Path, patterns);
  } catch (const std::exception& e) {
    return Fail(sub, e.what());
  }
  // The qualifier is needed because the function of the same name in this file hides the
  // library's. The list is read back from the set, so it shows all its patterns and not just those
  // given now.
  const std::vector<std::string> now = kolvane::SetExcludes(set.Path);
  Info("Backup set \"%s\" excludes %s", Printable(set.Name).c_str(), now.empty() ? "nothing" : "");
  for (const std::string& p : now) Info("  %s", Printable(p).c_str());
  return kExitOK;
}

// The set named in args[0]; the rest of the arguments in `rest`.
bool OpenSet(const std::string& sub, const std::vector<std::string>& args, TFoundSet& set) {
  return FindSetFile(("set " + sub).c_str(), args[0], set);
}

int SetAdd(const std::vector<std::string>& args) {
  std::string name;
  std::optional<std::string> to;
  std::vector<std::string> items;
  if (std::string err = ParseNameToItems(args, name, to, items); !err.empty()) return Usage("add", err);
  // With --to alone the command is valid: it changes the destination and keeps the entries.
  if (items.empty() && !to) return Usage("add", "nothing to add");
  // Host paths are resolved against the current folder before anything else.
  std::vector<std::string> entries;
  if (!EntriesFor("add", items, entries)) return kExitError;
  std::optional<std::string> destination;
  if (to) {
    std::string error;
    destination = Destination(*to, error);
    if (!destination) return Fail("add", error);
  }
  TFoundSet set;
  if (!OpenSet("add", {name}, set)) return kExitError;
  TLoadedSet loaded;
  std::string oldDestination;
  try {
    // Saving rewrites the whole set file from a destination and an entry list, so both are read
    // here, and a failure of either read stops the command before the old file is replaced.
    loaded = ReadSetForEditing(set.Path);
    oldDestination = ReadBackupSet(set.Path).Destination;
  } catch (const std::exception& e) {
    return Fail("add", e.what());
  }
  const std::vector<std::string> merged = MergeEntries(loaded.Entries, entries);
  const std::string dest = destination ? *destination : oldDestination;
  if (!SaveSet("add", set.Path, dest, merged)) return kExitError;
  // Items the set already had are not counted: 3 entries plus 2 items, one of them a repeat, merge
  // to 4 and report 1 added. The subtraction is unsigned and relies on the merge not returning
  // fewer entries than were loaded.
  const size_t added = merged.size() - loaded.Entries.size();
  Info("%zu entr%s added.", added, added == 1 ? "y" : "ies");
  PrintSummary(set.Name, set.Path, dest, merged);
  return kExitOK;
}

// Collects the accepted spellings of each item, marks the entries they match, and saves the rest.
// The spellings are made before the set is opened, and forms[k] belongs to items[k].
int SetRemove(const std::vector<std::string>& args) {
  std::string name;
  std::vector<std::string> items;
  bool options = true;
  for (const std::string& a : args) {
    if (options && a == "--")
      options = false;
    else if (options && a.size() > 1 && a[0] == '-')
      return Usage("remove", "unknown option " + a);
    else if (name.empty())
      name = a;
    else
      items.push_back(a);
  }
  if (name.empty()) return Usage("remove", "no set name given");
  if (items.empty()) return Usage("remove", "no entry given");
  // Each item names an entry as `set show` prints it, as it was added (a host path), or as
  // the set file holds it.
  std::vector<std::vector<std::string>> forms;
  for (const std::string& item : items) {
    std::vector<std::string> f = {item};
    std::string error;
    // The error is ignored because a file that is gone from the disk has no entry to build, yet
    // must still be removable by its shown or stored form.
    std::string entry = EntryFor(item, error);
    if (!entry.empty()) f.push_back(entry);
    std::string shown = item;
    // The suffix with the leading blank must come first: "/home/u/Docs/ (and sub-folders)" is then
    // cut to "/home/u/Docs/", whereas the shorter suffix would leave a blank at the end that
    // matches nothing.
    for (const char* suffix : {" (and sub-folders)", "(and sub-folders)"})
      if (shown.size() > std::strlen(suffix) && shown.compare(shown.size() - std::strlen(suffix), std::string::npos, suffix) == 0)
        shown.resize(shown.size() - std::strlen(suffix));
    f.push_back(shown);
    forms.push_back(f);
  }
  TFoundSet set;
  if (!OpenSet("remove", {name}, set)) return kExitError;
  TLoadedSet loaded;
  std::string destination;
  try {
    loaded = ReadSetForEditing(set.Path);
    destination = ReadBackupSet(set.Path).Destination;
  } catch (const std::exception& e) {
    return Fail("remove", e.what());
  }
  // Runs parallel to loaded.Entries. Entries are marked and not erased while matching, so indexes
  // stay valid and two items that name the same entry both count as found.
  std::vector<bool> removed(loaded.Entries.size(), false);
  bool allFound = true;
  for (size_t k = 0; k < items.size(); ++k) {
    bool found = false;
    for (size_t i = 0; i < loaded.Entries.size(); ++i) {
      const std::string& e = loaded.Entries[i];
      const std::string shown = ShownEntry(e);
      std::string shownBare = shown;
      if (const size_t cut = shownBare.rfind(" (and sub-folders)"); cut != std::string::npos) shownBare.resize(cut);
      // A form may be the stored entry (in any letter case), the shown text, or the shown text
      // without its suffix. The last test accepts a folder without its slash, "/home/u/Docs" for
      // "/home/u/Docs/"; its size check keeps "/" from matching an empty form. There is no break,
      // so one item can mark several entries.
      for (const std::string& form : forms[k]) {
        if (form == e || form == shown || form == shownBare || CompareEntriesIgnoringCase(form, e) == 0 ||
            (shownBare.size() > 1 && shownBare.back() == '/' && form == shownBare.substr(0, shownBare.size() - 1)))
          found = removed[i] = true;
      }
    }
    if (!found) {
      Fail("remove", "\"" + items[k] + "\" is not an entry of the set \"" + set.Name + "\" (kolvane-cli set show " +
                         set.Name + " lists them)");
      allFound = false;
    }
  }
  // All or nothing: each unknown item has been reported, and a single one leaves the set file as
  // it was.
  if (!allFound) return kExitError;
  std::vector<std::string> kept;
  for (size_t i = 0; i < loaded.Entries.size(); ++i)
    if (!removed[i]) kept.push_back(loaded.Entries[i]);
  if (!SaveSet("remove", set.Path, destination, kept)) return kExitError;
  const size_t gone = loaded.Entries.size() - kept.size();
  Info("%zu entr%s removed.", gone, gone == 1 ? "y" : "ies");
  PrintSummary(set.Name, set.Path, destination, kept);
  return kExitOK;
}

// The retention policy of a set as `set show` and `set keep` print it.
std::string RetentionShown(const std::string& setPath) {
  // Options that cannot be read become part of the text and not a failure, so `set show` can still
  // print the rest of the set.
  try {
    const TSetOptions options = ReadSetOptions(setPath);
    const std::string text = DescribeRetentionPolicy(RetentionPolicyOf(options));
    return HasOwnRetentionPolicy(options) ? text : text + " (the default)";
  } catch (const std::exception& e) {
    return HostMessage(e.what()) + "; no version is dropped until the policy is set again (kolvane-cli set keep)";
  }
}

// The same policy for programs. Unreadable options give an object with "error" as its one key, so
// a reader has to look for that key before it takes any of the counts.
std::string RetentionJson(const std::string& setPath) {
  try {
    const TSetOptions options = ReadSetOptions(setPath);
    const TRetentionPolicy p = RetentionPolicyOf(options);
    return std::string("{\"default\": ") + (HasOwnRetentionPolicy(options) ? "false" : "true") +
           ", \"all\": " + (p.KeepAll ? "true" : "false") + ", \"last\": " + std::to_string(p.Last) +
           ", \"within_days\": " + std::to_string(p.WithinDays) + ", \"daily\": " + std::to_string(p.Daily) +
           ", \"weekly\": " + std::to_string(p.Weekly) + ", \"monthly\": " + std::to_string(p.Monthly) +
           ", \"yearly\": " + std::to_string(p.Yearly) + ", \"text\": " + JsonString(DescribeRetentionPolicy(p)) + "}";
  } catch (const std::exception& e) {
    return "{\"error\": " + JsonString(HostMessage(e.what())) + "}";
  }
}

// set keep NAME [rules] | --all | --default: the rules given make the whole policy (a rule
// left out keeps nothing); without any, the policy is shown.
int SetKeep(const std::vector<std::string>& args) {
  // Ties each option to the policy field it fills, through a pointer to member, so one loop parses
  // them all. A new rule needs a row here as well as its place in RetentionJson and the usage
  // text.
  static const struct {
    const char* Option;
    int TRetentionPolicy::*Field;
  } rules[] = {
      {"--last", &TRetentionPolicy::Last},       {"--within", &TRetentionPolicy::WithinDays},
      {"--daily", &TRetentionPolicy::Daily},     {"--weekly", &TRetentionPolicy::Weekly},
      {"--monthly", &TRetentionPolicy::Monthly}, {"--yearly", &TRetentionPolicy::Yearly},
  };
  std::string name;
  TRetentionPolicy policy;
  bool anyRule = false, all = false, byDefault = false, options = true;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (options && a == "--") {
      options = false;
      continue;
    }
    if (options && a == "--all") {
      all = true;
      continue;
    }
    if (options && a == "--default") {
      byDefault = true;
      continue;
    }
    // Needed because a `continue` in the inner loop would not reach the outer one; without the
    // flag a matched rule would go on to be refused as an unknown option.
    bool rule = false;
    for (const auto& r : rules) {
      if (!options || a != r.Option) continue;
      if (i + 1 >= args.size()) return Usage("keep", a + " needs a number");
      // Steps over the number so that it is not read as the set name. For "home --last 7", i moves
      // from 1 to 2, Last becomes 7, and the outer loop ends at 3. `a` still refers to the option,
      // so the messages below name it.
      const std::string& value = args[++i];
      const std::optional<int> n = ParseKeepCount(value);
      if (!n)
        return Usage("keep", a + " " + value + ": a whole number from 0 to " + std::to_string(kMaxKeepCount) +
                                 " was expected");
      policy.*r.Field = *n;
      anyRule = rule = true;
    }
    if (rule) continue;
    if (options && a.size() > 1 && a[0] == '-') return Usage("keep", "unknown option " + a);
    if (!name.empty()) return Usage("keep", "unexpected argument " + a);
    name = a;
  }
  if (name.empty()) return Usage("keep", "no set name given");
  // Counts the kinds of choice, not the options: --last 3 with --daily 7 is one kind and passes,
  // --all with --last 3 makes two and is refused.
  if ((all ? 1 : 0) + (byDefault ? 1 : 0) + (anyRule ? 1 : 0) > 1)
    return Usage("keep", "--all, --default and the --last ... --yearly rules exclude each other");
  if (anyRule && KeepsOnlyNewest(policy))
    return Usage("keep", "every rule is 0, which would keep only the newest version (--last 1 says that, if it is meant)");
  const bool change = all || byDefault || anyRule;
  TFoundSet set;
  if (!FindSetFile("set keep", name, set, !change)) return kExitError;
  if (change) {
    try {
      // The options are read, changed and written back whole, so the set's other settings, such as
      // whether it keeps versions, survive. If they cannot be read, nothing is written.
      TSetOptions stored = ReadSetOptions(set.Path);
      if (all) policy.KeepAll = true;
      // An empty optional stands for the default policy. Otherwise `policy` replaces the stored
      // one entirely; rules from an earlier `set keep` are not merged in.
      StoreRetentionPolicy(stored, byDefault ? std::nullopt : std::optional<TRetentionPolicy>(policy));
      WriteSetOptions(set.Path, stored);
    } catch (const std::exception& e) {
      return Fail("keep", e.what());
    }
  }
  // Read back from the stored options after any change, so the line shows what was saved and not
  // what was typed.
  const std::string line = "Backup set \"" + Printable(set.Name) + "\" keeps " + RetentionShown(set.Path) + ".";
  // Shown on request it is what the command lists; after a change it is a confirmation.
  if (change) Info("%s", line.c_str());
  else std::printf("%s\n", line.c_str());
  return kExitOK;
}

int SetShow(const std::vector<std::string>& args) {
  if (args.size() != 1) return Usage("show", args.empty() ? "no set name given" : "unexpected argument " + args[1]);
  TFoundSet set;
  if (!FindSetFile("set show", args[0], set, true)) return kExitError;
  TBackupSet contents;
  try {
    contents = ReadBackupSet(set.Path);
  } catch (const std::exception& e) {
    return Fail("show", e.what());
  }
  // Wildcard runs parallel to Entries: element i tells whether entry i is a pattern. The JSON
  // branch below indexes it the same way.
  const TEntryTotals totals = CountEntries(contents.Entries, contents.Wildcard);
  const std::string archive = ArchivePath(contents.Destination, platform::ExtractFileName(set.Path));
  if (Output().Json) {
    std::string json = "{\"name\": " + JsonString(set.Name) + ", \"file\": " + JsonString(HostShown(set.Path)) +
                       ", \"destination\": " + JsonString(HostShown(contents.Destination)) +
                       ", \"archive\": " + JsonString(HostShown(archive)) + ", \"files\": " +
                       std::to_string(totals.Files) + ", \"bytes\": " + std::to_string(totals.Bytes) + ", \"entries\": [";
    for (size_t i = 0; i < contents.Entries.size(); ++i) {
      const std::string& e = contents.Entries[i];
      // The recursive test has to come first, because a folder is stored as a wildcard entry too
      // and would otherwise be listed as "pattern".
      json += std::string(i ? ", " : "") + "{\"entry\": " + JsonString(ShownEntry(e)) + ", \"stored\": " + JsonString(e) +
              ", \"kind\": " + JsonString(IsRecursiveEntry(e) ? "folder" : contents.Wildcard[i] ? "pattern" : "file") + "}";
    }
    json += "], \"exclude\": [";
    const std::vector<std::string> excludes = kolvane::SetExcludes(set.Path);
    for (size_t i = 0; i < excludes.size(); ++i) json += (i ? ", " : "") + JsonString(excludes[i]);
    // `json` still has its "exclude" array open, and this format closes it. RetentionJson returns
    // a finished object, so it goes in without quotes.
    std::printf("%s], \"keep\": %s, \"encrypted\": %s}\n", json.c_str(), RetentionJson(set.Path).c_str(),
                IsSetEncrypted(set.Path) ? "true" : "false");
    return kExitOK;
  }
  std::printf("%s\n  Backup To: %s\n  Archive: %s\n  Encrypted: %s\n  %s\n  Keep: %s\n", Printable(set.Name).c_str(),
              HostShown(contents.Destination).c_str(), HostShown(archive).c_str(),
              IsSetEncrypted(set.Path) ? kEncryptionMarkText : "no",
              BackupTotalsLine(totals.Files, FormatThousands(totals.Bytes)).c_str(), RetentionShown(set.Path).c_str());
  for (const std::string& e : contents.Entries) std::printf("  %s\n", ShownEntry(e).c_str());
  for (const std::string& p : kolvane::SetExcludes(set.Path)) std::printf("  Exclude: %s\n", Printable(p).c_str());
  return kExitOK;
}

int SetDelete(const std::vector<std::string>& args) {
  if (args.size() != 1) return Usage("delete", args.empty() ? "no set name given" : "unexpected argument " + args[1]);
  TFoundSet set;
  if (!FindSetFile("set delete", args[0], set)) return kExitError;
  // The archive's path comes from the destination inside the set file, so it must be worked out
  // before that file is deleted. It stays empty when the set cannot be read, and the closing
  // message then leaves the archive out.
  std::string archive;
  try {
    archive = ArchivePath(ReadBackupSet(set.Path).Destination, platform::ExtractFileName(set.Path));
  } catch (const std::exception&) {
    // A set that cannot be read can still be deleted; its archive is then not named.
  }
  // As the window's delete: the set file only; its synch set and its archive stay.
  if (!platform::DeleteFile(set.Path)) return Fail("delete", "cannot delete " + set.Path);
  Info("%s", ("Backup set \"" + Printable(set.Name) + "\" deleted." +
              (archive.empty() ? std::string() : " Its archive " + HostShown(archive) + " stays where it is."))
                 .c_str());
  return kExitOK;
}

int SetVersions(const std::vector<std::string>& args) {
  // The count is tested first, so args[1] is read only when it exists. The match is exact: "On" or
  // "yes" is refused, which lets the word be stored as typed.
  if (args.size() != 2 || (args[1] != "on" && args[1] != "off"))
    return Usage("versions", args.size() < 2 ? "give a set name and on or off" : "on or off, not " + args[1]);
  TFoundSet set;
  if (!FindSetFile("set versions", args[0], set)) return kExitError;
  std::string archive;
  try {
    TSetOptions options = ReadSetOptions(set.Path);
    options.Set(kVersionsOption, args[1]);
    // Only the option is stored: no version is made or removed here, and the new value matters
    // from the next backup on.
    WriteSetOptions(set.Path, options);
    archive = ArchivePath(ReadBackupSet(set.Path).Destination, platform::ExtractFileName(set.Path));
  } catch (const std::exception& e) {
    return Fail("versions", e.what());
  }
  const std::string folder = archive.empty() ? std::string() : HostShown(VersionsFolder(archive));
  if (args[1] == "on")
    Info("%s", ("The backup set \"" + Printable(set.Name) + "\" keeps versions: each backup keeps what it replaces or "
                "removes in " + folder + " (on a fixed or network drive).").c_str());
  else
    Info("%s", ("The backup set \"" + Printable(set.Name) + "\" keeps no versions: its next backups rebuild one archive"
                " and keep files deleted from disk." + (folder.empty() ? std::string() : " The versions made so far stay in " + folder + ".")).c_str());
  return kExitOK;
}

}  // namespace

// Splits off the subcommand and hands it the remaining arguments, so in the functions above
// args[0] is the first word after the subcommand.
int CmdSet(const std::vector<std::string>& args, const TCommand&) {
  if (args.empty()) return Usage("", "no set command given (new, add, remove, show, exclude, include, keep, delete or versions)");
  const std::string sub = args[0];
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  // Refused before any subcommand runs, so that a caller who expects JSON does not change a set
  // and get plain text back.
  if (Output().Json && sub != "show") return Usage(sub, "--json is only available for set show");
  if (sub == "new") return SetNew(rest);
  if (sub == "add") return SetAdd(rest);
  if (sub == "remove") return SetRemove(rest);
  if (sub == "show") return SetShow(rest);
  if (sub == "delete") return SetDelete(rest);
  if (sub == "keep") return SetKeep(rest);
  if (sub == "versions") return SetVersions(rest);
  // Both share one function, which uses `sub` to choose between adding and taking back patterns
  // and to name the command in its messages.
  if (sub == "exclude" || sub == "include") return SetExcludes(sub, rest);
  return Usage("", "unknown set command " + sub);
}

}  // namespace kolvane::cli
