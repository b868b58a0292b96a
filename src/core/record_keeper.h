#pragma once

// The record file as this computer knows it, and the page made from it: what the page's
// operations share with what the program does on its own (load a lost page anew, take in
// another computer's save).
//
// One lock keeps them apart: a save's record file, backup and retention, a restore's snapshot and
// record file, a reload's read and a look for another computer's save never overlap, or data.json
// could come from one and the day's backup (or the snapshot, or the page's seed) from another.

#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>

#include "core/locations.h"
#include "core/shared_folder.h"

namespace zephrel {

class Shell;
class Window;

class RecordKeeper {
 public:
  // `locations` and `shell` are kept by reference; `locations` must be complete already: the
  // record file's path is taken now.
  RecordKeeper(const Locations& locations, Shell& shell, LockSettings lock_settings = default_lock_settings());
  RecordKeeper(const RecordKeeper&) = delete;
  RecordKeeper& operator=(const RecordKeeper&) = delete;

  // What the start read from the record file for the page's seed. A save replaces the record file
  // only while it still holds what this computer last read or wrote (shared_folder.h).
  void record_file_read(const ContentDigest& read);

  // The window's page was lost (its web process died): assembles the page anew from the record
  // file and has the window load it, as a restore does after its write.
  void reload_page();

  // Looks whether another computer saved the record file since this one last read or wrote it,
  // and if so offers the page the document to merge (RecordFileWatch calls it while the window is
  // open). Once the page took it in, it is what this computer knows.
  // Then the sync engines' conflict copies beside the record file (shared_folder.h): each that
  // is a record document is offered to the page to merge, and once the page's next save has
  // stored the merge, moved into the backups folder; one that is not is named to the page once
  // and left where it is.
  void look_for_changes_elsewhere();

  // For the operations that read or replace the record file: held while they do.
  [[nodiscard]] std::unique_lock<std::mutex> hold() { return std::unique_lock(mutex_); }
  // The record file; only under hold().
  SharedRecordFile& file() { return file_; }
  // Under hold(), after a save stored the page's merge: moves the conflict copies the page took
  // in into the backups folder (named by the time `now` gives, read only when there is one). One
  // that cannot be moved stays, to be offered again.
  void put_away_merged_copies(const std::function<std::tm()>& now);
  // Under hold(): the page that merged copies is being replaced; they wait for the next page.
  void forget_merged_copies() { merged_copies_.clear(); }

 private:
  void offer_conflict_copies(Window& window);

  const Locations& locations_;
  Shell& shell_;
  std::mutex mutex_;
  SharedRecordFile file_;
  // Under mutex_: the conflict copies the page took in (what it took), kept where they are until
  // a save has stored the merge, so a stop before that leaves them to be offered again; and
  // those that are no record document, with what they held when named to the page.
  std::map<std::filesystem::path, ContentDigest> merged_copies_;
  std::map<std::filesystem::path, ContentDigest> named_unreadable_;
};

}  // namespace zephrel
