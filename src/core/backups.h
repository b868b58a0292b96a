#pragma once

// Names in the backups folder and the retention of daily backups.

#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>

namespace zephrel {

// "Zephrel_data_%Y-%m-%d.json" for the date of `local_time`.
std::string daily_backup_name(const std::tm& local_time);

// "before_restore_%Y%m%d_%H%M%S.json" for `local_time`.
std::string snapshot_name(const std::tm& local_time);

// Whether `name` matches "Zephrel_data_*.json" with letter case ignored; the star may be empty.
bool is_daily_backup_name(std::string_view name);

// Deletes every entry of `folder` whose name is a daily-backup name, except the newest `keep`:
// names are ordered by their lower-case form, byte by byte, and deleted from the oldest on.
// An entry of any kind takes part, but nothing is deleted recursively: an entry that cannot be
// deleted (a folder, in use, already gone) is skipped and the next is tried. A folder that
// cannot be listed counts as empty. Never throws for a file-system failure.
void prune_daily_backups(const std::filesystem::path& folder, int keep);

}  // namespace zephrel
