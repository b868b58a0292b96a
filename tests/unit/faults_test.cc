// The operating system failing under a save, a restore or a start: a full disk, a failing flush of
// a file, a failing rename, a failing flush of a folder, a folder that cannot be made or listed, a
// file that cannot be read. Each ends with the outcome it should have (a failed call that says
// why, "bad", a save that still reports true, a start that ends), and nothing is lost: the record
// file holds a whole document, the earlier one is still on disk, and the next save, once the fault
// is gone, leaves everything as it should be.

#include <gtest/gtest.h>

#include <future>

#include "core/dispatcher.h"
#include "core/page_assembly.h"
#include "unit/api_fixture.h"
#include "unit/call_text.h"
#include "unit/faulty_env.h"

namespace zephrel {
namespace {

using testing::answer_of;
using testing::ApiTest;
using testing::call_text;
using testing::FaultyEnv;
using testing::read_file;
using testing::tree;
using testing::write_file;
using Step = FaultyEnv::Step;
namespace fs = std::filesystem;

constexpr std::string_view OLD = "{\"ls\": {\"old\": 1}}";
constexpr std::string_view NEW = "{\"ls\": {\"new\": 2}}";
constexpr std::string_view NEWER = "{\"ls\": {\"newer\": 3}}";

class FaultsTest : public ApiTest {
 protected:
  FaultsTest() {
    write_file(locations_.DATA_FILE, OLD);
    write_file(backup(), OLD);
    calls_.page_committed();
  }

  fs::path backup() const { return locations_.BACKUP_DIR / "Zephrel_data_2025-03-14.json"; }

  // Submits the call of `op` with `args` as its message, as the shells do, and gives its outcome.
  CallOutcome call(std::string_view op, const std::vector<TextArg>& args) {
    auto done = std::make_shared<std::promise<CallOutcome>>();
    std::future<CallOutcome> outcome = done->get_future();
    calls_.submit_message(call_text(1, op, args), [done](std::optional<std::uint64_t>, CallOutcome result) {
      done->set_value(std::move(result));
    });
    return answer_of(outcome);
  }

  // Every file under the data folder whose name ends in ".tmp".
  std::vector<std::string> leftovers() const {
    std::vector<std::string> found;
    for (const auto& [name, content] : tree(locations_.HOME)) {
      if (name.ends_with(".tmp")) found.push_back(name);
    }
    return found;
  }

  FaultyEnv faulty_;
  ScopedEnv scoped_{faulty_};
  Dispatcher calls_{api_, records_};
};

TEST_F(FaultsTest, AFailingSaveIsAFailedCallAndLosesNothing) {
  const std::string io = std::make_error_code(std::errc::io_error).message();
  const std::string full = std::make_error_code(std::errc::no_space_on_device).message();
  struct Case {
    std::string name;
    Step step;
    std::string file;  // the file name (or folder name) the step fails on
    std::errc error;
    std::string says;  // part of the failed call's message
    std::string_view data_file, day_backup;  // what they hold after the failed save
    std::vector<std::string> leftovers;
  } cases[] = {
      {"full disk writing the record file", Step::Append, "data.json.tmp", std::errc::no_space_on_device,
       "cannot write file: " + full, OLD, OLD, {}},
      {"record file's flush fails", Step::Sync, "data.json.tmp", std::errc::io_error, "cannot flush file: " + io,
       OLD, OLD, {}},
      {"record file's close fails", Step::Close, "data.json.tmp", std::errc::io_error, "cannot close file: " + io,
       OLD, OLD, {}},
      // The complete new document stays beside the record file; the next save replaces it.
      {"rename onto the record file fails", Step::Rename, "data.json", std::errc::io_error,
       "cannot rename file: " + io, OLD, OLD, {"data.json.tmp"}},
      {"data folder's flush fails", Step::SyncFolder, "home", std::errc::io_error, "cannot flush folder: " + io, NEW,
       OLD, {}},
      {"full disk writing the day's backup", Step::Append, "Zephrel_data_2025-03-14.json.tmp",
       std::errc::no_space_on_device, "cannot write file: " + full, NEW, OLD, {}},
      {"backups folder's flush fails", Step::SyncFolder, "backups", std::errc::io_error,
       "cannot flush folder: " + io, NEW, NEW, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(locations_.DATA_FILE, OLD);
    write_file(backup(), OLD);
    // As read at a start: a record file changed behind the program's back is not replaced.
    records_.record_file_read(digest_of(OLD));
    faulty_.fail(c.step, c.file, c.error);
    const int before = faulty_.failures();

    const CallOutcome failed = call("write_data", {std::string(NEW)});
    EXPECT_FALSE(failed.ok);
    EXPECT_NE(failed.text.find(c.says), std::string::npos) << failed.text;
    EXPECT_EQ(faulty_.failures(), before + 1);
    EXPECT_EQ(read_file(locations_.DATA_FILE), c.data_file);
    EXPECT_EQ(read_file(backup()), c.day_backup);
    EXPECT_EQ(leftovers(), c.leftovers);

    // The fault gone, the next save stores its document in both places and leaves nothing behind.
    faulty_.heal();
    EXPECT_EQ(call("write_data", {std::string(NEWER)}).text, "true");
    EXPECT_EQ(read_file(locations_.DATA_FILE), NEWER);
    EXPECT_EQ(read_file(backup()), NEWER);
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
  }
}

TEST_F(FaultsTest, ARestoreWhoseSnapshotCannotBeFlushedChangesNothing) {
  const fs::path chosen = locations_.BACKUP_DIR / "Zephrel_data_2025-03-01.json";
  write_file(chosen, NEW);
  window().answers = {chosen};
  faulty_.fail(Step::Sync, "before_restore_20250314_093005.json.tmp", std::errc::io_error);

  const CallOutcome failed = call("pick_backup", {});
  EXPECT_FALSE(failed.ok);
  EXPECT_NE(failed.text.find("cannot flush file"), std::string::npos) << failed.text;
  EXPECT_EQ(read_file(locations_.DATA_FILE), OLD);
  EXPECT_FALSE(fs::exists(locations_.BACKUP_DIR / "before_restore_20250314_093005.json"));
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
  EXPECT_TRUE(window().loaded_pages.empty());
}

// A record file that is there but cannot be read is no file that reads as nothing: the start
// must not hand the page a seed of null, whose first save would replace every record in it. A
// resource that cannot be read ends the start as well, before anything is written.
TEST_F(FaultsTest, AStartThatCannotReadEndsAndChangesNothing) {
  struct Case {
    std::string name;
    Step step;
    std::string file;
  } cases[] = {
      {"record file cannot be opened", Step::Open, "data.json"},
      {"record file's read breaks off", Step::Read, "data.json"},
      {"page cannot be read", Step::Read, "zephrel.html"},
      {"bridge script cannot be opened", Step::Open, "bridge.js"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    faulty_.fail(c.step, c.file, std::errc::io_error);
    EXPECT_THROW(build_start_page(locations_, [] { return std::tm{}; }), std::filesystem::filesystem_error);
    faulty_.heal();
    EXPECT_FALSE(fs::exists(locations_.APP_DIR / "index.html"));
    EXPECT_EQ(read_file(locations_.DATA_FILE), OLD);
    for (const auto& [name, content] : tree(locations_.HOME)) {
      EXPECT_FALSE(name.find("unreadable_data_") != std::string::npos) << name << ": kept as if it read as nothing";
    }
  }
  // Healed, the same file starts as usual.
  EXPECT_NE(read_file(build_start_page(locations_, [] { return std::tm{}; })).find("\"old\": 1"), std::string::npos);
}

// A folder that cannot be made: the save fails there and says so; what was written before stays.
TEST_F(FaultsTest, ABackupsFolderThatCannotBeMadeFailsTheSaveAfterTheRecordFile) {
  fs::remove_all(locations_.BACKUP_DIR);
  faulty_.fail(Step::CreateFolder, "backups", std::errc::permission_denied);
  const CallOutcome failed = call("write_data", {std::string(NEW)});
  EXPECT_FALSE(failed.ok);
  EXPECT_NE(failed.text.find("cannot create directory"), std::string::npos) << failed.text;
  EXPECT_EQ(read_file(locations_.DATA_FILE), NEW);
  EXPECT_FALSE(fs::exists(locations_.BACKUP_DIR));
  EXPECT_EQ(leftovers(), std::vector<std::string>{});

  faulty_.heal();
  EXPECT_EQ(call("write_data", {std::string(NEWER)}).text, "true");
  EXPECT_EQ(read_file(backup()), NEWER);
}

// Pruning is housekeeping: a backups folder that cannot be listed leaves every backup, and the
// save, done by then, still says true. The next save that can list it prunes as usual.
TEST_F(FaultsTest, ABackupsFolderThatCannotBeListedIsNotPrunedAndTheSaveSucceeds) {
  for (int day = 1; day <= 15; ++day) {
    write_file(locations_.BACKUP_DIR /
                   ("Zephrel_data_2025-02-" + std::string(day < 10 ? "0" : "") + std::to_string(day) + ".json"),
               OLD);
  }
  const auto backups = [&] { return tree(locations_.BACKUP_DIR).size(); };
  faulty_.fail(Step::List, "backups", std::errc::io_error);
  EXPECT_EQ(call("write_data", {std::string(NEW)}).text, "true");
  EXPECT_GE(faulty_.failures(), 1);
  EXPECT_EQ(read_file(locations_.DATA_FILE), NEW);
  EXPECT_EQ(read_file(backup()), NEW);
  EXPECT_EQ(backups(), 16u);

  faulty_.heal();
  EXPECT_EQ(call("write_data", {std::string(NEWER)}).text, "true");
  EXPECT_EQ(backups(), 14u);
}

// A restore whose reads fail: the chosen file unreadable is "bad"; the record file unreadable for
// its snapshot is a failed call. Either way nothing is restored and nothing changes.
TEST_F(FaultsTest, ARestoreThatCannotReadChangesNothing) {
  const fs::path chosen = locations_.BACKUP_DIR / "Zephrel_data_2025-03-01.json";
  write_file(chosen, NEW);
  struct Case {
    std::string name;
    Step step;
    std::string file;
    bool ok;           // a result (not a failed call)
    std::string says;  // the result, or part of the failed call's message
  } cases[] = {
      {"chosen file cannot be opened", Step::Open, "Zephrel_data_2025-03-01.json", true, "\"bad\""},
      {"chosen file's read breaks off", Step::Read, "Zephrel_data_2025-03-01.json", true, "\"bad\""},
      {"record file cannot be read for the snapshot", Step::Read, "data.json", false, "cannot read file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    window().answers = {chosen};
    faulty_.fail(c.step, c.file, std::errc::io_error);
    const CallOutcome outcome = call("pick_backup", {});
    faulty_.heal();
    EXPECT_EQ(outcome.ok, c.ok);
    EXPECT_NE(outcome.text.find(c.says), std::string::npos) << outcome.text;
    EXPECT_EQ(read_file(locations_.DATA_FILE), OLD);
    EXPECT_FALSE(fs::exists(locations_.BACKUP_DIR / "before_restore_20250314_093005.json"));
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
    EXPECT_TRUE(window().loaded_pages.empty());
  }
}

// A start reads the record file once, as its seed is made; a restore reads the chosen file once
// and the record file once (for its snapshot), and makes the page from the bytes it restored.
TEST_F(FaultsTest, TheRecordFileIsReadOncePerStartAndPerRestore) {
  EXPECT_NE(read_file(build_start_page(locations_, [] { return std::tm{}; })).find("\"old\": 1"), std::string::npos);
  EXPECT_EQ(faulty_.reads_of("data.json"), 1);

  const fs::path chosen = locations_.BACKUP_DIR / "Zephrel_data_2025-03-01.json";
  write_file(chosen, NEW);
  window().answers = {chosen};
  EXPECT_EQ(call("pick_backup", {}).text, "\"ok\"");
  EXPECT_EQ(faulty_.reads_of("Zephrel_data_2025-03-01.json"), 1);
  EXPECT_EQ(faulty_.reads_of("data.json"), 2);
  ASSERT_EQ(window().loaded_pages.size(), 1u);
  EXPECT_NE(window().loaded_pages[0].page.find("\"new\": 2"), std::string::npos);
}

}  // namespace
}  // namespace zephrel
