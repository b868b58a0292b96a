#pragma once

// Names in the backups folder and the retention of daily backups.

#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zephrel {

// "Zephrel_data_%Y-%m-%d.json" for the date of `local_time`.
std::string daily_backup_name(const std::tm& local_time);

// "before_restore_%Y%m%d_%H%M%S.json" for `local_time`.
std::string snapshot_name(const std::tm& local_time);

// "unreadable_data_%Y%m%d_%H%M%S.json" for `local_time`: the copy of a record file that could
// not be read, kept before anything can replace it. Never a daily-backup name.
std::string unreadable_copy_name(const std::tm& local_time);

// Whether `name` is an unreadable_copy_name of some time ("unreadable_data_" ... ".json").
bool is_unreadable_copy_name(std::string_view name);

// Whether `name` matches "Zephrel_data_*.json" with letter case ignored; the star may be empty.
bool is_daily_backup_name(std::string_view name);

// The date of a daily backup named exactly as daily_backup_name makes them
// ("Zephrel_data_2025-03-14.json" gives "2025-03-14"); nothing for any other name.
std::optional<std::string> dated_backup_day(std::string_view name);

// How many days after this computer's date the newest daily backup may be dated and still be
// taken as today's: another computer on the same data folder whose clock is ahead, in another
// time zone, or past midnight already. Further ahead is a clock that is wrong.
constexpr int DAYS_AHEAD_TAKEN_AS_TODAY = 2;

// The daily backup a save on the date of `local_time` writes, given the names in the backups
// folder: daily_backup_name(local_time), unless a backup dated after that day by at most
// DAYS_AHEAD_TAKEN_AS_TODAY is there; then the newest such. Two computers whose clocks differ
// then write one day's backup between them, the later: a computer whose clock is behind never
// replaces the backup of a day another has already left with a later state (that day's last
// state is lost otherwise), and never makes names that sort before the other's, which
// retention would take for the oldest. Only names made by daily_backup_name count.
std::string daily_backup_name_for(const std::tm& local_time, const std::vector<std::string>& names_there);

// Deletes every entry of `folder` whose name is a daily-backup name, except the newest `keep`:
// names are ordered by their lower-case form, byte by byte, and deleted from the oldest on.
// The entry named `just_written` (the backup the save has just made) is never deleted and
// counts as one of the `keep`, wherever its name sorts: with the clock set back, today's
// name sorts before the backups dated later, and the save would otherwise delete its own
// backup at once. The names sorting after it (dated later, or foreign) keep at most half the
// places (keep / 2) while older names are there to fill the rest, so backups dated in the
// future never crowd out the ones being made now; up to that, order by name decides.
// An entry of any kind takes part, but nothing is deleted recursively: an entry that cannot be
// deleted (a folder, in use, already gone) is skipped and the next is tried. A folder that
// cannot be listed counts as empty. Never throws for a file-system failure.
void prune_daily_backups(const std::filesystem::path& folder, int keep, std::string_view just_written = {});

}  // namespace zephrel
