// Retention: which versions of a set are kept as time goes on. A set keeps a policy in its
// options (NAME.opt); the selection itself is a pure function of the versions' times, the
// policy and the present time, so the same answer comes from `forget --dry-run`, from a real
// forget and from the thinning after a backup.
//
// The rules are those restic's `forget --keep-*` users know: going from the newest version
// back, --last N keeps the N newest, --daily N the newest version of each of the N latest
// days that have a version (days in local time), and so on for ISO weeks (Monday to Sunday),
// months and years; --within D keeps every version made in the D days before now. A version
// is kept when any rule keeps it, and the newest version (the current state) is always kept.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/core/set_options.h"

namespace kolvane {

struct TRetentionPolicy {
  bool KeepAll = false;  // every version is kept: no thinning at all
  int Last = 0;
  int WithinDays = 0;
  int Daily = 0;
  int Weekly = 0;
  int Monthly = 0;
  int Yearly = 0;
  bool operator==(const TRetentionPolicy&) const = default;
};

// A set without a policy of its own: every version of the last 7 days, then the newest of
// each day for 30 days, of each week for 6 months and of each month for 2 years.
TRetentionPolicy DefaultRetentionPolicy();
// True when no rule keeps anything but the newest version (a policy that is refused when
// it is set, so that a typing error cannot thin a set down to one version).
bool KeepsOnlyNewest(const TRetentionPolicy& policy);

// The keys of NAME.opt. When none of them is there the default applies.
inline constexpr const char* kKeepAllKey = "keep-all";  // "yes"
inline constexpr const char* kKeepLastKey = "keep-last";
inline constexpr const char* kKeepWithinKey = "keep-within";  // days
inline constexpr const char* kKeepDailyKey = "keep-daily";
inline constexpr const char* kKeepWeeklyKey = "keep-weekly";
inline constexpr const char* kKeepMonthlyKey = "keep-monthly";
inline constexpr const char* kKeepYearlyKey = "keep-yearly";
// The largest count or number of days a key takes (a century of days).
inline constexpr int kMaxKeepCount = 36500;

// Whether the options hold a policy of the set's own.
bool HasOwnRetentionPolicy(const TSetOptions& options);
// The set's policy. Raises Exception naming the key and its value when a value is not a
// whole number from 0 to kMaxKeepCount (or "yes"/"no" for keep-all): a damaged policy must
// never be taken for a smaller one.
TRetentionPolicy RetentionPolicyOf(const TSetOptions& options);
// Writes the policy's keys into the options, replacing the old ones (only the rules that keep
// something are written); nothing clears them, so the default applies again.
void StoreRetentionPolicy(TSetOptions& options, const std::optional<TRetentionPolicy>& policy);
// One count or number of days as a user types it; nothing when it is not one.
std::optional<int> ParseKeepCount(const std::string& text);

// "every version of the last 7 days; the newest of each of 30 days, 26 weeks, 24 months".
std::string DescribeRetentionPolicy(const TRetentionPolicy& policy);

// Why a version is kept: any of these, or'ed together.
enum TKeepReason : unsigned {
  krNewest = 1u << 0,  // the current state
  krAll = 1u << 1,     // the policy keeps every version
  krLast = 1u << 2,
  krWithin = 1u << 3,
  krDaily = 1u << 4,
  krWeekly = 1u << 5,
  krMonthly = 1u << 6,
  krYearly = 1u << 7,
};

struct TKeepDecision {
  bool Keep = false;
  unsigned Reasons = 0;  // TKeepReason bits; 0 for a version that goes
};

// The decision for each version, given the UTC times at which they were made, oldest first
// (the order of their ids), the policy and the present UTC time.
std::vector<TKeepDecision> SelectVersionsToKeep(const std::vector<int64_t>& times, const TRetentionPolicy& policy,
                                                int64_t now);
// "newest, daily, weekly": the reasons in the order of the enumeration.
std::string KeepReasonsText(unsigned reasons);

}  // namespace kolvane
