#pragma once

// The command object: the page's only road to the disk and the desktop.
//
// Expected outcomes are plain results (false, "", "bad"); every other failure is thrown and
// reaches the page as a failed call. What one call leaves for the next is on disk, apart from
// the lock that keeps two overlapping saves apart and what this computer last read or wrote of
// the record file (shared_folder.h), which a save compares with the file before replacing it.

#include <ctime>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/call_handler.h"
#include "core/locations.h"
#include "core/shared_folder.h"

namespace zephrel {

class Shell;

// The local time now (injectable so tests can move the clock).
using LocalClock = std::function<std::tm()>;
std::tm system_local_time();

struct Info {
  std::string path;     // HOME, native form
  std::string backups;  // BACKUP_DIR, native form
  std::string version;  // VERSION
};

class Api {
 public:
  // `locations` is kept by reference and must be complete already: the record file's path is
  // taken now.
  Api(const Locations& locations, Shell& shell, LocalClock clock = system_local_time,
      LockSettings lock_settings = default_lock_settings());

  // The six operations, in the order the page knows them.
  bool write_data(const TextArg& text);
  Info info();
  bool open_folder();
  bool open_url(const TextArg& url);
  std::string save_file(const TextArg& name, const TextArg& b64);
  std::string pick_backup();

  // Not a page operation: the window's page was lost (its web process died). Assembles the page
  // anew from the record file and has the window load it, as a restore does after its write.
  void reload_page();

  // Not a page operation: what the start read from the record file for the page's seed. A save
  // replaces the record file only while it still holds what this computer last read or wrote
  // (shared_folder.h).
  void record_file_read(const ContentDigest& read) { record_file_.remember(read); }

  // Not a page operation: looks whether another computer saved the record file since this one
  // last read or wrote it, and if so offers the page the document to merge (RecordFileWatch
  // calls it while the window is open). Once the page took it in, it is what this computer knows.
  // Then the sync engines' conflict copies beside the record file (shared_folder.h): each that
  // is a record document is offered to the page to merge, and once the page's next save has
  // stored the merge, moved into the backups folder; one that is not is named to the page once
  // and left where it is.
  void look_for_changes_elsewhere();

 private:
  // Whether `file` is a copy the program kept of a record file it could not read.
  bool is_kept_copy(const std::filesystem::path& file) const;

  const Locations& locations_;
  Shell& shell_;
  LocalClock clock_;
  // Held across a save's record file, backup and retention, and across a restore's snapshot and
  // record file: two that overlap would otherwise leave data.json from one and the day's backup
  // (or the snapshot) from the other.
  std::mutex records_mutex_;
  // The record file as this computer last read or wrote it, for a data folder that other
  // computers save into too.
  SharedRecordFile record_file_;

  void offer_conflict_copies(Window& window);
  // Moves the conflict copies the page has merged into the backups folder, after a save.
  void put_away_merged_copies();
  // Under records_mutex_: the conflict copies the page took in (what it took), kept where they
  // are until a save has stored the merge, so a stop before that leaves them to be offered
  // again; and those that are no record document, with what they held when named to the page.
  std::map<std::filesystem::path, ContentDigest> merged_copies_;
  std::map<std::filesystem::path, ContentDigest> named_unreadable_;
};

}  // namespace zephrel
