// kolvane-cli forget: the versions a set's policy no longer keeps are dropped now, each
// named, as a backup would drop them after its run; --dry-run names them and drops nothing.
#include "cli/cmd_forget.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "app/core/backup_set.h"
#include "app/core/locale_text.h"
#include "app/core/retention.h"
#include "app/core/retention_run.h"
#include "app/core/run_record.h"
#include "app/core/set_options.h"
#include "app/core/versions.h"
#include "cli/cli_support.h"
#include "cli/cmd_sets.h"
#include "cli/output.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace kolvane::cli {

namespace {

// "2027-01-04 03:00:00" in local time, as a user reads a version's time.
std::string LocalShown(int64_t utc) {
  const std::time_t t = static_cast<std::time_t>(utc);
  std::tm tm{};
  localtime_r(&t, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
  return text;
}

// Splits the joined reason text at ", " into a JSON array. For "a, b" the first pass takes "a" and
// moves `at` to 3, the second takes "b" and leaves `at` past the end, which stops the loop. An
// empty text gives "[]".
std::string ReasonsJson(unsigned reasons) {
  std::string out = "[";
  const std::string text = KeepReasonsText(reasons);
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find(", ", at);
    if (end == std::string::npos) end = text.size();
    out += (at ? ", " : "") + JsonString(text.substr(at, end - at));
    at = end + 2;
  }
  return out + "]";
}

}  // namespace

void StopInThinningForTests(int step) {
  // The environment is read once, at the first call. Unset or empty gives -1, which no stop can
  // match; text that is not a number gives 0 through atoi.
  static const int at = [] {
    const char* v = std::getenv("KOLVANE_TEST_STOP_THINNING");
    return v && *v ? std::atoi(v) : -1;
  }();
  // Set before the signal is raised, so a process that is continued does not stop again at the
  // same step.
  static bool stopped = false;
  if (at < 0 || stopped || step != at) return;
  stopped = true;
  std::raise(SIGSTOP);
}

// Parses the line, then plans or applies the thinning, then prints the one resulting plan as JSON
// or as text. Both modes fill the same TThinning, so in a dry run `Dropped` holds what would go.
int CmdForget(const std::vector<std::string>& args, const TCommand& self) {
  std::string name;
  bool dryRun = false, options = true;
  for (const std::string& a : args) {
    if (options && a == "--")
      options = false;
    else if (options && (a == "--dry-run" || a == "-n"))
      dryRun = true;
    else if (options && a.size() > 1 && a[0] == '-')
      return UsageError(self, "unknown option " + a);
    else if (name.empty())
      name = a;
    else
      return UsageError(self, "unexpected argument " + a);
  }
  if (name.empty()) return UsageError(self, "no set name given");
  TFoundSet set;
  if (!FindSetFile(self.Name, name, set, dryRun)) return kExitError;
  std::string archive;
  TRetentionPolicy policy;
  // A set or policy that cannot be read ends the command here, before any version is touched; no
  // other policy is used in its place.
  try {
    archive = ArchivePath(ReadBackupSet(set.Path).Destination, platform::ExtractFileName(set.Path));
    policy = RetentionPolicyOf(ReadSetOptions(set.Path));
  } catch (const std::exception& e) {
    return CommandFailed(self, SetOptionsPath(set.Path) + ": " + e.what());
  }

  TThinning plan;
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  // A run that changes the versions is a retention run of the history (a dry run is not).
  const TRunRecorder recorder(rkRetention, set.Name);
  // A history record that cannot be written is only reported. The exit status stays that of the
  // thinning, whose outcome is already settled whenever this is called.
  auto record = [&](const THistoryRecord& r) {
    if (dryRun) return;
    try {
      RecordRun(platform::ExtractFilePath(set.Path), r);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "kolvane-cli %s: the run's history record could not be written: %s\n", self.Name,
                   HostMessage(e.what()).c_str());
    }
  };
  try {
    // Without a versions folder the plan stays empty and no lock is made; outside a dry run the
    // run is still recorded.
    if (platform::DirectoryExists(VersionsFolder(archive))) {
      if (dryRun) {
        plan = PlanRetention(ListVersions(archive), policy, now);
      } else {
        // The same lock as a backup's, and what an interrupted backup or thinning left is
        // put right before anything is dropped.
        TSetVersions lock(archive);
        // `lock` lives to the end of this block, so it spans the repair and the dropping; a
        // narrower scope would separate the two.
        lock.Prepare();
        FinishInterruptedThinning(archive);
        plan = ApplyRetention(archive, policy, now, StopInThinningForTests);
      }
    }
  } catch (const std::exception& e) {
    record(recorder.Ended(e));
    return CommandFailed(self, e.what());
  }
  // Kept versions are counted by subtraction, here and in the closing text: 10 versions with 3
  // dropped are 7 kept. The sizes are unsigned, so each dropped version must also be listed in
  // `Versions`.
  record(recorder.Retention(static_cast<int64_t>(plan.Versions.size() - plan.Dropped.size()),
                            static_cast<int64_t>(plan.Dropped.size()), plan.Freed));

  if (Output().Json) {
    std::string json = "{\"command\": \"forget\", \"set\": " + JsonString(set.Name) +
                       ", \"archive\": " + JsonString(HostShown(archive)) +
                       ", \"dry_run\": " + (dryRun ? "true" : "false") + ", \"versions\": [";
    for (size_t i = 0; i < plan.Versions.size(); ++i) {
      const TVersionChoice& v = plan.Versions[i];
      json += std::string(i ? ", " : "") + "{\"id\": " + JsonString(v.Id) +
              ", \"time\": " + JsonString(IsoUtcTime(v.Time)) + ", \"keep\": " + (v.Keep ? "true" : "false") +
              ", \"reasons\": " + ReasonsJson(v.Reasons) + ", \"bytes\": " + std::to_string(v.Size) + "}";
    }
    json += "], \"dropped\": [";
    for (size_t i = 0; i < plan.Dropped.size(); ++i) json += std::string(i ? ", " : "") + JsonString(plan.Dropped[i]);
    // The status can be a literal 0 because each failure has already returned above, without
    // printing this object.
    std::printf("%s], \"freed_bytes\": %lld, \"exit_status\": 0}\n", json.c_str(), static_cast<long long>(plan.Freed));
    return kExitOK;
  }
  if (plan.Versions.empty()) {
    Info("The set \"%s\" has no versions.", Printable(set.Name).c_str());
    return kExitOK;
  }
  Info("Keeping %s.", DescribeRetentionPolicy(policy).c_str());
  for (const TVersionChoice& v : plan.Versions)
    Info("%s %s  %s%s%s", v.Keep ? "keep" : (dryRun ? "would drop" : "drop"), LocalShown(v.Time).c_str(), v.Id.c_str(),
         v.Keep ? "  " : "", KeepReasonsText(v.Reasons).c_str());
  const size_t kept = plan.Versions.size() - plan.Dropped.size();
  if (dryRun)
    Info("%zu version(s) kept, %zu would be dropped (%s bytes).", kept, plan.Dropped.size(),
         FormatThousands(plan.Freed).c_str());
  else
    Info("%zu version(s) kept, %zu dropped (%s bytes freed).", kept, plan.Dropped.size(),
         FormatThousands(plan.Freed).c_str());
  return kExitOK;
}

}  // namespace kolvane::cli
