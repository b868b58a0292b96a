// Saving: the validity rule, the record file, the day's backup and the retention of backups.

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <stdexcept>
#include <thread>

#include "core/atomic_write.h"
#include "unit/api_fixture.h"

namespace zephrel {
namespace {

using testing::ApiTest;
using testing::local_time;
using testing::read_file;
using testing::tree;
using testing::write_file;
namespace fs = std::filesystem;

class WriteDataTest : public ApiTest {
 protected:
  fs::path backup(std::string_view name) const { return locations_.BACKUP_DIR / std::string(name); }

  // The names in the backups folder, in order.
  std::vector<std::string> backup_names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(locations_.BACKUP_DIR)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  // Saves once on each of the days `first` to `days` of March 2025.
  void save_on_days(int days, int first = 1) {
    for (int day = first; day <= days; ++day) {
      now_ = local_time(2025, 3, day);
      ASSERT_TRUE(api_.write_data("{\"ls\": {\"day\": " + std::to_string(day) + "}}"));
    }
  }

  static std::string dated(int day) {
    char name[64];
    std::snprintf(name, sizeof name, "Zephrel_data_2025-03-%02d.json", day);
    return name;
  }
};

TEST_F(WriteDataTest, TextsThatAreNoRecordDocumentAreRefusedAndTouchNothing) {
  const TextArg refused[] = {
      std::nullopt,
      "",
      "   ",
      "\xEF\xBB\xBF{\"ls\": {}}",
      "[{\"ls\": {}}]",
      "\"ls\"",
      "null",
      "{}",
      "{\"LS\": {}}",
      "{\"ls \": {}}",
      "{\"ls\": []}",
      "{\"ls\": null}",
      "{\"ls\": \"{}\"}",
      "{\"ls\": {}, \"ls\": 1}",
      "{\"ls\": {}} {}",
      "{\"ls\": {}} x",
      "{\"ls\": {},}",
      "{'ls': {}}",
      "{\"ls\": {}} // saved",
      "{\"ls\": {\"n\": nan}}",
      "{\"ls\": {\"t\": \"a\tb\"}}",
      "\v{\"ls\": {}}",
      "{\"ls\": {}}\f",
      std::string(600, '[') + std::string(600, ']'),
  };
  write_file(locations_.DATA_FILE, "{\"ls\": {\"before\": 1}}");
  write_file(backup("Zephrel_data_2025-03-13.json"), "{\"ls\": {\"before\": 1}}");
  const auto before = tree(dir_.path());
  for (const TextArg& text : refused) {
    EXPECT_FALSE(api_.write_data(text)) << (text ? *text : "not text");
    EXPECT_EQ(tree(dir_.path()), before) << (text ? *text : "not text");
  }
  EXPECT_EQ(clock_reads_, 0);
}

// A page string with a lone surrogate has no UTF-8 form: the call fails, and nothing is written.
TEST_F(WriteDataTest, TextThatIsNotUtf8IsAFailedCall) {
  const std::string texts[] = {
      "{\"ls\": {\"t\": \"\xED\xA0\x80\"}}",  // U+D800 as if UTF-8 could hold it
      "{\"ls\": {\"t\": \"\xC0\xAF\"}}",      // an overlong "/"
      "{\"ls\": {}} \xFF",
  };
  write_file(locations_.DATA_FILE, "{\"ls\": {\"before\": 1}}");
  const auto before = tree(dir_.path());
  for (const std::string& text : texts) {
    EXPECT_THROW(api_.write_data(text), std::invalid_argument) << text;
    EXPECT_EQ(tree(dir_.path()), before) << text;
  }
  EXPECT_EQ(clock_reads_, 0);
}

TEST_F(WriteDataTest, RefusedTextCreatesNoFolder) {
  EXPECT_FALSE(api_.write_data("{\"ls\": []}"));
  EXPECT_FALSE(fs::exists(locations_.HOME));
}

TEST_F(WriteDataTest, ValidTextsAreStoredByteForByte) {
  const std::string accepted[] = {
      "{\"ls\": {}}",
      " \t\r\n{\"ls\":{}} \n",
      "{\"version\": 3, \"ls\": {\"a\": [1, 2.50, 1E2, -0]}, \"extra\": {\"z\": null}}",
      "{\"ls\": 1, \"ls\": {\"last\": true}}",
      "{\"l\\u0073\": {}}",
      "{\"ls\": {\"n\": NaN, \"i\": Infinity, \"j\": -Infinity}}",
      "{\"ls\": {\"名前\": \"在庫 ✓\", \"lone\": \"\\ud800\"}}",
      "{\"ls\": {\"huge\": 123456789012345678901234567890, \"tiny\": 1e-400, \"big\": 1e400}}",
  };
  for (const std::string& text : accepted) {
    EXPECT_TRUE(api_.write_data(text)) << text;
    EXPECT_EQ(read_file(locations_.DATA_FILE), text);
    EXPECT_EQ(read_file(backup("Zephrel_data_2025-03-14.json")), text);
  }
}

TEST_F(WriteDataTest, LargeTextsAreJudgedWholeToo) {
  std::string items;
  for (int i = 0; items.size() < (1u << 20); ++i) items += "\"item" + std::to_string(i) + "\": \"在庫\", ";
  const std::string valid = "{\"ls\": {" + items + "\"last\": 1}}";
  const std::string broken = "{\"ls\": {" + items + "\"last\": 1}";  // the final brace missing
  ASSERT_TRUE(api_.write_data("{\"ls\": {}}"));  // the data folder exists
  const auto before = tree(dir_.path());
  EXPECT_FALSE(api_.write_data(broken));
  EXPECT_EQ(tree(dir_.path()), before);
  EXPECT_TRUE(api_.write_data(valid));
  EXPECT_EQ(read_file(locations_.DATA_FILE), valid);
  EXPECT_EQ(read_file(backup("Zephrel_data_2025-03-14.json")), valid);
}

TEST_F(WriteDataTest, FirstSaveCreatesTheDataFolderRecordFileAndBackup) {
  ASSERT_FALSE(fs::exists(locations_.HOME));
  EXPECT_TRUE(api_.write_data("{\"ls\": {}}"));
  EXPECT_EQ(read_file(locations_.DATA_FILE), "{\"ls\": {}}");
  EXPECT_EQ(backup_names(), std::vector<std::string>{"Zephrel_data_2025-03-14.json"});
  EXPECT_FALSE(fs::exists(fs::path(locations_.DATA_FILE) += ".tmp"));
}

TEST_F(WriteDataTest, SavesOnOneDayKeepOneBackupWithTheLastText) {
  for (int i = 0; i < 5; ++i) {
    now_ = local_time(2025, 3, 14, 8 + i, 0, 0);
    ASSERT_TRUE(api_.write_data("{\"ls\": {\"n\": " + std::to_string(i) + "}}"));
  }
  EXPECT_EQ(backup_names(), std::vector<std::string>{"Zephrel_data_2025-03-14.json"});
  EXPECT_EQ(read_file(backup("Zephrel_data_2025-03-14.json")), "{\"ls\": {\"n\": 4}}");
}

TEST_F(WriteDataTest, TheFifteenthDayDeletesTheOldest) {
  save_on_days(14);
  EXPECT_EQ(backup_names().size(), 14u);
  save_on_days(15);
  std::vector<std::string> expected;
  for (int day = 2; day <= 15; ++day) expected.push_back(dated(day));
  EXPECT_EQ(backup_names(), expected);
}

// Set back further than another computer's clock could be ahead (backups.h); by less, the save
// goes to the newest day (SharedFolderBackupsTest).
TEST_F(WriteDataTest, ClockSetBackReplacesThatDaysBackup) {
  save_on_days(2);
  save_on_days(5, 5);
  now_ = local_time(2025, 3, 2);
  ASSERT_TRUE(api_.write_data("{\"ls\": {\"again\": 2}}"));
  EXPECT_EQ(read_file(backup(dated(2))), "{\"ls\": {\"again\": 2}}");
  EXPECT_EQ(backup_names().size(), 3u);
}

// With the clock set back, today's name sorts before every backup already there: the save must
// keep its own backup and delete the oldest of the others instead, and the backups dated later
// must not crowd out those made from now on.
TEST_F(WriteDataTest, BackupJustWrittenIsNeverDeletedThoughOthersSortAfterIt) {
  save_on_days(14);
  now_ = local_time(2001, 1, 1);
  ASSERT_TRUE(api_.write_data("{\"ls\": {\"set back\": 1}}"));
  EXPECT_EQ(read_file(backup("Zephrel_data_2001-01-01.json")), "{\"ls\": {\"set back\": 1}}");
  EXPECT_FALSE(fs::exists(backup(dated(1))));
  EXPECT_TRUE(fs::exists(backup(dated(2))));
  EXPECT_EQ(backup_names().size(), 14u);

  // The days go on: the backups dated later keep half the places, the new days the rest.
  for (int day = 2; day <= 10; ++day) {
    now_ = local_time(2001, 1, day);
    ASSERT_TRUE(api_.write_data("{\"ls\": {}}"));
  }
  std::vector<std::string> expected;
  for (int day = 4; day <= 10; ++day) expected.push_back("Zephrel_data_2001-01-" + std::string(day < 10 ? "0" : "") + std::to_string(day) + ".json");
  for (int day = 8; day <= 14; ++day) expected.push_back(dated(day));
  EXPECT_EQ(backup_names(), expected);

  // Nothing older is there at all: the day's backup stays all the same.
  for (const auto& entry : fs::directory_iterator(locations_.BACKUP_DIR)) fs::remove(entry.path());
  for (int year = 2090; year < 2110; ++year) write_file(backup("Zephrel_data_" + std::to_string(year) + "-01-01.json"), "{}");
  now_ = local_time(2001, 1, 1);
  ASSERT_TRUE(api_.write_data("{\"ls\": {\"set back\": 2}}"));
  EXPECT_EQ(read_file(backup("Zephrel_data_2001-01-01.json")), "{\"ls\": {\"set back\": 2}}");
  EXPECT_EQ(backup_names().size(), 14u);
  EXPECT_TRUE(fs::exists(backup("Zephrel_data_2109-01-01.json")));
}

// Two saves that overlap are one unit each: the record file and the day's backup always come
// from the same save.
TEST_F(WriteDataTest, OverlappingSavesLeaveRecordFileAndBackupFromTheSameSave) {
  const fs::path day = backup("Zephrel_data_2025-03-14.json");
  std::vector<std::string> texts;
  for (int i = 0; i < 4; ++i) {
    texts.push_back("{\"ls\": {\"writer\": " + std::to_string(i) + ", \"pad\": \"" + std::string(64 * 1024, 'a' + i) + "\"}}");
  }
  // The clock is read between the two writes: a pause there gives another save every chance to
  // come in between.
  std::atomic<int> reads{0};
  on_clock_read_ = [&] { std::this_thread::sleep_for(std::chrono::milliseconds(3 - reads++ % 4)); };
  for (int round = 0; round < 20; ++round) {
    std::latch start(static_cast<std::ptrdiff_t>(texts.size()));
    std::vector<std::thread> writers;
    for (const std::string& text : texts) {
      writers.emplace_back([&] {
        start.arrive_and_wait();
        EXPECT_TRUE(api_.write_data(text));
      });
    }
    for (auto& writer : writers) writer.join();
    ASSERT_EQ(read_file(locations_.DATA_FILE), read_file(day)) << "round " << round;
  }
}

TEST_F(WriteDataTest, ForeignNamesTakePartByTheirName) {
  // A letter after the prefix sorts after every digit: the foreign file counts as the newest.
  write_file(backup("Zephrel_data_copy.json"), "foreign");
  save_on_days(15);
  std::vector<std::string> expected;
  for (int day = 3; day <= 15; ++day) expected.push_back(dated(day));
  expected.push_back("Zephrel_data_copy.json");
  EXPECT_EQ(backup_names(), expected);
}

TEST_F(WriteDataTest, NamesSortingBeforeDigitsGoFirst) {
  // A space, "-" or "." after the prefix sorts before every digit: these go first.
  for (const char* name : {"Zephrel_data_ x.json", "Zephrel_data_-.json", "Zephrel_data_..json"}) {
    write_file(backup(name), "foreign");
  }
  save_on_days(11);
  EXPECT_EQ(backup_names().size(), 14u);
  save_on_days(12);
  EXPECT_FALSE(fs::exists(backup("Zephrel_data_ x.json")));
  EXPECT_TRUE(fs::exists(backup("Zephrel_data_-.json")));
  save_on_days(14);
  std::vector<std::string> expected;
  for (int day = 1; day <= 14; ++day) expected.push_back(dated(day));
  EXPECT_EQ(backup_names(), expected);
}

TEST_F(WriteDataTest, OtherLetterCaseMatchesAndSortsByItsLowerCaseForm) {
  // In byte order "Z" sorts before "z" and the lower-case name would be the newest; compared in
  // lower case, the dates decide.
  write_file(backup("zephrel_data_2025-02-27.json"), "old, lower case");
  write_file(backup("ZEPHREL_DATA_2025-02-28.JSON"), "old, upper case");
  write_file(backup("ZEPHREL_DATA_2099-01-01.JSON"), "future, upper case");
  save_on_days(11);
  EXPECT_EQ(backup_names().size(), 14u);
  save_on_days(12);
  EXPECT_FALSE(fs::exists(backup("zephrel_data_2025-02-27.json")));
  EXPECT_TRUE(fs::exists(backup("ZEPHREL_DATA_2025-02-28.JSON")));
  save_on_days(14);
  EXPECT_FALSE(fs::exists(backup("ZEPHREL_DATA_2025-02-28.JSON")));
  EXPECT_FALSE(fs::exists(backup(dated(1))));
  EXPECT_TRUE(fs::exists(backup(dated(2))));
  EXPECT_TRUE(fs::exists(backup("ZEPHREL_DATA_2099-01-01.JSON")));
}

TEST_F(WriteDataTest, SnapshotsAndTemporarySiblingsAreNeverDeleted) {
  const char* others[] = {"before_restore_20000101_000000.json", "unreadable_data_20000101_000000.json",
                          "Zephrel_data_2000-01-01.json.tmp",
                          "Zephrel_data_2000-01-01.jsonx", "Zephrel_data.json", "notes.txt"};
  for (const char* name : others) write_file(backup(name), "other");
  save_on_days(20);
  for (const char* name : others) EXPECT_EQ(read_file(backup(name)), "other") << name;
  EXPECT_EQ(backup_names().size(), 14u + std::size(others));
}

TEST_F(WriteDataTest, EntriesThatCannotBeDeletedAreSkippedNotReplaced) {
  // A folder named like the oldest backup counts in the set, cannot be deleted, and is not
  // removed recursively; nothing else is deleted in its place.
  fs::create_directories(backup("Zephrel_data_2000-01-01.json"));
  write_file(backup("Zephrel_data_2000-01-01.json") / "inside", "kept");
  fs::create_directories(backup("Zephrel_data_2000-01-02.json"));  // empty: still not deleted
  save_on_days(14);
  EXPECT_TRUE(fs::is_directory(backup("Zephrel_data_2000-01-01.json")));
  EXPECT_EQ(read_file(backup("Zephrel_data_2000-01-01.json") / "inside"), "kept");
  EXPECT_TRUE(fs::is_directory(backup("Zephrel_data_2000-01-02.json")));
  EXPECT_TRUE(fs::exists(backup(dated(1))));
  EXPECT_EQ(backup_names().size(), 16u);
  // One more day: three entries over; the two folders fail, only the oldest file goes.
  save_on_days(15, 15);
  EXPECT_FALSE(fs::exists(backup(dated(1))));
  EXPECT_TRUE(fs::exists(backup(dated(2))));
}

TEST_F(WriteDataTest, TheDayIsReadAfterTheRecordFileIsWritten) {
  write_file(locations_.DATA_FILE, "{\"ls\": {\"old\": 1}}");
  // The save begins at 23:59:59; midnight passes while the record file is written.
  now_ = local_time(2025, 3, 14, 23, 59, 59);
  on_clock_read_ = [&] {
    EXPECT_EQ(read_file(locations_.DATA_FILE), "{\"ls\": {\"new\": 1}}");
    now_ = local_time(2025, 3, 15, 0, 0, 0);
  };
  ASSERT_TRUE(api_.write_data("{\"ls\": {\"new\": 1}}"));
  EXPECT_EQ(clock_reads_, 1);
  EXPECT_EQ(backup_names(), std::vector<std::string>{"Zephrel_data_2025-03-15.json"});
}

TEST_F(WriteDataTest, PlainFileNamedBackupsFailsAfterTheRecordFileIsReplaced) {
  write_file(locations_.BACKUP_DIR, "a file named backups");
  EXPECT_THROW(api_.write_data("{\"ls\": {\"n\": 1}}"), fs::filesystem_error);
  EXPECT_EQ(read_file(locations_.DATA_FILE), "{\"ls\": {\"n\": 1}}");
  EXPECT_EQ(read_file(locations_.BACKUP_DIR), "a file named backups");
}

TEST_F(WriteDataTest, RecordFileThatCannotBeReplacedFailsWithNoBackup) {
  fs::create_directories(locations_.DATA_FILE);
  EXPECT_THROW(api_.write_data("{\"ls\": {}}"), fs::filesystem_error);
  EXPECT_TRUE(fs::is_directory(locations_.DATA_FILE));
  EXPECT_FALSE(fs::exists(locations_.BACKUP_DIR));
  EXPECT_EQ(clock_reads_, 0);
}

TEST_F(WriteDataTest, UnlistableBackupsFolderCountsAsEmpty) {
  if (::geteuid() == 0) GTEST_SKIP() << "root lists every folder";
  save_on_days(15);
  fs::permissions(locations_.BACKUP_DIR, fs::perms::owner_write | fs::perms::owner_exec);
  now_ = local_time(2025, 3, 16);
  EXPECT_TRUE(api_.write_data("{\"ls\": {}}"));
  fs::permissions(locations_.BACKUP_DIR, fs::perms::owner_all);
  EXPECT_EQ(backup_names().size(), 15u);
}

}  // namespace
}  // namespace zephrel
