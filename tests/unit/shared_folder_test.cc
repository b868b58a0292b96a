// Two computers saving into one data folder: a save never replaces a record file that another
// computer changed since this one read it, and the lock file beside it lets one computer at a time
// compare and replace, with leftovers of a stopped computer broken and live locks waited for.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/backups.h"
#include "core/env.h"
#include "core/page_assembly.h"
#include "core/path_text.h"
#include "core/shared_folder.h"
#include "unit/api_fixture.h"
#include "unit/faulty_env.h"

namespace zephrel::testing {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view MINE = "{\"ls\": {\"korvena-zaiko-v1\": \"[1]\"}}";
constexpr std::string_view THEIRS = "{\"ls\": {\"korvena-zaiko-v1\": \"[1,2]\"}}";
constexpr std::string_view NEXT = "{\"ls\": {\"korvena-zaiko-v1\": \"[1,3]\"}}";

// A window whose page answers the records-changed event: it takes the document in or not.
class PageWindow : public FakeWindow {
 public:
  bool takes = true;
  std::vector<std::string> scripts;
  ScriptValue evaluate(const std::string& script) override {
    scripts.push_back(script);
    return ScriptValue{.truthy = takes, .text = std::nullopt};
  }
};

TEST(ContentDigestTest, IsXxh64OfTheBytesWhateverTheyArriveIn) {
  // The low 32 bits of XXH64 are the content checksum zstd writes (zstd --check), which gave these.
  EXPECT_EQ(digest_of("").hash, 0xEF46DB3751D8E999ULL);
  EXPECT_EQ(digest_of("a").hash & 0xFFFFFFFFu, 0xA98C6E5BULL);
  std::string long_text;
  for (int i = 0; i < 7; ++i) long_text += "0123456789abcdef";
  long_text += "xyz";
  EXPECT_EQ(digest_of(long_text).hash & 0xFFFFFFFFu, 0x89235B4AULL);

  const ContentDigest whole = digest_of(long_text);
  EXPECT_TRUE(whole.present);
  EXPECT_EQ(whole.size, long_text.size());
  for (std::size_t piece : {1u, 3u, 7u, 31u, 32u, 33u, 64u, 100u}) {
    Digester digester;
    for (std::size_t at = 0; at < long_text.size(); at += piece)
      digester.update(std::string_view(long_text).substr(at, piece));
    EXPECT_EQ(digester.finish(), whole) << "pieces of " << piece;
  }
  EXPECT_NE(digest_of(MINE), digest_of(THEIRS));
  EXPECT_NE(digest_of(""), no_file_digest());
}

TEST(LockTextTest, ReadsBackWhatItWrites) {
  const LockOwner owner{.host = "till-1", .pid = 4242, .time = 1797000000};
  const std::optional<LockOwner> read = parse_lock_text(lock_text(owner));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->host, "till-1");
  EXPECT_EQ(read->pid, 4242);
  EXPECT_EQ(read->time, 1797000000);
  for (std::string_view broken : {"", "host: a\npid: 1\n", "host: a\npid: x\ntime: 5\n", "\0\0\0"}) {
    EXPECT_FALSE(parse_lock_text(broken)) << broken;
  }
}

// The command object with a lock whose clock and waits the test drives.
class SharedFolderTest : public ApiTest {
 protected:
  SharedFolderTest() {
    shell_.window = std::make_unique<PageWindow>();
    LockSettings settings;
    settings.stale_after = std::chrono::seconds(30);
    settings.wait_for = std::chrono::milliseconds(2000);
    settings.poll = std::chrono::milliseconds(100);
    settings.now = [this] { return clock_; };
    settings.sleep = [this](std::chrono::milliseconds pause) {
      ++sleeps_;
      if (while_waiting_) while_waiting_();
      clock_ += pause.count() / 1000 + 1;
    };
    shared_records_ = std::make_unique<RecordKeeper>(locations_, shell_, settings);
    shared_api_ = std::make_unique<Api>(locations_, shell_, *shared_records_, [this] { return now_; });
  }

  PageWindow& page() { return static_cast<PageWindow&>(*shell_.window); }
  fs::path lock_file() const { return lock_file_of(locations_.DATA_FILE); }
  std::string host() const {
    std::string name;
    platform_env().host_name(name);
    return name;
  }
  // Everything in the data folder beside data.json's lock, as leftovers of breaking it.
  std::vector<std::string> lock_leftovers() const {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(locations_.HOME)) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with("data.json.lock")) found.push_back(name);
    }
    return found;
  }

  std::int64_t clock_ = 1797000000;
  int sleeps_ = 0;
  std::function<void()> while_waiting_;
  std::unique_ptr<RecordKeeper> shared_records_;
  std::unique_ptr<Api> shared_api_;
};

TEST_F(SharedFolderTest, SavesOnlyOverWhatThisComputerLastReadOrWrote) {
  struct Case {
    const char* name;
    std::optional<std::string_view> read;  // what the start read (nothing: not told)
    std::optional<std::string_view> disk;  // what data.json holds at the save (nothing: no file)
    bool saved;
  } cases[] = {
      {"unchanged since read", MINE, MINE, true},
      {"changed by another computer", MINE, THEIRS, false},
      {"created by another computer after a start without one", std::nullopt, THEIRS, false},
      {"removed since (the data folder emptied)", MINE, std::nullopt, true},
      {"already holding the text saved", MINE, NEXT, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(locations_.HOME);
    page().scripts.clear();
    shared_records_->record_file_read(c.read ? digest_of(*c.read) : no_file_digest());
    if (c.disk) write_file(locations_.DATA_FILE, *c.disk);

    EXPECT_EQ(shared_api_->write_data(std::string(NEXT)), c.saved);
    if (c.saved) {
      EXPECT_EQ(read_file(locations_.DATA_FILE), NEXT);
      EXPECT_EQ(read_file(locations_.BACKUP_DIR / daily_backup_name(now_)), NEXT);
      EXPECT_TRUE(page().scripts.empty());
    } else {
      // Nothing written, not even the day's backup; the page is handed what is on disk.
      EXPECT_EQ(read_file(locations_.DATA_FILE), *c.disk);
      EXPECT_FALSE(fs::exists(locations_.BACKUP_DIR));
      ASSERT_EQ(page().scripts.size(), 1u);
      EXPECT_NE(page().scripts[0].find("zephrel-records-changed"), std::string::npos);
      EXPECT_NE(page().scripts[0].find("\\\"[1,2]\\\""), std::string::npos) << page().scripts[0];
    }
    EXPECT_EQ(lock_leftovers(), std::vector<std::string>{});
  }
}

TEST_F(SharedFolderTest, ASaveRefusedAsTheWindowClosesStaysBesideTheRecordFileForTheNextLook) {
  constexpr std::string_view LAST = "{\"ls\": {\"korvena-zaiko-v1\": \"[1,3,4]\"}}";
  for (const bool window_gone : {true, false}) {
    SCOPED_TRACE(window_gone ? "the window is gone" : "the window is closing");
    fs::remove_all(locations_.HOME);
    shell_.window = std::make_unique<PageWindow>();
    shared_records_->record_file_read(digest_of(MINE));
    write_file(locations_.DATA_FILE, THEIRS);
    page().is_closing = true;
    std::unique_ptr<FakeWindow> away;
    if (window_gone) away = std::move(shell_.window);

    // The page's last save and the one it sent beside it: neither offered to a page that merges
    // nothing any more, both kept whole, neither over the other.
    EXPECT_FALSE(shared_api_->write_data(std::string(NEXT)));
    EXPECT_FALSE(shared_api_->write_data(std::string(LAST)));
    EXPECT_EQ(read_file(locations_.DATA_FILE), THEIRS);
    const std::vector<fs::path> copies = conflict_copies_beside(locations_.DATA_FILE);
    ASSERT_EQ(copies.size(), 2u);
    std::vector<std::string> texts = {read_file(copies[0]), read_file(copies[1])};
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ(texts, (std::vector<std::string>{std::string(LAST), std::string(NEXT)}));
    EXPECT_NE(copies[0].filename().string().find(host() + "'s conflicted copy "), std::string::npos)
        << copies[0];
    // What this computer last read, sent again on leaving, brings nothing: no copy of it.
    EXPECT_FALSE(shared_api_->write_data(std::string(MINE)));
    EXPECT_EQ(conflict_copies_beside(locations_.DATA_FILE).size(), 2u);
    // Nor is anything found by a look offered to a page on its way out.
    shared_records_->look_for_changes_elsewhere();
    if (away) shell_.window = std::move(away);
    EXPECT_TRUE(page().scripts.empty());

    if (window_gone) continue;
    // The next page to look (this computer's next start, or the other computer's) is offered
    // them like a sync engine's copies, after the record file itself.
    shell_.window = std::make_unique<PageWindow>();
    shared_records_->look_for_changes_elsewhere();
    ASSERT_EQ(page().scripts.size(), 3u);
    EXPECT_NE(page().scripts[1].find("conflicted copy"), std::string::npos);
    EXPECT_NE(page().scripts[2].find("conflicted copy"), std::string::npos);
  }
}

TEST_F(SharedFolderTest, WhatThePageTookInIsWhatTheNextSaveMayReplace) {
  shared_records_->record_file_read(digest_of(MINE));
  write_file(locations_.DATA_FILE, THEIRS);

  // A page that knows nothing of merging keeps being refused: their records are never lost.
  page().takes = false;
  EXPECT_FALSE(shared_api_->write_data(std::string(NEXT)));
  EXPECT_FALSE(shared_api_->write_data(std::string(NEXT)));
  EXPECT_EQ(read_file(locations_.DATA_FILE), THEIRS);

  // It stays open and keeps its change: nothing is put beside the record file for it.
  EXPECT_TRUE(conflict_copies_beside(locations_.DATA_FILE).empty());

  // A page that takes them in saves its merge over them.
  page().takes = true;
  EXPECT_FALSE(shared_api_->write_data(std::string(NEXT)));
  EXPECT_TRUE(shared_api_->write_data(std::string(NEXT)));
  EXPECT_EQ(read_file(locations_.DATA_FILE), NEXT);
}

TEST_F(SharedFolderTest, ALookOffersAChangeMadeElsewhereOnceUntilThePageTakesIt) {
  write_file(locations_.DATA_FILE, MINE);
  shared_records_->record_file_read(digest_of(MINE));
  shared_records_->look_for_changes_elsewhere();
  EXPECT_TRUE(page().scripts.empty()) << "nothing changed";

  write_file(locations_.DATA_FILE, THEIRS);
  page().takes = false;  // the user is in the middle of an edit
  shared_records_->look_for_changes_elsewhere();
  ASSERT_EQ(page().scripts.size(), 1u);
  EXPECT_NE(page().scripts[0].find("watch:true"), std::string::npos);
  EXPECT_FALSE(shared_api_->write_data(std::string(NEXT))) << "not taken: still refused";

  page().takes = true;
  page().scripts.clear();
  shared_records_->look_for_changes_elsewhere();
  EXPECT_EQ(page().scripts.size(), 1u);
  shared_records_->look_for_changes_elsewhere();
  EXPECT_EQ(page().scripts.size(), 1u) << "taken in: no second offer";
  EXPECT_TRUE(shared_api_->write_data(std::string(NEXT)));
  EXPECT_EQ(read_file(locations_.DATA_FILE), NEXT);
}

// Marks that never change, as on a file system whose clock is too coarse to tell two saves apart.
class FrozenMarksEnv : public FaultyEnv {
 public:
  std::error_code status(const fs::path& path, FileStatus& out) override {
    const std::error_code error = FaultyEnv::status(path, out);
    out.marks = {.modified = 1};
    return error;
  }
};

TEST_F(SharedFolderTest, ALookReadsTheRecordFileOnlyWhenItsMarksChanged) {
  FaultyEnv counting;
  ScopedEnv scoped(counting);
  write_file(locations_.DATA_FILE, MINE);
  shared_records_->record_file_read(digest_of(MINE));
  const int before = counting.reads_of("data.json");
  for (int look = 0; look < 5; ++look) shared_records_->look_for_changes_elsewhere();
  EXPECT_EQ(counting.reads_of("data.json"), before + 1) << "read once, then left alone while unchanged";

  // The same size and the same second, written in place and renamed onto it: both are seen.
  constexpr std::string_view SAME_SIZE_1 = "{\"ls\": {\"korvena-zaiko-v1\": \"[7]\"}}";
  constexpr std::string_view SAME_SIZE_2 = "{\"ls\": {\"korvena-zaiko-v1\": \"[8]\"}}";
  write_file(locations_.DATA_FILE, SAME_SIZE_1);
  shared_records_->look_for_changes_elsewhere();
  ASSERT_EQ(page().scripts.size(), 1u) << "written in place";
  write_file(locations_.HOME / "incoming.json", SAME_SIZE_2);
  fs::rename(locations_.HOME / "incoming.json", locations_.DATA_FILE);
  shared_records_->look_for_changes_elsewhere();
  ASSERT_EQ(page().scripts.size(), 2u) << "renamed onto it";
  EXPECT_NE(page().scripts[1].find("[8]"), std::string::npos);
}

TEST_F(SharedFolderTest, MarksThatCannotTellSavesApartStillLetEveryTwelfthLookRead) {
  FrozenMarksEnv frozen;
  ScopedEnv scoped(frozen);
  write_file(locations_.DATA_FILE, MINE);
  shared_records_->record_file_read(digest_of(MINE));
  shared_records_->look_for_changes_elsewhere();
  write_file(locations_.DATA_FILE, THEIRS);
  for (int look = 1; look < LOOKS_BETWEEN_READS; ++look) shared_records_->look_for_changes_elsewhere();
  EXPECT_TRUE(page().scripts.empty());
  shared_records_->look_for_changes_elsewhere();
  EXPECT_EQ(page().scripts.size(), 1u) << "found at the latest after LOOKS_BETWEEN_READS looks";
}

TEST_F(SharedFolderTest, AFileThatIsNoDocumentIsKeptBeforeItIsReplaced) {
  shared_records_->record_file_read(digest_of(MINE));
  write_file(locations_.DATA_FILE, "{\"ls\": {\"korvena");  // cut short by a sync engine
  EXPECT_TRUE(shared_api_->write_data(std::string(NEXT)));
  EXPECT_EQ(read_file(locations_.DATA_FILE), NEXT);
  EXPECT_EQ(read_file(locations_.BACKUP_DIR / unreadable_copy_name(now_)), "{\"ls\": {\"korvena");
}

TEST_F(SharedFolderTest, TheStartRemembersTheBytesItMadeTheSeedOf) {
  struct Case {
    const char* name;
    std::optional<std::string> file;
  } cases[] = {
      {"a document", std::string(MINE)},
      {"white space after it", std::string(MINE) + " \n\t "},
      {"a repeated name (read whole)", "{\"ls\": {\"a\": 1, \"a\": 2}}"},
      {"no file", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(locations_.HOME);
    if (c.file) write_file(locations_.DATA_FILE, *c.file);
    ContentDigest read{.present = true, .size = 99, .hash = 99};
    build_start_page(
        locations_, [this] { return now_; }, &read);
    EXPECT_EQ(read, c.file ? digest_of(*c.file) : no_file_digest());
  }
}

TEST_F(SharedFolderTest, TheLockIsTakenWaitedForOrBrokenAsItsOwnerSays) {
  const std::string other = "till-" + host();
  struct Case {
    const char* name;
    std::string lock;  // what data.json.lock holds before the save
    bool saved;        // false: the save fails, saying who holds the lock
    bool waits;
  } cases[] = {
      {"another computer's lock, 31 s old", lock_text({other, 77, clock_ - 31}), true, false},
      {"another computer's lock, 5 s old", lock_text({other, 77, clock_ - 5}), false, true},
      {"this computer's, of a process that has ended", lock_text({host(), 999999999, clock_}), true, false},
      {"this computer's, of this very process (left by a failed release)", lock_text({host(), getpid(), clock_}), true,
       false},
      {"this computer's, of a process that runs", lock_text({host(), getppid(), clock_}), false, true},
      {"no lock at all that stays as it is for the whole wait", "garbage", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(locations_.HOME);
    write_file(locations_.DATA_FILE, MINE);
    shared_records_->record_file_read(digest_of(MINE));
    write_file(lock_file(), c.lock);
    sleeps_ = 0;

    if (c.saved) {
      EXPECT_TRUE(shared_api_->write_data(std::string(NEXT)));
      EXPECT_EQ(read_file(locations_.DATA_FILE), NEXT);
      EXPECT_EQ(lock_leftovers(), std::vector<std::string>{});
    } else {
      try {
        shared_api_->write_data(std::string(NEXT));
        ADD_FAILURE() << "the save went on under a live lock";
      } catch (const RecordFileBusy& busy) {
        EXPECT_NE(std::string(busy.what()).find("another computer"), std::string::npos);
      }
      EXPECT_EQ(read_file(locations_.DATA_FILE), MINE);
      EXPECT_EQ(read_file(lock_file()), c.lock);  // never taken from its owner
    }
    EXPECT_EQ(sleeps_ > 0, c.waits) << sleeps_;
  }
}

TEST_F(SharedFolderTest, ALockLetGoDuringTheWaitIsTaken) {
  write_file(locations_.DATA_FILE, MINE);
  shared_records_->record_file_read(digest_of(MINE));
  write_file(lock_file(), lock_text({"till-" + host(), 77, clock_}));
  while_waiting_ = [&] {
    if (sleeps_ == 3) fs::remove(lock_file());
  };
  EXPECT_TRUE(shared_api_->write_data(std::string(NEXT)));
  EXPECT_EQ(sleeps_, 3);
  EXPECT_EQ(read_file(locations_.DATA_FILE), NEXT);
  EXPECT_EQ(lock_leftovers(), std::vector<std::string>{});
}

TEST_F(SharedFolderTest, AFailedSaveReleasesTheLockAndItsOwnTextIsNoChangeElsewhere) {
  FaultyEnv faulty;
  ScopedEnv scoped(faulty);
  write_file(locations_.DATA_FILE, MINE);
  shared_records_->record_file_read(digest_of(MINE));
  // The rename is made but not known to be on disk: data.json holds our own text, not another's.
  faulty.fail(FaultyEnv::Step::SyncFolder, "home", std::errc::io_error);
  EXPECT_THROW(shared_api_->write_data(std::string(NEXT)), fs::filesystem_error);
  EXPECT_EQ(lock_leftovers(), std::vector<std::string>{});
  faulty.heal();
  EXPECT_TRUE(shared_api_->write_data(std::string(THEIRS)));
  EXPECT_EQ(read_file(locations_.DATA_FILE), THEIRS);
}

TEST_F(SharedFolderTest, ARestoreReplacesWhateverIsThereAndIsWhatTheNextSaveFinds) {
  write_file(locations_.DATA_FILE, MINE);
  shared_records_->record_file_read(digest_of(MINE));
  write_file(locations_.DATA_FILE, THEIRS);  // another computer's save
  const fs::path chosen = locations_.BACKUP_DIR / "Zephrel_data_2025-03-01.json";
  write_file(chosen, NEXT);
  page().answers = {chosen};
  EXPECT_EQ(shared_api_->pick_backup(), "ok");
  EXPECT_EQ(read_file(locations_.DATA_FILE), NEXT);
  EXPECT_EQ(read_file(locations_.BACKUP_DIR / snapshot_name(now_)), THEIRS);
  EXPECT_TRUE(shared_api_->write_data(std::string(MINE)));
  EXPECT_EQ(lock_leftovers(), std::vector<std::string>{});
}

TEST(ConflictCopyNameTest, TellsSyncEnginesCopiesFromEverythingElse) {
  struct Case {
    const char* name;
    bool copy;
  } cases[] = {
      {"data (mika's conflicted copy 2026-12-16).json", true},
      {"data (Till-1's conflicted copy 2026-12-16 (1)).json", true},
      {"data (Conflicted Copy 2026-12-16 184500).json", true},
      {"data (みかの競合コピー 2026-12-16).json", true},
      {"data.sync-conflict-20261216-184500-ABCD3FG.json", true},
      {"data-TILL-1.json", true},
      {"data-DESKTOP-4J2K9L.json", true},
      {"data (1).json", true},
      {"data (12).json", true},
      // Near misses: the record file, its own siblings, other stems and extensions, broken patterns.
      {"data.json", false},
      {"data.json.tmp", false},
      {"data.json.lock", false},
      {"data.json.lock.4242.stale", false},
      {"mydata (conflicted copy).json", false},
      {"Data (conflicted copy).json", false},
      {"data (conflicted copy).json.tmp", false},
      {"data (conflicted copy).txt", false},
      {"data (old).json", false},
      {"data (1234).json", false},
      {"data ().json", false},
      {"data (1.json", false},
      {"data.sync-conflict-2026-ABC.json", false},
      {"data.sync-conflict-20261216-184500-abc.json", false},
      {"data-.json", false},
      {"data-till 1.json", false},
      {"data-backoffice.json", false},
      {"data-old.json", false},
      {"data-2024.json", false},
      {"data-Till-1.json", false},
      {"data_till.json", false},
      {"data.json.sync-conflict-20261216-184500-ABCD3FG", false},
      {"backups", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_conflict_copy_name(c.name), c.copy) << c.name;
}

constexpr std::string_view COPY = "{\"ls\": {\"korvena-zaiko-v1\": \"[1,4]\"}}";

TEST_F(SharedFolderTest, AConflictCopyIsOfferedThenKeptInBackupsOnceTheMergeIsSaved) {
  write_file(locations_.DATA_FILE, MINE);
  shared_records_->record_file_read(digest_of(MINE));
  const fs::path copy = locations_.HOME / "data (till's conflicted copy 2026-12-16).json";
  const fs::path broken = locations_.HOME / "data.sync-conflict-20261216-184500-ABCD3FG.json";
  const fs::path near_miss = locations_.HOME / "mydata (conflicted copy).json";
  write_file(copy, COPY);
  write_file(broken, "{\"ls\": {\"korv");  // no record document
  write_file(near_miss, COPY);
  const fs::path kept = locations_.BACKUP_DIR / kept_conflict_copy_name(now_, utf8_text(copy.filename()));

  // The user is in the middle of an edit: nothing taken, everything stays.
  page().takes = false;
  shared_records_->look_for_changes_elsewhere();
  ASSERT_EQ(page().scripts.size(), 2u);
  EXPECT_NE(page().scripts[0].find("zephrel-records-changed"), std::string::npos);
  EXPECT_NE(page().scripts[0].find("copy:\"data (till's conflicted copy 2026-12-16).json\""), std::string::npos);
  EXPECT_NE(page().scripts[0].find("\\\"[1,4]\\\""), std::string::npos) << page().scripts[0];
  EXPECT_NE(page().scripts[1].find("zephrel-conflict-copy-unreadable"), std::string::npos);
  EXPECT_NE(page().scripts[1].find("data.sync-conflict-20261216-184500-ABCD3FG.json"), std::string::npos);

  // Taken: the copy stays where it is until a save has stored the merge; the broken one is
  // named once and left.
  page().takes = true;
  page().scripts.clear();
  shared_records_->look_for_changes_elsewhere();
  EXPECT_EQ(page().scripts.size(), 2u);
  page().scripts.clear();
  shared_records_->look_for_changes_elsewhere();
  EXPECT_EQ(page().scripts.size(), 0u) << "offered and named once";
  EXPECT_TRUE(fs::exists(copy));

  EXPECT_TRUE(shared_api_->write_data(std::string(NEXT)));
  EXPECT_FALSE(fs::exists(copy));
  EXPECT_EQ(read_file(kept), COPY);
  EXPECT_EQ(read_file(broken), "{\"ls\": {\"korv");
  EXPECT_EQ(read_file(near_miss), COPY);
  shared_records_->look_for_changes_elsewhere();
  EXPECT_EQ(page().scripts.size(), 0u);

  // Kept by a name of its own: never one of the daily backups that retention deletes.
  for (int day = 1; day <= 20; ++day) {
    now_.tm_mday = day;
    EXPECT_TRUE(shared_api_->write_data(std::string(day % 2 ? MINE : NEXT)));
  }
  EXPECT_EQ(read_file(kept), COPY);
}

TEST_F(SharedFolderTest, AConflictCopyThatCannotBeMovedStaysAndIsOfferedAgain) {
  FaultyEnv faulty;
  ScopedEnv scoped(faulty);
  write_file(locations_.DATA_FILE, MINE);
  shared_records_->record_file_read(digest_of(MINE));
  const fs::path copy = locations_.HOME / "data-TILL-1.json";
  write_file(copy, COPY);
  const std::string kept = kept_conflict_copy_name(now_, "data-TILL-1.json");

  shared_records_->look_for_changes_elsewhere();
  ASSERT_EQ(page().scripts.size(), 1u);
  faulty.fail(FaultyEnv::Step::Rename, kept, std::errc::permission_denied);
  // The save itself stands; the copy stays whole where it was.
  EXPECT_TRUE(shared_api_->write_data(std::string(NEXT)));
  EXPECT_EQ(read_file(locations_.DATA_FILE), NEXT);
  EXPECT_EQ(read_file(copy), COPY);
  EXPECT_FALSE(fs::exists(locations_.BACKUP_DIR / kept));

  faulty.heal();
  page().scripts.clear();
  shared_records_->look_for_changes_elsewhere();
  EXPECT_EQ(page().scripts.size(), 1u) << "offered again";
  EXPECT_TRUE(shared_api_->write_data(std::string(NEXT)));
  EXPECT_EQ(read_file(locations_.BACKUP_DIR / kept), COPY);
  EXPECT_FALSE(fs::exists(copy));
}

TEST_F(SharedFolderTest, AKeptCopyNeverReplacesAnotherBackup) {
  const std::string name = "data (1).json";
  const std::string first = kept_conflict_copy_name(now_, name);
  write_file(locations_.BACKUP_DIR / first, "an earlier copy of the same name");
  write_file(locations_.HOME / name, COPY);
  write_file(locations_.DATA_FILE, MINE);
  shared_records_->record_file_read(digest_of(MINE));
  shared_records_->look_for_changes_elsewhere();
  EXPECT_TRUE(shared_api_->write_data(std::string(NEXT)));
  EXPECT_EQ(read_file(locations_.BACKUP_DIR / first), "an earlier copy of the same name");
  std::string second = first;
  second.insert(std::string("conflict_copy_YYYYmmdd_HHMMSS").size(), "_2");
  EXPECT_EQ(read_file(locations_.BACKUP_DIR / second), COPY);
}

TEST_F(SharedFolderTest, ACopyWrittenAgainAfterTheMergeIsNotPutAwayUnmerged) {
  write_file(locations_.DATA_FILE, MINE);
  shared_records_->record_file_read(digest_of(MINE));
  const fs::path copy = locations_.HOME / "data (1).json";
  write_file(copy, COPY);
  shared_records_->look_for_changes_elsewhere();
  write_file(copy, THEIRS);  // the sync engine wrote it again
  EXPECT_TRUE(shared_api_->write_data(std::string(NEXT)));
  EXPECT_EQ(read_file(copy), THEIRS);
  page().scripts.clear();
  shared_records_->look_for_changes_elsewhere();
  ASSERT_EQ(page().scripts.size(), 1u);
  EXPECT_NE(page().scripts[0].find("\\\"[1,2]\\\""), std::string::npos);
}

// Two computers on one data folder whose clocks differ: `till_` is this fixture's shared_api_
// with the clock now_, `office_` another with its own. Each save stands for one after the page
// took in what the other saved.
class TwoClocksTest : public SharedFolderTest {
 protected:
  TwoClocksTest() {
    LockSettings settings = default_lock_settings();
    office_records_ = std::make_unique<RecordKeeper>(locations_, shell_, settings);
    office_ = std::make_unique<Api>(locations_, shell_, *office_records_, [this] { return office_now_; });
  }
  void save(Api& api, RecordKeeper& records, const std::string& text) {
    std::string there;
    if (fs::exists(locations_.DATA_FILE)) there = read_file(locations_.DATA_FILE);
    records.record_file_read(fs::exists(locations_.DATA_FILE) ? digest_of(there) : no_file_digest());
    ASSERT_TRUE(api.write_data("{\"ls\": {\"by\": \"" + text + "\"}}"));
  }
  // What each backup holds ("by" of the save), by day of March 2025.
  std::map<int, std::string> backups() const {
    std::map<int, std::string> found;
    for (const auto& entry : fs::directory_iterator(locations_.BACKUP_DIR)) {
      const std::string name = entry.path().filename().string();
      const std::string text = read_file(entry.path());
      const std::size_t at = text.find("\"by\": \"") + 7;
      found[std::stoi(name.substr(21, 2))] = text.substr(at, text.find('"', at) - at);
    }
    return found;
  }
  std::unique_ptr<RecordKeeper> office_records_;
  std::unique_ptr<Api> office_;
  std::tm office_now_{};
};

TEST_F(TwoClocksTest, ADaysBackupIsWrittenOnceBetweenThemAndRetentionKeepsBoth) {
  struct Case {
    const char* name;
    int office_ahead;  // days the office's clock is ahead of the till's (behind when negative)
    std::map<int, std::string> expected;
  };
  // The till saves on the 1st to the 14th ("t1".."t14"); on the 14th the office saves ("o"),
  // then the till once more ("t14+"), then the office on the next day by its clock ("o+").
  std::map<int, std::string> history;
  for (int day = 1; day <= 13; ++day) history[day] = "t" + std::to_string(day);
  const auto with = [&](std::map<int, std::string> changes, std::vector<int> gone = {}) {
    std::map<int, std::string> out = history;
    for (int day : gone) out.erase(day);
    for (auto& [day, text] : changes) out[day] = text;
    return out;
  };
  const Case cases[] = {
      // Same day: one backup, the last state.
      {"clocks agree", 0, with({{14, "t14+"}, {15, "o+"}}, {1})},
      // Behind: the office writes into the till's 14th, never over its own (earlier) day, which
      // holds the till's last state of the 13th; its next day is the 14th again by the same rule.
      {"the office a day behind", -1, with({{14, "o+"}})},
      {"the office two days behind", -2, with({{14, "o+"}})},
      // Ahead: the till writes into the office's day, which is the newest.
      {"the office a day ahead", 1, with({{14, "t14"}, {15, "t14+"}, {16, "o+"}}, {1, 2})},
      {"the office two days ahead", 2, with({{14, "t14"}, {16, "t14+"}, {17, "o+"}}, {1, 2})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(locations_.HOME);
    for (int day = 1; day <= 14; ++day) {
      now_ = local_time(2025, 3, day);
      save(*shared_api_, *shared_records_, "t" + std::to_string(day));
    }
    office_now_ = local_time(2025, 3, 14 + c.office_ahead);
    save(*office_, *office_records_, "o");
    save(*shared_api_, *shared_records_, "t14+");
    office_now_ = local_time(2025, 3, 15 + c.office_ahead);
    save(*office_, *office_records_, "o+");
    EXPECT_EQ(backups(), c.expected);
  }
}

TEST_F(TwoClocksTest, TheDaysBackupIsWrittenUnderTheRecordFilesLock) {
  bool locked = false;
  RecordKeeper records(locations_, shell_);
  Api api(locations_, shell_, records, [&] {
    locked = fs::exists(lock_file());
    return now_;
  });
  EXPECT_TRUE(api.write_data(std::string(MINE)));
  EXPECT_TRUE(locked) << "another computer's save could come between the record file and its backup";
}

// A file monitor's news: one look once the events of a change have settled, not one each, and
// well before the poll's period.
TEST(RecordFileWatchTest, LooksSoonOnceForABurstOfNews) {
  std::mutex mutex;
  std::condition_variable looked;
  int looks = 0;
  RecordFileWatch watch(std::chrono::hours(1), [&] {
    std::lock_guard hold(mutex);
    ++looks;
    looked.notify_all();
  }, std::chrono::milliseconds(200));
  for (int i = 0; i < 5; ++i) watch.look_soon();
  std::unique_lock hold(mutex);
  ASSERT_TRUE(looked.wait_for(hold, std::chrono::seconds(30), [&] { return looks > 0; }));
  looked.wait_for(hold, std::chrono::milliseconds(500));
  EXPECT_EQ(looks, 1);
  hold.unlock();
  watch.look_soon();
  hold.lock();
  EXPECT_TRUE(looked.wait_for(hold, std::chrono::seconds(30), [&] { return looks == 2; }));
}

TEST(DailyBackupNameTest, TakesANewerDayWithinTwoDaysAhead) {
  struct Case {
    std::vector<std::string> there;
    const char* name;
  } cases[] = {
      {{}, "Zephrel_data_2025-03-14.json"},
      {{"Zephrel_data_2025-03-13.json", "Zephrel_data_2025-03-14.json"}, "Zephrel_data_2025-03-14.json"},
      {{"Zephrel_data_2025-03-15.json"}, "Zephrel_data_2025-03-15.json"},
      {{"Zephrel_data_2025-03-15.json", "Zephrel_data_2025-03-16.json"}, "Zephrel_data_2025-03-16.json"},
      {{"Zephrel_data_2025-03-17.json"}, "Zephrel_data_2025-03-14.json"},  // a clock that is wrong
      {{"Zephrel_data_2099-01-01.json"}, "Zephrel_data_2025-03-14.json"},
      {{"Zephrel_data_2025-02-30.json", "Zephrel_data_2025-03-32.json"}, "Zephrel_data_2025-03-14.json"},
      {{"ZEPHREL_DATA_2025-03-15.JSON", "Zephrel_data_copy.json", "Zephrel_data_2025-03-15.json.tmp"},
       "Zephrel_data_2025-03-14.json"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(daily_backup_name_for(local_time(2025, 3, 14), c.there), c.name) << ::testing::PrintToString(c.there);
  }
  // Across the end of a month and of a year.
  EXPECT_EQ(daily_backup_name_for(local_time(2024, 2, 28), {"Zephrel_data_2024-03-01.json"}),
            "Zephrel_data_2024-03-01.json");
  EXPECT_EQ(daily_backup_name_for(local_time(2025, 2, 28), {"Zephrel_data_2025-03-03.json"}),
            "Zephrel_data_2025-02-28.json");
  EXPECT_EQ(daily_backup_name_for(local_time(2025, 12, 31), {"Zephrel_data_2026-01-02.json"}),
            "Zephrel_data_2026-01-02.json");
}

}  // namespace
}  // namespace zephrel::testing

namespace zephrel::testing {
namespace {

TEST(ProfileFolderTest, LiesOnThisComputerOnePerDataFolder) {
  const fs::path user = "/home/mika";
  const fs::path share = "/mnt/nas/Zephrel";
  const auto with = [](std::map<std::string, std::string> vars) {
    return [vars](const char* name) -> std::optional<std::string> {
      const auto it = vars.find(name);
      return it == vars.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
  };
  struct Case {
    const char* name;
    std::map<std::string, std::string> vars;
    fs::path base;
  } cases[] = {
      {"LOCALAPPDATA first", {{"LOCALAPPDATA", "/local"}, {"XDG_CACHE_HOME", "/cache"}}, "/local"},
      {"else an absolute XDG_CACHE_HOME", {{"XDG_CACHE_HOME", "/cache"}}, "/cache"},
      {"a relative one is not used", {{"XDG_CACHE_HOME", "cache"}}, user / ".cache"},
      {"else the home folder's .cache", {}, user / ".cache"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = profile_folder_on_this_computer(with(c.vars), user, share);
    EXPECT_EQ(folder.parent_path(), c.base / "Zephrel" / "webview");
    EXPECT_EQ(folder.filename().string().size(), 16u);
  }
  const auto none = with({});
  EXPECT_EQ(profile_folder_on_this_computer(none, user, "/mnt/nas/./Zephrel"),
            profile_folder_on_this_computer(none, user, share));
  EXPECT_NE(profile_folder_on_this_computer(none, user, "/mnt/nas/Other"),
            profile_folder_on_this_computer(none, user, share));
}

}  // namespace
}  // namespace zephrel::testing
