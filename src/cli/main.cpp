// kolvane-cli: Kolvane without a window.
//
// Each command is a row of the command table below: its name, its usage line, its help and
// the function that runs it. A command returns the process's exit status: 0 all went well,
// 1 some entry failed, 2 the command could not be carried out (usage, unreadable archive).
// The options every command shares (-h, -q, -v, --json) are taken out here, before the
// command parses its own.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "cli/cli_commands.h"
#include "cli/cmd_forget.h"
#include "cli/cmd_join.h"
#include "cli/cmd_schedule.h"
#include "cli/cmd_set_edit.h"
#include "cli/cmd_sets.h"
#include "cli/cmd_trust_host.h"
#include "cli/cmd_zip.h"
#include "cli/output.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace {

using kolvane::cli::TCommand;

// The table is built on the first call and lives until the program ends, so the row references
// that Run hands to a command stay valid. The last two values of a row are Json (the command takes
// --json) and Report (Run prints the shared report after it). A row that leaves them out has both
// off, so --json is refused for it.
const std::vector<TCommand>& Commands() {
  // The order of the rows is the order Usage prints them in. Some names are also spelled out
  // elsewhere: OnlyReads tests for list, test, set and others, Run treats restore apart, and
  // PrintReportJson looks for backup and zip. Renaming a row means changing those places too, for
  // no compiler error would point to them.
  static const std::vector<TCommand> table = {
      {"list", "list ARCHIVE [-e | --password-file FILE | -P PASSWORD] [--json]", "show the entries of an archive",
       kolvane::cli::CmdList,
       "Prints one line per entry (uncompressed size, compressed size, method, date and time, CRC-32, name),\n"
       "then a totals line. With --json: one object with an \"entries\" array. Names are never encrypted:\n"
       "the password options are taken and not needed.\n",
       true},
      {"test", "test ARCHIVE [-e | --password-file FILE | -P PASSWORD] | test --set SET [--all-versions] [-e | --password-file FILE]",
       "check every entry's data and CRC", kolvane::cli::CmdTestArchiveOrSet,
       "  -e            ask for the password on the terminal, without echo\n"
       "  --password-file FILE  the password is the first line of FILE\n"
       "  -P PASSWORD   the password on the command line (other users can read it: a warning)\n"
       "Without these, KOLVANE_PASSWORD holds the password when set.\n"
       "  --set SET     test the archive of a backup set\n"
       "  --all-versions  with --set: every version archive of the set too\n"
       "Prints \"NAME failed.\" for each bad entry (\"NAME failed: wrong password.\", \"NAME failed: damaged\n"
       "or tampered data.\" when that is why); exit status 1 when one failed.\n",
       true, true},
      {"unzip", "unzip ARCHIVE [-d FOLDER] [-j] [-o | -n] [-e | --password-file FILE | -P PASSWORD] [PATTERN...]",
       "extract entries into a folder", kolvane::cli::CmdUnzip,
       "  -d FOLDER     extract into FOLDER (default: the current folder)\n"
       "  -j            junk the stored folders\n"
       "  -o            overwrite existing files without asking\n"
       "  -n            never overwrite existing files\n"
       "  -e            ask for the password on the terminal, without echo\n"
       "  --password-file FILE  the password is the first line of FILE\n"
       "  -P PASSWORD   the password on the command line (other users can read it: a warning)\n"
       "Without these, KOLVANE_PASSWORD holds the password when set.\n"
       "PATTERNs use *, ? and <set> against the stored path.\n"},
      {"join", "join BLOCKSET OUT.zip", "one ordinary archive from the pieces of a block set",
       kolvane::cli::CmdJoin,
       "BLOCKSET names the set as list does (b.zip, b or any block b.001, ...; also a zip -s split,\n"
       "NAME.zip with NAME.z01, ...). OUT.zip gets every entry's bytes as they stand and a directory\n"
       "of its own, as zip -s 0 makes it, for the tools that read no block set (unzip, 7-Zip,\n"
       "bsdtar). OUT.zip must not exist yet; it is read back before the command ends.\n"},
      {"zip",
       "zip ARCHIVE [-0 ... -9] [-r] [--replace | -f] [-e | --password-file FILE | -P PASSWORD] [--cipher CIPHER] "
       "[--blocks SIZE [--first-block SIZE]] [--span] [--follow-links] [-j THREADS] [--split-big] [-x PATTERN...] FILE|FOLDER|PATTERN... | -",
       "create or update an archive", kolvane::cli::CmdZip,
       "  -0 ... -9     store (0) or deflate (1 fastest ... 9 best; default 6)\n"
       "  -r            add folders with everything in them; patterns search sub-folders\n"
       "  --replace     replace every entry a file names (default: only changed files)\n"
       "  -f            only refresh entries already in the archive\n"
       "  -e            encrypt: the password is asked twice on the terminal, without echo\n"
       "  --password-file FILE  encrypt with the first line of FILE as the password\n"
       "  -P PASSWORD   encrypt with a password on the command line (other users can read it)\n"
       "  --cipher CIPHER  aes256 (the default with a password), aes192, aes128, or zipcrypto\n"
       "                (the traditional zip cipher: Info-ZIP reads it, known-plaintext attacks break it)\n"
       "Without -e, --password-file or -P, KOLVANE_PASSWORD encrypts when set.\n"
       "  --blocks SIZE write numbered block files NAME.001, ... of SIZE bytes (k, m allowed)\n"
       "  --first-block SIZE  the size of the first block\n"
       "  --span        spread the archive over removable disks\n"
       "  --follow-links  store what symbolic links point to (default: the links themselves)\n"
       "  -j THREADS    deflate with this many threads (default: one per core); the archive\n"
       "                is the same for every number\n"
       "  --split-big   deflate each file above 4 MiB in 256 KiB pieces on all the threads, joined\n"
       "                into one stream (every zip tool reads it; its bytes differ from one thread's)\n"
       "  -x PATTERN... leave out what the patterns match (as Info-ZIP's -x; '*.o', 'build/*',\n"
       "                'node_modules/'): every argument up to the next option is a pattern\n"
       "  -             read the file names from standard input, one per line (as zip -@)\n"},
      {"sets", "sets [--json]", "list the backup sets: destination, files and bytes", kolvane::cli::CmdSets,
       "Lists each set of the sets folder with its destination and totals.\n", true},
      {"set", "set new NAME --to FOLDER [ITEM...] | set add NAME [--to FOLDER] ITEM... | set remove NAME ENTRY... | "
              "set show NAME [--json] | set keep NAME [RULES] | set delete NAME | set versions NAME on|off",
       "make, change, show or delete a backup set", kolvane::cli::CmdSet,
       "  set new NAME --to FOLDER [ITEM...]  a new set whose archive is written into FOLDER\n"
       "  set add NAME [--to FOLDER] ITEM...  add entries (or move the archive's folder)\n"
       "  set remove NAME ENTRY...            remove entries, as set show prints them or as added\n"
       "  set show NAME                       the destination, archive, totals, entries and retention\n"
       "  set keep NAME [--last N] [--within DAYS] [--daily N] [--weekly N] [--monthly N] [--yearly N]\n"
       "                                      which versions the set keeps: the N newest, every version\n"
       "                                      of the last DAYS days, the newest of each of N days, weeks,\n"
       "                                      months, years; the rules given are the whole policy\n"
       "  set keep NAME --all | --default     keep every version | the default policy again\n"
       "  set keep NAME                       show the policy\n"
       "  set delete NAME                     delete the set; its archive stays\n"
       "  set versions NAME on|off            keep versions (the default on fixed and network drives)\n"
       "                                      or one archive (versions=off in NAME.opt)\n"
       "ITEM is a host path: a FILE, a FOLDER (everything in it, sub-folders included, also\n"
       "files made later) or a quoted PATTERN whose name part begins with * ('~/Docs/*.doc').\n",
       true},
      {"encrypt", "encrypt SET [--off | --keyring [-e | --password-file FILE] | --forget]",
       "mark a set encrypted (AES-256), or not; keep its password in the desktop keyring", kolvane::cli::CmdEncrypt,
       "Marks the set encrypted: its backups are AES-256 and every backup, restore, test and synch needs\n"
       "its password (-e, --password-file, KOLVANE_PASSWORD, the desktop keyring, or asked on a terminal).\n"
       "The mark is the file SET.enc beside SET.bus; no password is stored in any file.\n"
       "  --off         the set's next backups are not encrypted (its keyring password is removed)\n"
       "  --keyring     encrypt, and keep the password in the desktop keyring (Secret Service), where\n"
       "                scheduled runs read it; asked twice on a terminal, or -e, --password-file,\n"
       "                KOLVANE_PASSWORD\n"
       "  --forget      remove the set's password from the keyring; the set stays encrypted\n"},
      {"trust-host", "trust-host HOST | USER@HOST:PORT | sftp://...", "trust a server's SSH host key",
       kolvane::cli::CmdTrustHost,
       "Connects to the server, prints its host key's SHA-256 fingerprint and adds the key to\n"
       "~/.ssh/known_hosts, as ssh does when you answer yes. Compare the fingerprint with the one the\n"
       "server's owner gives (ssh-keygen -lf /etc/ssh/ssh_host_ed25519_key.pub on the server). A key\n"
       "that differs from a known one is refused: remove the old one with ssh-keygen -R HOST first.\n"
       "~/.ssh/config applies (Host aliases, HostName, Port, User).\n"},
      {"history", "history [SET] [--failed] [--json]", "show the history of runs, newest first", kolvane::cli::CmdHistory,
       "Prints the history of runs (backup, restore, test, synchronize, retention), newest first: the\n"
       "set, date and time, kind, outcome (ok, warnings, failed, halted), counts and the first error.\n"
       "  SET           only the runs of this set\n"
       "  --failed      only the runs that did not end ok\n"
       "Reads only; writes nothing.\n", true},
      {"backup", "backup SET [--overwrite] [--new] [--check-contents] [-e | --password-file FILE] [-j THREADS] [--split-big] [--scheduled] [--json]", "back up a set into its archive",
       kolvane::cli::CmdBackup,
       "  --overwrite   rebuild every entry (default: add new and changed files)\n"
       "  --check-contents  also compare each unchanged-looking file's CRC-32 with its entry's\n"
       "  -e, --password-file FILE, -P PASSWORD  the password of an encrypted set (else KOLVANE_PASSWORD,\n"
       "                else asked on a terminal)\n"
       "  -j THREADS    deflate with this many threads (default: the Compress Threads setting,\n"
       "                else one per core)\n"
       "  --split-big   deflate each file above 4 MiB in pieces on all the threads (default: the\n"
       "                Split Big Files setting)\n"
       "  --scheduled   a run of a timer or cron job: each output line starts with the time and\n"
       "                the set, and a run that fails or leaves files out sends a desktop\n"
       "                notification (the units and lines of kolvane-cli schedule pass it)\n"
       "Adds a line to the history for every run that reached the archive, and a record of every run.\n",
       true, true},
      {"restore", "restore SET [--version ID | --as-of TIME] [--to FOLDER [--flat]] [--overwrite | --never] [-e | --password-file FILE] [--json] [ENTRY...]",
       "restore a set's files to their places or below one folder", kolvane::cli::CmdRestore,
       "  -e, --password-file FILE, -P PASSWORD  the password of an encrypted set (else KOLVANE_PASSWORD,\n"
       "                else asked on a terminal)\n"
       "  --to FOLDER   restore below FOLDER (created if missing) instead of the old places,\n"
       "                each file under its stored folders without the drive\n"
       "  --flat        with --to: every file straight into FOLDER, stored folders ignored\n"
       "  --overwrite   replace existing files without asking\n"
       "  --never       never replace existing files\n"
       "  --version ID  the files as that version of the set held them (kolvane-cli versions SET)\n"
       "  --as-of TIME  the latest version made at or before a local date or time: 2027-01-03 (the\n"
       "                end of that day), '2027-01-03 18:00'\n"
       "ENTRY names an archive entry or a host path; without one, everything is restored.\n",
       true, true},
      {"forget", "forget SET [--dry-run] [--json]", "drop the versions the set's retention policy no longer keeps",
       kolvane::cli::CmdForget,
       "Applies the set's retention policy (kolvane-cli set keep) now, as every backup does after its\n"
       "run, and names each version it keeps (with why) and drops. Every version kept stays restorable:\n"
       "a dropped middle version's changes are merged into the next one's archive.\n"
       "  --dry-run     name what would be dropped; change nothing\n",
       true},
      {"versions", "versions SET [--json]", "list a set's versions, oldest first", kolvane::cli::CmdVersions,
       "Lists each version of the set: its id (the backup's UTC time), the local time, the files and\n"
       "bytes of that state, and what the backup added, replaced and removed. The newest is the set's\n"
       "archive. restore SET --version ID brings one back. Reads only; writes nothing.\n",
       true},
      {"schedule", "schedule [SET daily|weekly|HH:MM] | schedule --cron SET WHEN | schedule --remove SET",
       "back a set up by itself: systemd user timers, or a crontab line", kolvane::cli::CmdSchedule,
       "  schedule SET daily|weekly|HH:MM  write the systemd user timer and service for SET\n"
       "                                   (in ~/.config/systemd/user) and print them\n"
       "  schedule --cron SET WHEN         print a line for crontab -e instead\n"
       "  schedule --remove SET            remove the set's timer\n"
       "  schedule                         list the scheduled sets and their times\n"},
      {"synch", "synch SET [--overwrite | --never] [-e | --password-file FILE]",
       "write a set's files to its secondary locations", kolvane::cli::CmdSynch,
       "  -e, --password-file FILE, -P PASSWORD  the password of an encrypted set (else KOLVANE_PASSWORD,\n"
       "                else asked on a terminal)\n"
       "  --overwrite   replace existing files without asking\n"
       "  --never       never replace existing files\n"},
  };
  return table;
}

// Shared by Usage and CommandHelp. --json is not listed, because only rows with the Json flag
// accept it; CommandHelp adds that line for them.
constexpr const char* kCommonOptions =
    "options of every command:\n"
    "  -h, --help    this command's help\n"
    "  -q            quiet: print only errors (and what a listing command lists)\n"
    "  -v            verbose: one line per file\n"
    "  --            end of options: what follows is a name, even when it starts with -\n";

// The stream is the caller's choice: help that was asked for goes to stdout, where it can be
// piped, and the reminder after a mistake goes to stderr. The exit status is left to the caller as
// well.
void Usage(FILE* out) {
  std::fputs("usage: kolvane-cli COMMAND [ARGS...]\n"
             "       kolvane-cli COMMAND --help | kolvane-cli --version\ncommands:\n",
             out);
  // The usage line and summary come straight from the row, so a new row shows up here with no
  // other change.
  for (const TCommand& c : Commands()) std::fprintf(out, "  %s\n      %s\n", c.Usage, c.Summary);
  std::fputs(kCommonOptions, out);
}

// Prints to stdout only, since Run calls it just when help was asked for. The format puts the full
// stop after the summary, so the summaries in the table must end without one.
void CommandHelp(const TCommand& c) {
  std::printf("usage: kolvane-cli %s\n%s.\n\n", c.Usage, c.Summary);
  // A row may have no longer help; fputs must not be given a null pointer.
  if (c.Help) std::fputs(c.Help, stdout);
  // Derived from the flag that Run checks before it lets --json through, so the help and the check
  // cannot disagree. A row's own help text need not list the option.
  if (c.Json) std::fputs("  --json        print the result as one JSON object\n", stdout);
  std::fputs(kCommonOptions, stdout);
}

// The options whose next argument is their value, never an option of its own: a password
// "-v" must stay a password.
bool TakesValue(const std::string& option) {
  // An option belongs here when its value could be spelled like a shared option. The 4 of "-j 4"
  // needs no entry, because it matches no shared option and is kept as an ordinary argument.
  // "--version" counts only for restore: for the other commands TakeSharedOptions has already
  // taken it out before it asks here.
  for (const char* o : {"-P", "-d", "--to", "--blocks", "--first-block", "--password-file", "--cipher", "--set",
                        "--version", "--as-of"})
    if (option == o) return true;
  return false;
}

// The commands that only read: listings, and a test of an archive file.
bool OnlyReads(const TCommand& c, const std::vector<std::string>& args) {
  // A std::string, so that the comparisons below compare text and not pointers. The arguments come
  // from Run after the shared options were taken out, so args[0] is the command's own first
  // argument: "set --json show Home" still has "show" there.
  const std::string name = c.Name;
  if (name == "list" || name == "sets" || name == "history" || name == "versions") return true;
  if (name == "test") return args.empty() || args[0] != "--set";  // a set's test keeps its synch set
  if (name == "set") return !args.empty() && args[0] == "show";
  // Without arguments schedule only lists; with them it may write or remove timers.
  if (name == "schedule") return args.empty();
  // --dry-run may stand before or after the set's name, so the whole list is searched and not just
  // its first argument.
  if (name == "forget") return std::find(args.begin(), args.end(), "--dry-run") != args.end();
  // A command not named above counts as one that writes, so a new row gets the removal of stale
  // temporary files unless it is added here.
  return false;
}

// What TakeSharedOptions tells Run to do instead of running the command; None means go on. Help
// outranks Version, and both outrank Bad. -q, -v and --json have no value here because they are
// stored in Output() at once.
enum class TShared { None, Help, Version, Bad };

// Takes -h, -q, -v and --json out of the arguments (up to "--", which stays for the command).
// For a command whose own --version takes a value (restore SET --version ID), --version stays.
TShared TakeSharedOptions(std::vector<std::string>& args, std::string& bad, bool ownVersion = false) {
  // What the command will get to parse, in the typed order. It is collected apart from args
  // because the loop holds references into args while it runs.
  std::vector<std::string> kept;
  TShared result = TShared::None;
  bool options = true;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // After "--" nothing is interpreted any more: "zip a.zip -- -v" passes "-v" on as a file name
    // and leaves Verbose off.
    if (!options) {
      kept.push_back(a);
    } else if (a == "--") {
      options = false;
      kept.push_back(a);
    } else if (a == "-h" || a == "--help") {
      // Set without a condition, while Version is set only over None. So "-h --version" and
      // "--version -h" both end as Help.
      result = TShared::Help;
    } else if (a == "--version" && !ownVersion) {
      if (result == TShared::None) result = TShared::Version;
    } else if (a == "-q" || a == "--quiet") {
      // Written to the process-wide settings and not returned, so options before the command and
      // options after it add up over the two calls that Run makes.
      kolvane::cli::Output().Quiet = true;
    } else if (a == "-v" || a == "--verbose") {
      kolvane::cli::Output().Verbose = true;
    } else if (a == "--json") {
      kolvane::cli::Output().Json = true;
    } else {
      // Anything not shared is passed on unjudged, unknown options included; this function does
      // not know which options a command has.
      kept.push_back(a);
      // The value is kept together with its option and stepped over, so it is never compared with
      // the shared options: "-P -v" keeps both words and Verbose stays off. An option that is the
      // last argument has no value to take and is passed on alone.
      if (TakesValue(a) && i + 1 < args.size()) kept.push_back(args[++i]);
    }
  }
  // Tests the settings gathered so far, not just the arguments of this call. In "kolvane-cli -q
  // list a.zip -v" the first call sets Quiet, the second sets Verbose, and the second one reports
  // the conflict.
  if (kolvane::cli::Output().Quiet && kolvane::cli::Output().Verbose) {
    bad = "-q and -v exclude each other";
    // Help or Version already found is left in place, so "-q -v --help" still prints the help.
    result = result == TShared::None ? TShared::Bad : result;
  }
  // Only now, after the loop, may args be replaced; doing it earlier would leave the loop's
  // reference dangling.
  args = std::move(kept);
  return result;
}

// Handles the options before the command's name first, then finds the command's row and handles
// the options after it. Everything that can end the run early (help, version, conflicting options,
// a refused --json, a bad drive map) is settled before the temporary files are touched and the
// command starts. Returns the exit status for main.
int Run(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  // Shared options may also stand before the command: kolvane-cli -q zip ...
  size_t first = 0;
  while (first < args.size() && args[first].size() > 1 && args[first][0] == '-' && args[first] != "--") ++first;
  // The scan above stops at the first argument that is not an option, and also at a lone "-" or
  // "--". For "-q -v zip a.zip" first is 2, the leading options are -q and -v, and args[2] is the
  // command.
  std::vector<std::string> leading(args.begin(), args.begin() + static_cast<long>(first));
  std::string bad;
  const TShared before = TakeSharedOptions(leading, bad);
  // TakeSharedOptions has removed what it knows, so anything left is an option that no command can
  // claim, as no command has been named yet. Only the first one is reported.
  if (!leading.empty()) {
    std::fprintf(stderr, "kolvane-cli: unknown option '%s'\n", leading[0].c_str());
    Usage(stderr);
    return kolvane::cli::kExitError;
  }
  // Tested before the command is looked up, so "--version" works alone, and a command that follows
  // it is not run. With -h among the leading options the result is Help, and this branch is passed
  // by.
  if (before == TShared::Version) {
    std::printf("kolvane-cli %s\n", KOLVANE_VERSION);
    return kolvane::cli::kExitOK;
  }
  // With no command there is nothing to run: this block always returns, so the code after it can
  // rely on args[first] being there.
  if (first >= args.size() || args[first] == "help") {
    // "kolvane-cli help COMMAND" is "kolvane-cli COMMAND --help".
    if (first < args.size() && first + 1 < args.size()) {
      // A name that is in no row falls through to the general usage below, which lists the names
      // that do exist.
      for (const TCommand& c : Commands())
        if (args[first + 1] == c.Name) {
          CommandHelp(c);
          return kolvane::cli::kExitOK;
        }
    }
    // Decides between help and a mistake. "kolvane-cli -h" and "kolvane-cli help" were asked for:
    // stdout and success. A bare "kolvane-cli", or "kolvane-cli -q" with no command, gets the same
    // text on stderr with the error status, so a script notices.
    const bool asked = before == TShared::Help || first < args.size();
    Usage(asked ? stdout : stderr);
    return asked ? kolvane::cli::kExitOK : kolvane::cli::kExitError;
  }
  // Comes after the help block, so "-q -v help" still prints help. A conflict made only by options
  // after the command is caught further down.
  if (before == TShared::Bad) {
    std::fprintf(stderr, "kolvane-cli: %s\n", bad.c_str());
    return kolvane::cli::kExitError;
  }

  const std::string name = args[first];
  std::vector<std::string> rest(args.begin() + static_cast<long>(first) + 1, args.end());
  // Names are compared in full and with case, so neither "ZIP" nor a shortened name finds the row
  // of zip.
  for (const TCommand& c : Commands()) {
    if (name != c.Name) continue;
    // restore has a --version of its own, so "restore Home --version ID" reaches the command
    // whole, while "zip --version" prints the program's version. The result in "before" is kept
    // apart, since -h may have stood before the command.
    const TShared shared = TakeSharedOptions(rest, bad, name == "restore");
    // "kolvane-cli -h zip" and "kolvane-cli zip -h" meet here. It stands ahead of the drive map
    // check, so help can be read even when the map has a bad line.
    if (shared == TShared::Help || before == TShared::Help) {
      CommandHelp(c);
      return kolvane::cli::kExitOK;
    }
    if (shared == TShared::Version) {
      std::printf("kolvane-cli %s\n", KOLVANE_VERSION);
      return kolvane::cli::kExitOK;
    }
    if (shared == TShared::Bad) {
      std::fprintf(stderr, "kolvane-cli %s: %s\n", c.Name, bad.c_str());
      return kolvane::cli::kExitError;
    }
    // Checked here and not while the options are taken, because --json may stand before the
    // command, when its row is not known yet. The command must not run in this case: Info and
    // Detail print nothing under --json, so its lines would vanish with no JSON in their place.
    if (kolvane::cli::Output().Json && !c.Json) {
      std::fprintf(stderr, "kolvane-cli %s: --json is not available for this command\n", c.Name);
      return kolvane::cli::kExitError;
    }
    // A drive map with a line that says nothing usable would make every path wrong in ways
    // far from their cause: the line is named instead, and nothing is done.
    if (const std::string problem = kolvane::platform::DriveMapProblem(); !problem.empty()) {
      // Printable turns control bytes in the text into visible ones before they reach the
      // terminal.
      std::fprintf(stderr, "kolvane-cli %s: %s\n", c.Name, kolvane::cli::Printable(problem).c_str());
      return kolvane::cli::kExitError;
    }
    // Temporary files go with the program when it is ended by a signal (Ctrl-C, kill, a
    // closed terminal); those of a run that was killed outright are removed now, unless
    // the command only reads and so leaves every file as it found it.
    kolvane::platform::InstallTempCleanup();
    if (!OnlyReads(c, rest)) kolvane::platform::RemoveStaleTempFiles(kolvane::platform::TempFolder());
    // Set before the command runs because the command's name is the first member of the JSON
    // report, and it also decides whether the report has an "excluded" list.
    kolvane::cli::Report().Command = c.Name;
    const int status = c.Run(rest, c);
    // Only rows with the Report flag, such as test, backup and restore, get the shared report,
    // written once the command has filled it and its status is known. For list or sets nothing is
    // added, so stdout carries just what the command printed.
    if (kolvane::cli::Output().Json && c.Report) kolvane::cli::PrintReportJson(status);
    return status;
  }
  // Reached only when no row matched, since a matching row returns from inside the loop.
  std::fprintf(stderr, "kolvane-cli: unknown command '%s'\n", name.c_str());
  Usage(stderr);
  return kolvane::cli::kExitError;
}

}  // namespace

// Whatever a command lets escape ends the program with its message and status 2, never
// with an abort.
int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::exception& e) {
    // The text goes through HostMessage so that control bytes in it show as visible characters.
    std::fprintf(stderr, "kolvane-cli: %s\n", kolvane::cli::HostMessage(e.what()).c_str());
  } catch (...) {
    // An exception that does not derive from std::exception has no text to show, hence the fixed
    // sentence.
    std::fputs("kolvane-cli: an unexpected error ended the program\n", stderr);
  }
  // Only the two handlers lead here; without an exception the status from Run has already been
  // returned.
  return kolvane::cli::kExitError;
}
