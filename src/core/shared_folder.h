#pragma once

// A record file that more than one computer writes: a data folder on a network share or in a
// synced folder, one program running on each computer. A whole-document save from one of them
// must never replace what another saved since: this computer remembers what it last read or
// wrote (a digest of the content, since time and size can repeat), and replaces the record file
// only after finding that content still there, under a lock file beside it that every computer
// on the share honours.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/env.h"

namespace zephrel {

class Window;

// What a file held: whether there was one, its length and a 64-bit hash of its bytes (the XXH64
// construction). Not cryptographic: it tells a record file changed by another computer from the
// one this computer knows, where nobody forges collisions.
struct ContentDigest {
  bool present = false;  // false: no file at the path
  std::uint64_t size = 0;
  std::uint64_t hash = 0;
  friend bool operator==(const ContentDigest&, const ContentDigest&) = default;
};

// A look for another computer's save that finds the record file bearing the marks it had at the
// last look reads it anyway when this many looks in a row skipped the read (about a minute at the
// 5 s poll).
inline constexpr int LOOKS_BETWEEN_READS = 12;

// The digest of bytes that arrive in pieces; any split gives the digest of the whole.
class Digester {
 public:
  void update(std::string_view bytes);
  ContentDigest finish() const;

 private:
  std::uint64_t lanes_[4] = {};
  unsigned char pending_[32] = {};
  std::size_t pending_size_ = 0;
  std::uint64_t total_ = 0;
  bool started_ = false;
};

ContentDigest digest_of(std::string_view bytes);

// The digest of "no file here".
inline ContentDigest no_file_digest() { return ContentDigest{}; }

// Who holds the lock file: written into it, read by the others.
struct LockOwner {
  std::string host;       // the computer's name
  long pid = 0;           // the process on that computer
  std::int64_t time = 0;  // when it was taken: seconds since 1970 (UTC) by the owner's clock
};

// The lock file's text, and back. Unknown lines are ignored; nothing when host, pid or time is
// missing or not a number.
std::string lock_text(const LockOwner& owner);
std::optional<LockOwner> parse_lock_text(std::string_view text);

// The lock file beside `record_file`: its name followed by ".lock" ("data.json.lock").
std::filesystem::path lock_file_of(const std::filesystem::path& record_file);

struct LockSettings {
  // A lock older than this (by its own time and this computer's clock) is left over from a
  // computer that stopped mid-save, and is broken. A save holds the lock for the time it takes
  // to read the record file and replace it: milliseconds, seconds at most on a slow share.
  // The computers' clocks must agree to well within this.
  std::chrono::seconds stale_after{30};
  // How long a save waits for a live lock before it fails.
  std::chrono::milliseconds wait_for{10000};
  // How often it looks again meanwhile.
  std::chrono::milliseconds poll{50};
  // The wall clock, seconds since 1970 (UTC).
  std::function<std::int64_t()> now;
  // Waits; tests make it move `now` instead.
  std::function<void(std::chrono::milliseconds)> sleep;
};
LockSettings default_lock_settings();

// A live lock that did not go away within LockSettings::wait_for.
class RecordFileBusy : public std::runtime_error {
 public:
  explicit RecordFileBusy(const LockOwner& owner);
  LockOwner owner;
};

// Holds the lock file beside a record file for its lifetime.
//
// Taken by creating the file exclusively (O_CREAT | O_EXCL; CREATE_NEW on Windows), which NFS
// (version 3 and later) and SMB carry out on the server, so two computers never both succeed.
// A lock found there is stale when
//   - it names this computer and a process that no longer runs here, or this very process (the
//     program runs once per computer, and one save at a time: no live lock of ours is left);
//   - it names another computer and is older than stale_after;
//   - it cannot be read as a lock and stays so, unchanged, for the whole wait.
// A stale lock is broken by renaming it aside under a name of this process and then checking
// that what was moved is the very lock judged stale: two computers breaking it at once cannot
// both move it, and a lock taken anew in the meantime is put back.
// Throws RecordFileBusy when a live lock stays for wait_for, std::filesystem::filesystem_error
// when the lock file cannot be created or read for another reason.
class RecordFileLock {
 public:
  RecordFileLock(const std::filesystem::path& record_file, const LockSettings& settings);
  // Removes the lock file when it still holds this lock.
  ~RecordFileLock();
  RecordFileLock(const RecordFileLock&) = delete;
  RecordFileLock& operator=(const RecordFileLock&) = delete;

 private:
  std::filesystem::path path_;
  std::string text_;
};

// The record file as this computer knows it.
class SharedRecordFile {
 public:
  explicit SharedRecordFile(std::filesystem::path record_file, LockSettings settings = default_lock_settings());

  // What this computer last read from the record file (the start's read, what the page took in
  // after a change elsewhere). Until the first call nothing is known and a save replaces what
  // it finds.
  void remember(const ContentDigest& read);
  std::optional<ContentDigest> remembered() const;

  // The record document now on disk when another computer saved it since this one last read or
  // wrote it (no lock: it is only read, and a rename replaces it whole); nothing otherwise.
  // A look whose file still bears the marks of the last look that found nothing new (times,
  // identity: Env::status) does not read it, but every LOOKS_BETWEEN_READS-th look reads it all
  // the same, for file systems whose clocks are too coarse to tell two saves apart.
  std::optional<std::string> changed_elsewhere() const;

  enum class Outcome {
    kReplaced,          // the record file holds `text` now
    kChangedElsewhere,  // another computer changed it: nothing was written
  };

  // Under the lock: reads the record file and replaces it with `text` (atomic_write) only when
  // it holds what was remembered, or nothing, or `text` already; then remembers `text`.
  // When it holds another record document, writes nothing and gives kChangedElsewhere with that
  // document's bytes in `on_disk`. When it holds something that is no record document,
  // `keep_unreadable` is handed its bytes before the file is replaced, so a damaged file written
  // elsewhere stays recoverable. Once the file is replaced, `then` runs still under the lock
  // (the day's backup: written in the order of the record file's saves, so a computer slower
  // to get there never puts an older state over another's newer one). Throws what the lock, the
  // read, the write or `then` throws; the lock is released either way.
  Outcome replace_if_unchanged(std::string_view text, std::string& on_disk,
                               const std::function<void(std::string_view)>& keep_unreadable,
                               const std::function<void()>& then = {});

  // Under the lock: replaces the record file with `text` whatever it holds (a restore, which the
  // user chose over the records there), then remembers it.
  void replace(std::string_view text);

  // Under the lock, so that no other computer moves something onto the same name meanwhile:
  // moves the conflict copy `copy` into `backups` under kept_conflict_copy_name(`local_time`,
  // its name), with "_2", "_3"... after the time when that name is taken, when the copy still
  // holds `digest` (a sync engine may have written it again since the page merged it). Gives
  // the new path, or nothing when the copy changed or is gone (another computer moved it).
  // Throws std::filesystem::filesystem_error when the move fails: the copy stays where it is.
  std::optional<std::filesystem::path> put_away(const std::filesystem::path& copy, const ContentDigest& digest,
                                                const std::filesystem::path& backups, const std::tm& local_time);

 private:
  // atomic_write under the lock, remembering `digest` once it is done.
  void write(std::string_view text, const ContentDigest& digest);

  const std::filesystem::path path_;
  const LockSettings settings_;
  mutable std::mutex mutex_;
  std::optional<ContentDigest> known_;
  // The text of a write that failed: it may be on disk all the same, and is ours.
  std::optional<ContentDigest> attempted_;
  // The last look that read the file and found nothing new: the file's marks then, what was
  // known and attempted then, and the looks since that skipped the read.
  struct QuietLook {
    FileStatus::Marks marks;
    ContentDigest known;
    std::optional<ContentDigest> attempted;
    int skipped = 0;
  };
  mutable std::optional<QuietLook> quiet_;
};

// The web view's profile for the data folder `home`, on this computer rather than in `home`: a
// data folder on a share or in a synced folder is opened by several computers at once, and a
// web engine's profile (databases, caches, locks) must never be used by two at a time, nor
// carried between computers by a sync engine. Nothing of the ledger depends on it: the page's
// storage there is a copy, seeded from data.json at every start. One profile per data folder,
// so the storage kept for one ledger never shows in another:
//   <base>/Zephrel/webview/<16 hex digits of the digest of home's absolute path>
// <base>: LOCALAPPDATA when set (Windows' folder for what stays on the computer), else
// XDG_CACHE_HOME when absolute, else <user_home>/.cache.
std::filesystem::path profile_folder_on_this_computer(const std::function<std::optional<std::string>(const char*)>& variable,
                                                      const std::filesystem::path& user_home,
                                                      const std::filesystem::path& home);

// Hands `document`, the record document now on disk, to the page in `window`: a cancelable
// "zephrel-records-changed" event on window with detail {text, watch}. `watch`: found while
// looking (RecordFileWatch), not on a refused save; the page may leave it for later (the user is
// in the middle of an edit). True when the page took it in (called preventDefault); false when it
// did not or the window has no page.
enum class Offer { kRefusedSave, kWatch };
bool offer_records_to_page(Window& window, std::string_view document, Offer why = Offer::kRefusedSave);

// ---- Conflict copies: what a sync engine makes beside the record file when two computers
// changed it before they saw each other's change; the engine keeps one version as data.json and
// the other under a name of its own, which nobody reads unless told. For "data.json":
//   "data (<anything with "conflicted copy" or "競合コピー">).json"  Dropbox, Nextcloud
//   "data (<1 to 3 digits>).json"                                   engines that number copies
//   "data.sync-conflict-<YYYYMMDD>-<HHMMSS>-<7 letters or digits>.json"   Syncthing
//   "data-<a computer's name: capitals, digits, hyphens>.json"     OneDrive
// Nothing else: not the record file, its temporary sibling or lock, nor another stem.
bool is_conflict_copy_name(std::string_view name, std::string_view record_name = "data.json");

// The conflict copies beside `record_file` by name, in name order; none when its folder cannot
// be listed.
std::vector<std::filesystem::path> conflict_copies_beside(const std::filesystem::path& record_file);

// "conflict_copy_%Y%m%d_%H%M%S_<copy_name>": a conflict copy kept in the backups folder once
// the page has merged it. Never a daily-backup name, so retention never deletes it.
std::string kept_conflict_copy_name(const std::tm& local_time, std::string_view copy_name);

// Keeps `text`, a save refused over another computer's records that no page of this computer
// will merge and send again (its window is closing or gone), beside `record_file` as this
// computer's own conflict copy: "data (<this computer>'s conflicted copy <YYYY-MM-DD HHMMSS>).json",
// with " 2", " 3"... inside the brackets when that name is taken, so no earlier copy is written
// over. Either computer's next look merges it in like a sync engine's copy. Gives its path;
// throws what the write throws.
std::filesystem::path keep_refused_save(const std::filesystem::path& record_file, std::string_view text,
                                        const std::tm& local_time);

// Hands the conflict copy `document` (a record document, the file `name` beside data.json) to
// the page to merge: the same cancelable "zephrel-records-changed" event, detail {text, watch:
// true, copy: name}. True when the page took it in.
bool offer_conflict_copy_to_page(Window& window, std::string_view document, std::string_view name);

// Tells the page that the conflict copy `name` is no record document and stays where it is: a
// cancelable "zephrel-conflict-copy-unreadable" event, detail {name}. True when the page showed it.
bool name_unreadable_copy_to_page(Window& window, std::string_view name);

// Calls `look` every `period` on a thread of its own, until it goes: a poll, since file monitors
// see no change that another computer makes on a network share. look_soon() (a file monitor's
// news, folder_watch.h) has it look once the events of one change have settled, `settle` later,
// and the period counts again from there.
class RecordFileWatch {
 public:
  RecordFileWatch(std::chrono::milliseconds period, std::function<void()> look,
                  std::chrono::milliseconds settle = std::chrono::milliseconds(100));
  ~RecordFileWatch();
  // Never waits: a file monitor calls it on the GUI thread, which a look waits for.
  void look_soon();
  RecordFileWatch(const RecordFileWatch&) = delete;
  RecordFileWatch& operator=(const RecordFileWatch&) = delete;

 private:
  std::mutex mutex_;
  std::condition_variable stop_;
  bool stopping_ = false;
  bool soon_ = false;
  std::thread thread_;
};

}  // namespace zephrel
