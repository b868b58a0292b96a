/*
 * Checks how backup files are named and recognised. The names are made from a given time instead
 * of the clock, so fixed times give exact texts. The pattern test then decides which names count
 * as daily backups, and the snapshots and unreadable copies must fall outside it. Pruning is tried
 * here only on paths that cannot be listed.
 */
#include "core/backups.h"

#include <gtest/gtest.h>

#include "unit/api_fixture.h"

namespace zephrel {
namespace {

using testing::local_time;

TEST(BackupNamesTest, ZeroPaddedStamps) {
  EXPECT_EQ(daily_backup_name(local_time(2025, 3, 4, 23, 59, 59)), "Zephrel_data_2025-03-04.json");
  // The year is padded to four digits as well, so 987 gives 0987 and names sort by date as plain
  // text.
  EXPECT_EQ(daily_backup_name(local_time(987, 12, 31)), "Zephrel_data_0987-12-31.json");
  EXPECT_EQ(snapshot_name(local_time(2025, 3, 14, 9, 3, 5)), "before_restore_20250314_090305.json");
  EXPECT_EQ(snapshot_name(local_time(2025, 1, 2, 0, 0, 0)), "before_restore_20250102_000000.json");
  EXPECT_EQ(unreadable_copy_name(local_time(2025, 3, 14, 9, 3, 5)), "unreadable_data_20250314_090305.json");
}

// Only the beginning "Zephrel_data_" and the ending ".json" count; what stands between need not be
// a date and may be empty. "Zephrel_data.json" fails for want of the second underscore.
TEST(BackupNamesTest, DailyBackupPatternIgnoresCase) {
  struct Case {
    std::string_view name;
    bool matches;
  } cases[] = {
      {"Zephrel_data_2025-03-14.json", true},
      {"Zephrel_data_.json", true},
      {"Zephrel_data_copy.json", true},
      {"Zephrel_data_ x.json", true},
      {"ZEPHREL_DATA_2025-03-14.JSON", true},
      {"zephrel_Data_x.Json", true},
      {"Zephrel_data_2025-03-14.json.tmp", false},
      {"before_restore_20250314_090305.json", false},
      {"unreadable_data_20250314_090305.json", false},
      {"Zephrel_data.json", false},
      {"Zephrel_data_x.jsonx", false},
      {"xZephrel_data_2025-03-14.json", false},
      {"Zephrel_data_json", false},
      {"data.json", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_daily_backup_name(c.name), c.matches) << c.name;
}

TEST(PruneDailyBackupsTest, FolderThatCannotBeListedCountsAsEmpty) {
  EXPECT_NO_THROW(prune_daily_backups("/nonexistent/zephrel/backups", 14));
  EXPECT_NO_THROW(prune_daily_backups("/proc/self/status", 0));  // a file, not a folder
}

}  // namespace
}  // namespace zephrel
