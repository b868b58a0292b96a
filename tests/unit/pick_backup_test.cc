// Restoring a backup chosen in the open dialog.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>

#include "core/atomic_write.h"
#include "core/file_uri.h"
#include "core/record_reader.h"
#include "unit/api_fixture.h"

namespace zephrel {
namespace {

using testing::ApiTest;
using testing::local_time;
using testing::read_file;
using testing::ShownDialog;
using testing::tree;
using testing::write_file;
namespace fs = std::filesystem;

// Drives pick_backup through a scripted window: a test queues the paths the dialog will return in
// window().answers, makes the call, then compares the files on disk and the pages loaded. The call
// returns "ok" after a restore, "" after a cancel and "bad" for a file that is no backup, and
// throws when the restore itself fails. A successful restore first saves the current record file
// as a before_restore snapshot, then replaces it, then loads the page again.
class PickBackupTest : public ApiTest {
 protected:
  // Each test starts with a readable record file, since gtest builds a new fixture for each one.
  // Tests about a missing or damaged record must remove or overwrite it first.
  PickBackupTest() { write_file(locations_.DATA_FILE, CURRENT); }

  fs::path index() const { return locations_.APP_DIR / "index.html"; }
  fs::path snapshot(std::string_view name) const { return locations_.BACKUP_DIR / std::string(name); }

  static constexpr std::string_view CURRENT = "{\"ls\": {\"current\": 1}}";
  // The uneven spacing, the line break and the extra key make a byte-for-byte copy distinguishable
  // from a document that was parsed and written out again.
  static constexpr std::string_view CHOSEN = "{ \"ls\": {\"restored\": 2},\n  \"extra\": \"kept\" }\n";
};

TEST_F(PickBackupTest, RestoresTheChosenBytesAndReloadsThePage) {
  const fs::path chosen = locations_.BACKUP_DIR / "Zephrel_data_2025-03-01.json";
  write_file(chosen, CHOSEN);
  window().answers = {chosen};
  EXPECT_EQ(api_.pick_backup(), "ok");

  ASSERT_EQ(window().dialogs.size(), 1u);
  EXPECT_EQ(window().dialogs[0].kind, ShownDialog::Kind::Open);
  EXPECT_EQ(window().dialogs[0].start_folder, locations_.BACKUP_DIR);
  EXPECT_EQ(window().dialogs[0].filter.description, "JSON");
  EXPECT_EQ(window().dialogs[0].filter.pattern, "*.json");

  EXPECT_EQ(read_file(locations_.DATA_FILE), CHOSEN);
  EXPECT_EQ(read_file(chosen), CHOSEN);
  // The name carries the fixture clock's time, 2025-03-14 09:30:05, and the content is the record
  // as it was before the restore.
  EXPECT_EQ(read_file(snapshot("before_restore_20250314_093005.json")), CURRENT);
  ASSERT_EQ(window().loaded_pages.size(), 1u);
  EXPECT_EQ(window().loaded_pages[0].uri, file_uri(index()));
  // The seed in the page is the same document written out anew: the line break and double spaces
  // of CHOSEN are gone here, although the record file keeps them.
  EXPECT_NE(window().loaded_pages[0].page.find(
                "<script>window.__SEED={\"ls\": {\"restored\": 2}, \"extra\": \"kept\"};"),
            std::string::npos);
}

TEST_F(PickBackupTest, CancelChangesNothing) {
  // The call creates this folder before it shows the dialog, so it must already exist for the two
  // trees to compare equal.
  fs::create_directories(locations_.BACKUP_DIR);
  const auto before = tree(dir_.path());
  // A dialog closed without an answer and one that returns an empty path both count as a cancel.
  window().answers = {std::nullopt, fs::path()};
  EXPECT_EQ(api_.pick_backup(), "");
  EXPECT_EQ(api_.pick_backup(), "");
  EXPECT_EQ(tree(dir_.path()), before);
  EXPECT_TRUE(window().loaded_pages.empty());
  EXPECT_EQ(clock_reads_, 0);
}

TEST_F(PickBackupTest, BackupsFolderIsCreatedForTheDialog) {
  window().answers = {std::nullopt};
  EXPECT_EQ(api_.pick_backup(), "");
  EXPECT_TRUE(fs::is_directory(locations_.BACKUP_DIR));
}

TEST_F(PickBackupTest, FilesThatAreNoRecordDocumentGiveBad) {
  // Strict reading refuses even a byte order mark before a good document. The UTF-16 entries need
  // explicit sizes because of their NULs: nine characters take 18 bytes, and the mark adds 2. The
  // rest fail on syntax, on an "ls" that is missing or no object, or on invalid UTF-8.
  const std::string_view files[] = {
      "\xEF\xBB\xBF{\"ls\": {}}",
      std::string_view("\xFF\xFE{\0\"\0l\0s\0\"\0:\0{\0}\0}\0", 20),
      std::string_view("{\0\"\0l\0s\0\"\0:\0{\0}\0}\0", 18),
      "",
      "not json",
      "[{\"ls\": {}}]",
      "{\"ls\": [1, 2]}",
      "{\"ls\": \"{}\"}",
      "{\"other\": {}}",
      "{\"ls\": {\"t\": \"\xC0\xAF\"}}",
  };
  fs::create_directories(locations_.BACKUP_DIR);
  const fs::path chosen = dir_ / "chosen.json";
  for (std::string_view bytes : files) {
    write_file(chosen, bytes);
    // Taken after the chosen file is written, so any difference found later comes from the call
    // itself.
    const auto before = tree(dir_.path());
    window().answers = {chosen};
    EXPECT_EQ(api_.pick_backup(), "bad") << bytes;
    EXPECT_EQ(tree(dir_.path()), before) << bytes;
  }
  // A missing file and a folder at the chosen path are no documents either.
  window().answers = {dir_ / "missing.json", locations_.BACKUP_DIR};
  EXPECT_EQ(api_.pick_backup(), "bad");
  EXPECT_EQ(api_.pick_backup(), "bad");
  EXPECT_TRUE(window().loaded_pages.empty());
  // The clock is read to name a snapshot, so zero reads show that each file was refused before
  // that step.
  EXPECT_EQ(clock_reads_, 0);
}

// A chosen pipe must not block the call (and every save queued behind it), a device must not be
// read without end, and a file over the reader's limit is no document.
TEST_F(PickBackupTest, ChosenFilesThatCouldBlockOrNeverEndGiveBadAtOnce) {
  // Opening a pipe for reading normally waits until somebody opens it for writing, and here nobody
  // does.
  const fs::path pipe = dir_ / "pipe.json";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const fs::path oversized = dir_ / "oversized.json";
  write_file(oversized, "{\"ls\": {}}");
  // Just one byte over the limit, so the test also pins where the limit lies.
  fs::resize_file(oversized, MAX_DOCUMENT_BYTES + 1);  // sparse: no disk space taken
  fs::create_directories(locations_.BACKUP_DIR);
  // Only the home folder is compared, which leaves out the pipe and the oversized file that sit
  // beside it.
  const auto before = tree(dir_.path() / "home");

  for (const fs::path& chosen : {pipe, fs::path("/dev/zero"), oversized}) {
    window().answers = {chosen};
    // The call runs on its own thread so that the test can notice a hang. The future's destructor
    // would wait for that thread as well, so a reader stuck on the pipe has to be released before
    // the test can end.
    auto result = std::async(std::launch::async, [&] { return api_.pick_backup(); });
    // The 20 seconds are an upper bound and not a delay: the wait ends as soon as the call
    // returns.
    if (result.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
      ADD_FAILURE() << chosen << ": the restore is still reading";
      // Let a reader stuck on the pipe go, so the test can end.
      if (chosen == pipe) ::close(::open(pipe.c_str(), O_WRONLY));
    }
    EXPECT_EQ(result.get(), "bad") << chosen;
  }
  EXPECT_EQ(tree(dir_.path() / "home"), before);
  EXPECT_TRUE(window().loaded_pages.empty());
}

TEST_F(PickBackupTest, NoRecordFileMeansNoSnapshot) {
  fs::remove(locations_.DATA_FILE);
  write_file(dir_ / "chosen.json", CHOSEN);
  window().answers = {dir_ / "chosen.json"};
  EXPECT_EQ(api_.pick_backup(), "ok");
  EXPECT_EQ(read_file(locations_.DATA_FILE), CHOSEN);
  // The chosen file lies outside the backups folder, so an empty folder proves that no snapshot
  // was made.
  EXPECT_TRUE(fs::is_empty(locations_.BACKUP_DIR));
  EXPECT_EQ(clock_reads_, 0);
}

TEST_F(PickBackupTest, DamagedRecordFileIsKeptByteForByteAsTheSnapshot) {
  // The explicit size keeps the NUL in the middle from ending the string. Of the 14 bytes, 13 are
  // spelled out and the last is the literal's own terminating NUL.
  const std::string damaged("\xEF\xBB\xBF{\"ls\": {\x00\xFF", 14);
  write_file(locations_.DATA_FILE, damaged);
  write_file(dir_ / "chosen.txt", CHOSEN);  // another extension, typed into the dialog
  window().answers = {dir_ / "chosen.txt"};
  EXPECT_EQ(api_.pick_backup(), "ok");
  EXPECT_EQ(read_file(snapshot("before_restore_20250314_093005.json")), damaged);
  EXPECT_EQ(read_file(locations_.DATA_FILE), CHOSEN);
}

TEST_F(PickBackupTest, TwoRestoresInOneSecondShareOneSnapshot) {
  write_file(dir_ / "first.json", "{\"ls\": {\"first\": 1}}");
  write_file(dir_ / "second.json", "{\"ls\": {\"second\": 2}}");
  window().answers = {dir_ / "first.json", dir_ / "second.json"};
  EXPECT_EQ(api_.pick_backup(), "ok");
  EXPECT_EQ(api_.pick_backup(), "ok");
  EXPECT_EQ(fs::directory_iterator(locations_.BACKUP_DIR)->path().filename(), "before_restore_20250314_093005.json");
  EXPECT_EQ(std::distance(fs::directory_iterator(locations_.BACKUP_DIR), fs::directory_iterator()), 1);
  // Both restores get the same snapshot name, so the second snapshot replaces the first. What
  // remains is the state just before the second restore, the content of first.json, and CURRENT is
  // no longer kept anywhere.
  EXPECT_EQ(read_file(snapshot("before_restore_20250314_093005.json")), "{\"ls\": {\"first\": 1}}");
  EXPECT_EQ(read_file(locations_.DATA_FILE), "{\"ls\": {\"second\": 2}}");
  EXPECT_EQ(window().loaded_pages.size(), 2u);
}

// Source and target are the same file here, so its bytes must be in memory before the replacement
// starts.
TEST_F(PickBackupTest, ChoosingTheRecordFileItselfRestoresIt) {
  window().answers = {locations_.DATA_FILE};
  EXPECT_EQ(api_.pick_backup(), "ok");
  EXPECT_EQ(read_file(locations_.DATA_FILE), CURRENT);
  EXPECT_EQ(read_file(snapshot("before_restore_20250314_093005.json")), CURRENT);
}

TEST_F(PickBackupTest, DailyBackupsAreLeftAsTheyWere) {
  for (int day = 1; day <= 16; ++day) {
    char name[64];
    std::snprintf(name, sizeof name, "Zephrel_data_2025-02-%02d.json", day);
    write_file(locations_.BACKUP_DIR / name, "{\"ls\": {}}");
  }
  const fs::path chosen = locations_.BACKUP_DIR / "Zephrel_data_2025-02-01.json";
  window().answers = {chosen};
  EXPECT_EQ(api_.pick_backup(), "ok");
  // The 16 daily files plus the new snapshot: a restore adds one file and clears out none, not
  // even the oldest, which is the one chosen here.
  EXPECT_EQ(std::distance(fs::directory_iterator(locations_.BACKUP_DIR), fs::directory_iterator()), 17);
  EXPECT_EQ(read_file(chosen), "{\"ls\": {}}");
}

// The bytes checked are the bytes restored: a change to the chosen file after it was read does
// not reach the record file.
TEST_F(PickBackupTest, RestoresTheBytesThatWereChecked) {
  const fs::path chosen = dir_ / "chosen.json";
  write_file(chosen, CHOSEN);
  // The clock is read for the snapshot's name, after the chosen file was checked and before the
  // record file is written. Changing the file at that moment would show up in the record file if
  // the call read it a second time.
  on_clock_read_ = [&] { write_file(chosen, "not a document"); };
  window().answers = {chosen};
  EXPECT_EQ(api_.pick_backup(), "ok");
  EXPECT_EQ(read_file(locations_.DATA_FILE), CHOSEN);
}

TEST_F(PickBackupTest, FailedPageAssemblyKeepsTheRestoredRecordFileAndDoesNotReload) {
  fs::remove(res(locations_, "bridge.js"));
  write_file(dir_ / "chosen.json", CHOSEN);
  window().answers = {dir_ / "chosen.json"};
  // The page is assembled only after the record file has been replaced, so a failure here reaches
  // the caller as an exception while the restore on disk stands.
  EXPECT_ANY_THROW(api_.pick_backup());
  EXPECT_EQ(read_file(locations_.DATA_FILE), CHOSEN);
  EXPECT_EQ(read_file(snapshot("before_restore_20250314_093005.json")), CURRENT);
  EXPECT_TRUE(window().loaded_pages.empty());
}

TEST_F(PickBackupTest, RecordFileThatCannotBeReplacedKeepsTheSnapshot) {
  fs::create_directories(temporary_sibling(locations_.DATA_FILE));  // the write cannot start
  write_file(dir_ / "chosen.json", CHOSEN);
  window().answers = {dir_ / "chosen.json"};
  EXPECT_THROW(api_.pick_backup(), fs::filesystem_error);
  EXPECT_EQ(read_file(locations_.DATA_FILE), CURRENT);
  // The snapshot is written before the replacement is tried, so it stays behind when the
  // replacement fails.
  EXPECT_EQ(read_file(snapshot("before_restore_20250314_093005.json")), CURRENT);
  EXPECT_TRUE(window().loaded_pages.empty());
}

TEST_F(PickBackupTest, RecordFileThatCannotBeReadRestoresNothing) {
  fs::remove(locations_.DATA_FILE);
  // Writing a file below that path turns the record file's place into a folder. Something is there
  // but can't be read, which must stop the restore; a record file that is simply missing does not.
  write_file(locations_.DATA_FILE / "inside", "a folder at the record file's place");
  write_file(dir_ / "chosen.json", CHOSEN);
  window().answers = {dir_ / "chosen.json"};
  EXPECT_THROW(api_.pick_backup(), fs::filesystem_error);
  EXPECT_TRUE(fs::is_directory(locations_.DATA_FILE));
  EXPECT_TRUE(fs::is_empty(locations_.BACKUP_DIR));
  EXPECT_TRUE(window().loaded_pages.empty());
}

TEST_F(PickBackupTest, NoWindowFailsBeforeAnythingIsCreated) {
  shell_.window.reset();
  EXPECT_THROW(api_.pick_backup(), std::runtime_error);
  // The window is checked first, so the backups folder, which is otherwise created for the dialog,
  // does not appear.
  EXPECT_FALSE(fs::exists(locations_.BACKUP_DIR));
}

// The copy the program kept of a record file it could not read is read leniently, as the page's
// own import reads it; what is restored is the document part's bytes as they stand in the file.
TEST_F(PickBackupTest, KeptCopyOfAnUnreadableRecordFileIsRestoredFromItsDocumentPart) {
  using namespace std::string_view_literals;  // a NUL inside the file
  const std::string_view BAD = "bad";
  // A file that reads whole is restored whole, trailing line break included. Otherwise the part
  // ends at the brace that closes the first document: in the case with a mark, a line break, the
  // document and stray bytes, the leading line break stays while everything after the brace goes.
  // One byte order mark is dropped, but a second one makes the file unreadable.
  const struct {
    std::string_view kept;
    std::string_view restored;  // BAD: nothing restored
  } cases[] = {
      {"\xEF\xBB\xBF{\"ls\": {\"a\": \"1\"}}", "{\"ls\": {\"a\": \"1\"}}"},
      {"{\r\n  \"ls\": {\"a\": \"1\"}\r\n}\r\n", "{\r\n  \"ls\": {\"a\": \"1\"}\r\n}\r\n"},
      {"{\"ls\": {\"a\": \"1\"}}\x00\x00garbage"sv, "{\"ls\": {\"a\": \"1\"}}"},
      {"{\"ls\": {\"a\": \"1\"}}\n{\"ls\": {\"b\"", "{\"ls\": {\"a\": \"1\"}}"},
      {"\xEF\xBB\xBF\r\n{\"ls\": {\"a\": \"1\"}}\r\n\xFF\xFE", "\r\n{\"ls\": {\"a\": \"1\"}}"},
      // Brackets and quotes inside strings do not end the document.
      {"{\"ls\": {\"a\": \"}]\\\"{\"}, \"x\": [{}]}}tail", "{\"ls\": {\"a\": \"}]\\\"{\"}, \"x\": [{}]}"},
      {"{\"ls\": {\"a\": \"1\"}, \"extra\": [1, 2]} trailing", "{\"ls\": {\"a\": \"1\"}, \"extra\": [1, 2]}"},
      // What still does not read.
      {"{\"ls\": {\"a\": \"1\"", BAD},
      {"\xEF\xBB\xBF{\"ls\": {\"a\": ", BAD},
      {"x{\"ls\": {}}", BAD},
      {"\xEF\xBB\xBF\xEF\xBB\xBF{\"ls\": {}}", BAD},
      {"\xEF\xBB\xBF[{\"ls\": {}}]", BAD},
      {"{\"ls\": [1]}garbage", BAD},
      {"{\"other\": {}}garbage", BAD},
      {"{\"ls\": {\"a\": \"\xC0\xAF\"}}garbage", BAD},
      {"{\"ls\": {\"a\": 1,}}", BAD},
      {"", BAD},
  };
  const fs::path kept = locations_.BACKUP_DIR / "unreadable_data_20250313_080000.json";
  for (const auto& c : cases) {
    write_file(locations_.DATA_FILE, CURRENT);
    // Without this, a snapshot from an earlier round could satisfy the check below. Removing a
    // file that does not exist is no error, which covers the first round.
    fs::remove(snapshot("before_restore_20250314_093005.json"));
    write_file(kept, c.kept);
    const auto before = tree(dir_.path());
    window().answers = {kept};
    if (c.restored == BAD) {
      EXPECT_EQ(api_.pick_backup(), "bad") << c.kept;
      EXPECT_EQ(tree(dir_.path()), before) << c.kept;
      continue;
    }
    EXPECT_EQ(api_.pick_backup(), "ok") << c.kept;
    EXPECT_EQ(read_file(locations_.DATA_FILE), c.restored) << c.kept;
    EXPECT_EQ(read_file(snapshot("before_restore_20250314_093005.json")), CURRENT) << c.kept;
    EXPECT_EQ(read_file(kept), c.kept) << "the kept copy stays as it was";
  }
}

// Leniency is for the program's own kept copy only: the same bytes under another name, or under
// that name outside the backups folder, are no backup.
TEST_F(PickBackupTest, LenientReadingIsForTheKeptCopyAlone) {
  const std::string_view bytes = "\xEF\xBB\xBF{\"ls\": {\"a\": \"1\"}}garbage";
  // Each path misses one condition: the first two have other names, the third lacks the time in
  // its name, and the last two have a proper name but lie outside the backups folder.
  const fs::path chosen[] = {
      locations_.BACKUP_DIR / "Zephrel_data_2025-03-13.json",
      locations_.BACKUP_DIR / "before_restore_20250313_080000.json",
      locations_.BACKUP_DIR / "unreadable_data_.json",
      dir_ / "unreadable_data_20250313_080000.json",
      locations_.HOME / "unreadable_data_20250313_080000.json",
  };
  for (const fs::path& file : chosen) {
    write_file(file, bytes);
    const auto before = tree(dir_.path());
    window().answers = {file};
    EXPECT_EQ(api_.pick_backup(), "bad") << file;
    EXPECT_EQ(tree(dir_.path()), before) << file;
  }
  // Reached another way, the backups folder is still the backups folder.
  const fs::path kept = locations_.BACKUP_DIR / "unreadable_data_20250313_080000.json";
  write_file(kept, bytes);
  // The path goes up out of the backups folder and back in, so comparing the paths as plain text
  // would wrongly refuse it.
  window().answers = {locations_.BACKUP_DIR / ".." / "backups" / kept.filename()};
  EXPECT_EQ(api_.pick_backup(), "ok");
  EXPECT_EQ(read_file(locations_.DATA_FILE), "{\"ls\": {\"a\": \"1\"}}");
  EXPECT_NE(window().loaded_pages.back().page.find("<script>window.__SEED={\"ls\": {\"a\": \"1\"}};"), std::string::npos);
}

}  // namespace
}  // namespace zephrel
