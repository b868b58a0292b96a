#pragma once

// The command object: the page's only road to the disk and the desktop.
//
// Expected outcomes are plain results (false, "", "bad"); every other failure is thrown and
// reaches the page as a failed call. What one call leaves for the next is on disk, apart from
// what the record keeper holds (record_keeper.h): the lock that keeps a save and a restore apart,
// and what this computer last read or wrote of the record file, which a save compares with the
// file before replacing it. The dispatcher (dispatcher.h) finds an operation by name and counts
// its arguments; Api holds only the operations.

#include <ctime>
#include <filesystem>
#include <functional>
#include <string>

#include "core/call_handler.h"
#include "core/locations.h"

namespace zephrel {

class RecordKeeper;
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
  // `locations`, `shell` and `records` are kept by reference.
  Api(const Locations& locations, Shell& shell, RecordKeeper& records, LocalClock clock = system_local_time);

  // The six operations, in the order the page knows them.
  bool write_data(const TextArg& text);
  Info info();
  bool open_folder();
  bool open_url(const TextArg& url);
  std::string save_file(const TextArg& name, const TextArg& b64);
  std::string pick_backup();

 private:
  // Whether `file` is a copy the program kept of a record file it could not read.
  bool is_kept_copy(const std::filesystem::path& file) const;

  const Locations& locations_;
  Shell& shell_;
  RecordKeeper& records_;
  LocalClock clock_;
};

}  // namespace zephrel
