// The output of a scheduled run, for a log nobody reads as it is written (cron's log file,
// the journal): every line of stdout and stderr is stamped with the time and the set.
#pragma once

#include <string>

namespace kolvane::cli {

// From now on each line written to stdout or stderr starts with
// "2027-01-04T02:30:00+01:00 Home: ". Under the journal (JOURNAL_STREAM set), which dates
// lines itself, only the set is put first.
void StampOutputLines(const std::string& set);

}  // namespace kolvane::cli
