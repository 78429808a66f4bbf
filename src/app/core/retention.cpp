#include "app/core/retention.h"

#include <ctime>
#include <initializer_list>
#include <tuple>
#include <utility>

#include "platform/exception.h"

namespace kolvane {

namespace {

constexpr int64_t kSecondsPerDay = 86400;

struct TCountKey {
  const char* Key;
  int TRetentionPolicy::*Field;
};

// The counted rules in the order they are written and described.
constexpr TCountKey kCountKeys[] = {
    {kKeepLastKey, &TRetentionPolicy::Last},       {kKeepWithinKey, &TRetentionPolicy::WithinDays},
    {kKeepDailyKey, &TRetentionPolicy::Daily},     {kKeepWeeklyKey, &TRetentionPolicy::Weekly},
    {kKeepMonthlyKey, &TRetentionPolicy::Monthly}, {kKeepYearlyKey, &TRetentionPolicy::Yearly},
};

std::tm LocalTm(int64_t utcSeconds) {
  const std::time_t t = static_cast<std::time_t>(utcSeconds);
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm;
}

// The ISO 8601 week of a local date as year * 100 + week: the week belongs to the year that
// holds its Thursday, so 2027-01-01 (a Friday) is in week 53 of 2026.
int64_t IsoWeekKey(const std::tm& tm) {
  const int weekday = tm.tm_wday == 0 ? 7 : tm.tm_wday;  // Monday 1 .. Sunday 7
  // The day of the year of this week's Thursday; it may lie in the year before or after.
  int thursday = tm.tm_yday - weekday + 4;
  int year = tm.tm_year + 1900;
  auto daysIn = [](int y) { return (y % 4 == 0 && (y % 100 != 0 || y % 400 == 0)) ? 366 : 365; };
  if (thursday < 0) {
    --year;
    thursday += daysIn(year);
  } else if (thursday >= daysIn(year)) {
    thursday -= daysIn(year);
    ++year;
  }
  return static_cast<int64_t>(year) * 100 + thursday / 7 + 1;
}

std::string Plural(int n, const char* one, const char* many) { return std::to_string(n) + " " + (n == 1 ? one : many); }

}  // namespace

TRetentionPolicy DefaultRetentionPolicy() {
  TRetentionPolicy p;
  p.WithinDays = 7;
  p.Daily = 30;
  p.Weekly = 26;
  p.Monthly = 24;
  return p;
}

bool KeepsOnlyNewest(const TRetentionPolicy& policy) {
  if (policy.KeepAll) return false;
  for (const TCountKey& k : kCountKeys)
    if (policy.*k.Field > 0) return false;
  return true;
}

bool HasOwnRetentionPolicy(const TSetOptions& options) {
  if (options.Has(kKeepAllKey)) return true;
  for (const TCountKey& k : kCountKeys)
    if (options.Has(k.Key)) return true;
  return false;
}

std::optional<int> ParseKeepCount(const std::string& text) {
  if (text.empty() || text.size() > 9) return std::nullopt;
  int n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  if (n > kMaxKeepCount) return std::nullopt;
  return n;
}

TRetentionPolicy RetentionPolicyOf(const TSetOptions& options) {
  if (!HasOwnRetentionPolicy(options)) return DefaultRetentionPolicy();
  TRetentionPolicy p;
  if (const auto all = options.Get(kKeepAllKey)) {
    if (*all != "yes" && *all != "no")
      throw Exception(std::string("the retention policy is damaged: ") + kKeepAllKey + "=" + *all +
                      " (yes or no was expected)");
    p.KeepAll = *all == "yes";
  }
  for (const TCountKey& k : kCountKeys) {
    const auto value = options.Get(k.Key);
    if (!value) continue;
    const auto n = ParseKeepCount(*value);
    if (!n)
      throw Exception(std::string("the retention policy is damaged: ") + k.Key + "=" + *value +
                      " (a whole number from 0 to " + std::to_string(kMaxKeepCount) + " was expected)");
    p.*k.Field = *n;
  }
  // Keys that keep nothing (all 0, keep-all=no) are not a policy: taken as one they would
  // thin the set to its newest version, which no one asks for by leaving every rule out.
  if (KeepsOnlyNewest(p))
    throw Exception(std::string("the retention policy keeps no version but the newest (") + kKeepLastKey +
                    "=1 says that, if it is meant)");
  return p;
}

void StoreRetentionPolicy(TSetOptions& options, const std::optional<TRetentionPolicy>& policy) {
  options.Remove(kKeepAllKey);
  for (const TCountKey& k : kCountKeys) options.Remove(k.Key);
  if (!policy) return;
  if (policy->KeepAll) {
    options.Set(kKeepAllKey, "yes");
    return;
  }
  bool any = false;
  for (const TCountKey& k : kCountKeys)
    if ((*policy).*k.Field > 0) {
      options.Set(k.Key, std::to_string((*policy).*k.Field));
      any = true;
    }
  // A policy of no rules still has to read back as one, not as the default.
  if (!any) options.Set(kKeepLastKey, "0");
}

std::string DescribeRetentionPolicy(const TRetentionPolicy& p) {
  if (p.KeepAll) return "every version";
  std::vector<std::string> parts;
  if (p.Last > 0)
    parts.push_back(p.Last == 1 ? "the newest version" : "the " + std::to_string(p.Last) + " newest versions");
  if (p.WithinDays > 0) parts.push_back("every version of the last " + Plural(p.WithinDays, "day", "days"));
  std::string each;
  for (const auto& [n, one, many] : {std::tuple{p.Daily, "day", "days"}, std::tuple{p.Weekly, "week", "weeks"},
                                     std::tuple{p.Monthly, "month", "months"}, std::tuple{p.Yearly, "year", "years"}})
    if (n > 0) each += (each.empty() ? "" : ", ") + Plural(n, one, many);
  if (!each.empty()) parts.push_back("the newest of each of " + each);
  if (parts.empty()) return "the newest version only";
  std::string text;
  for (const std::string& part : parts) text += (text.empty() ? "" : "; ") + part;
  return text;
}

std::vector<TKeepDecision> SelectVersionsToKeep(const std::vector<int64_t>& times, const TRetentionPolicy& policy,
                                                int64_t now) {
  const size_t n = times.size();
  std::vector<TKeepDecision> decisions(n);
  if (n == 0) return decisions;
  auto keep = [&](size_t i, unsigned reason) {
    decisions[i].Keep = true;
    decisions[i].Reasons |= reason;
  };
  keep(n - 1, krNewest);
  if (policy.KeepAll) {
    for (size_t i = 0; i < n; ++i) keep(i, krAll);
    return decisions;
  }
  for (size_t i = n, left = static_cast<size_t>(policy.Last); i-- > 0 && left > 0; --left) keep(i, krLast);
  if (policy.WithinDays > 0) {
    const int64_t from = now - static_cast<int64_t>(policy.WithinDays) * kSecondsPerDay;
    for (size_t i = 0; i < n; ++i)
      if (times[i] >= from) keep(i, krWithin);
  }
  // Each calendar rule walks from the newest version back and keeps the first version it
  // meets of each new day (week, month, year) until its count is used up: so it keeps the
  // newest version of each of the N latest periods that have one.
  std::vector<std::tm> local(n);
  for (size_t i = 0; i < n; ++i) local[i] = LocalTm(times[i]);
  struct TBucketRule {
    int Count;
    unsigned Reason;
    int64_t (*Key)(const std::tm&);
  };
  const TBucketRule rules[] = {
      {policy.Daily, krDaily,
       [](const std::tm& t) { return static_cast<int64_t>(t.tm_year) * 10000 + (t.tm_mon + 1) * 100 + t.tm_mday; }},
      {policy.Weekly, krWeekly, IsoWeekKey},
      {policy.Monthly, krMonthly, [](const std::tm& t) { return static_cast<int64_t>(t.tm_year) * 100 + t.tm_mon; }},
      {policy.Yearly, krYearly, [](const std::tm& t) { return static_cast<int64_t>(t.tm_year); }},
  };
  for (const TBucketRule& rule : rules) {
    int left = rule.Count;
    std::optional<int64_t> last;
    for (size_t i = n; i-- > 0 && left > 0;) {
      const int64_t key = rule.Key(local[i]);
      if (last == key) continue;
      last = key;
      keep(i, rule.Reason);
      --left;
    }
  }
  return decisions;
}

std::string KeepReasonsText(unsigned reasons) {
  static const std::pair<unsigned, const char*> names[] = {
      {krNewest, "newest"}, {krAll, "all"},       {krLast, "last"},       {krWithin, "within"},
      {krDaily, "daily"},   {krWeekly, "weekly"}, {krMonthly, "monthly"}, {krYearly, "yearly"},
  };
  std::string text;
  for (const auto& [bit, name] : names)
    if (reasons & bit) text += (text.empty() ? "" : ", ") + std::string(name);
  return text;
}

}  // namespace kolvane
