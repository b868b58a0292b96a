#include "core/backups.h"

#include <algorithm>
#include <cstdio>
#include <system_error>
#include <vector>

#include "core/file_system.h"
#include "core/path_text.h"

namespace zephrel {

namespace {

// Formatted by hand rather than with strftime: its %Y does not pad years below 1000, and the
// names promise four digits.
std::string date_stamp(const std::tm& t, const char* separator) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%04d%s%02d%s%02d", t.tm_year + 1900, separator, t.tm_mon + 1, separator,
                t.tm_mday);
  return buffer;
}

std::string time_stamp(const std::tm& t) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%02d%02d%02d", t.tm_hour, t.tm_min, t.tm_sec);
  return buffer;
}

// Only ASCII letters change: the pattern's letters are all ASCII, and bytes beyond ASCII keep
// their UTF-8 order, which is code-point order.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

constexpr std::string_view PREFIX = "zephrel_data_";
constexpr std::string_view SUFFIX = ".json";
constexpr std::string_view UNREADABLE_PREFIX = "unreadable_data_";

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's days_from_civil).
long long day_number(int year, int month, int day) {
  year -= month <= 2;
  const long long era = (year >= 0 ? year : year - 399) / 400;
  const long long year_of_era = year - era * 400;
  const long long day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const long long day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}

// "YYYY-MM-DD" of a dated backup as a day number; nothing for a date that does not exist.
std::optional<long long> day_number_of(std::string_view day) {
  const auto number = [&](std::size_t at, std::size_t length) {
    int value = 0;
    for (std::size_t i = at; i < at + length; ++i) value = value * 10 + (day[i] - '0');
    return value;
  };
  const int year = number(0, 4), month = number(5, 2), date = number(8, 2);
  if (month < 1 || month > 12 || date < 1 || date > 31) return std::nullopt;
  const long long n = day_number(year, month, date);
  // 31 February and the like roll over into the next month: no such date.
  if (date > 28 &&
      day_number(year, month, 1) + date - 1 >= day_number(month == 12 ? year + 1 : year, month % 12 + 1, 1))
    return std::nullopt;
  return n;
}

}  // namespace

std::string daily_backup_name_for(const std::tm& local_time, const std::vector<std::string>& names_there) {
  const std::string own = daily_backup_name(local_time);
  const long long today = day_number(local_time.tm_year + 1900, local_time.tm_mon + 1, local_time.tm_mday);
  std::optional<long long> chosen;
  std::string name = own;
  for (const std::string& there : names_there) {
    const std::optional<std::string> day = dated_backup_day(there);
    if (!day) continue;
    const std::optional<long long> n = day_number_of(*day);
    if (!n || *n <= today || *n - today > DAYS_AHEAD_TAKEN_AS_TODAY) continue;
    if (!chosen || *n > *chosen) {
      chosen = n;
      name = there;
    }
  }
  return name;
}

std::string daily_backup_name(const std::tm& local_time) {
  return "Zephrel_data_" + date_stamp(local_time, "-") + ".json";
}

std::string snapshot_name(const std::tm& local_time) {
  return "before_restore_" + date_stamp(local_time, "") + "_" + time_stamp(local_time) + ".json";
}

std::string unreadable_copy_name(const std::tm& local_time) {
  return "unreadable_data_" + date_stamp(local_time, "") + "_" + time_stamp(local_time) + ".json";
}

std::optional<std::string> dated_backup_day(std::string_view name) {
  constexpr std::string_view prefix = "Zephrel_data_";
  constexpr std::string_view pattern = "0000-00-00";
  if (name.size() != prefix.size() + pattern.size() + SUFFIX.size() || !name.starts_with(prefix) ||
      !name.ends_with(SUFFIX)) {
    return std::nullopt;
  }
  const std::string_view day = name.substr(prefix.size(), pattern.size());
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const bool digit = day[i] >= '0' && day[i] <= '9';
    if (pattern[i] == '0' ? !digit : day[i] != pattern[i]) return std::nullopt;
  }
  return std::string(day);
}

bool is_unreadable_copy_name(std::string_view name) {
  return name.size() > UNREADABLE_PREFIX.size() + SUFFIX.size() && name.starts_with(UNREADABLE_PREFIX) &&
         name.ends_with(SUFFIX);
}

bool is_daily_backup_name(std::string_view name) {
  const std::string lower = ascii_lower(name);
  return lower.size() >= PREFIX.size() + SUFFIX.size() && lower.starts_with(PREFIX) && lower.ends_with(SUFFIX);
}

void prune_daily_backups(const std::filesystem::path& folder, int keep, std::string_view just_written) {
  struct Entry {
    std::string key;
    std::filesystem::path path;
    bool protected_ = false;
  };
  std::vector<Entry> entries;
  try {
    // An unlistable folder, or one whose listing breaks off, counts as empty: the save itself
    // has succeeded by now and must not be reported as failed for the sake of housekeeping.
    const std::optional<std::vector<std::filesystem::path>> names = os::list_folder(folder);
    if (!names) return;
    for (const std::filesystem::path& entry : *names) {
      const std::string name = utf8_text(entry);
      if (is_daily_backup_name(name)) entries.push_back({ascii_lower(name), folder / entry, name == just_written});
    }
  } catch (const std::exception&) {
    return;
  }
  if (entries.size() <= static_cast<std::size_t>(std::max(keep, 0))) return;

  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.key < b.key; });
  const std::size_t places = static_cast<std::size_t>(std::max(keep, 0));
  // A failed deletion is no reason to stop, and nothing newer is deleted in its place: a folder
  // named like a backup is not ours to delete.
  auto delete_oldest = [&](std::size_t from, std::size_t count) {
    for (std::size_t i = from; i < from + count; ++i) (void)os::delete_file(entries[i].path);
  };
  const auto written = std::find_if(entries.begin(), entries.end(), [](const Entry& e) { return e.protected_; });
  if (written == entries.end()) {
    delete_oldest(0, entries.size() - places);
    return;
  }
  // The backup just written stays and takes one place. The names that sort after it are dated
  // later than today (the clock was set back) or foreign; by name they are the newest, but they
  // get at most half the places while older ones are there, so that they never crowd out the
  // backups being made now.
  const std::size_t earlier = static_cast<std::size_t>(written - entries.begin());
  const std::size_t later = entries.size() - earlier - 1;
  const std::size_t others = places > 0 ? places - 1 : 0;
  const std::size_t later_places = std::max(others - std::min(earlier, others), std::min(places / 2, others));
  const std::size_t later_kept = std::min(later, later_places);
  const std::size_t earlier_kept = std::min(earlier, others - later_kept);
  delete_oldest(0, earlier - earlier_kept);
  delete_oldest(earlier + 1, later - later_kept);
}

}  // namespace zephrel
