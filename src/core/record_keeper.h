#pragma once

// The record file as this computer knows it, and the page made from it: what the page's
// operations share with what the program does on its own (load a lost page anew, take in
// another computer's save).
//
// One lock keeps them apart: a save's record file, backup and retention, a restore's snapshot and
// record file, a reload's read and a look for another computer's save never overlap, or data.json
// could come from one and the day's backup (or the snapshot, or the page's seed) from another.

#include <mutex>

#include "core/locations.h"
#include "core/shared_folder.h"

namespace zephrel {

class Shell;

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
  void look_for_changes_elsewhere();

  // For the operations that read or replace the record file: held while they do.
  [[nodiscard]] std::unique_lock<std::mutex> hold() { return std::unique_lock(mutex_); }
  // The record file; only under hold().
  SharedRecordFile& file() { return file_; }

 private:
  const Locations& locations_;
  Shell& shell_;
  std::mutex mutex_;
  SharedRecordFile file_;
};

}  // namespace zephrel
