#pragma once

// The operating system as the core sees it: files, folders and the program's own file. The core
// declares it and reaches the disk only through it; each platform implements it in its own
// folder (src/platform/posix/env.cc, src/platform/win32/env.cc). Whole-file reads and the durable
// write are the core's own, written once on these calls (file_system.h). The local clock is
// separate (clock.h).
//
// One error convention at this boundary: every call gives a std::error_code, empty on success,
// and never throws for a failure of the system (only std::bad_alloc may pass). The core's own
// helpers (file_system.h) turn these values into the failures its operations report.
//
// Injectable: env() is what the core uses; a test installs a double (one that makes a flush, a
// rename or a write fail) with ScopedEnv. Every method may be called from any thread.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace zephrel {

// A file being written, created by Env::new_file. Dropping it without close() closes it and
// ignores the outcome.
class WritableFile {
 public:
  virtual ~WritableFile() = default;
  // Writes all of `data` at the end (a short write is retried; a full disk gives no_space_on_device).
  virtual std::error_code append(std::string_view data) = 0;
  // Flushes what was written to the disk (fsync).
  virtual std::error_code sync() = 0;
  // Closes the file; a delayed write error may show only here.
  virtual std::error_code close() = 0;
};

// A file being read from start to end, opened by Env::open_file.
class ReadableFile {
 public:
  virtual ~ReadableFile() = default;
  // Reads up to `size` bytes into `buffer`; `got` is how many, 0 at the end of the file.
  virtual std::error_code read(char* buffer, std::size_t size, std::size_t& got) = 0;
  // The file's size when it was opened; 0 for what has none (a pipe, a device). Only a hint: the
  // file may grow or shrink while it is read.
  virtual std::uintmax_t size() const = 0;
};

// What Env::open_file accepts.
enum class OpenAs {
  kAnyFile,      // whatever is there but a folder (a resource, a file of our own)
  kRegularFile,  // only a regular file: a pipe or a device gives invalid_argument at once, never
                 // waited on (a file anyone may have put there: the record file, a chosen backup)
};

// What stands at a path, links followed.
struct FileStatus {
  enum class Type { kRegular, kFolder, kOther };
  Type type = Type::kOther;
  std::uintmax_t size = 0;  // a regular file's, in bytes
  // Marks of the entry's last change, as fine as the file system keeps them: its modification
  // time, its status-change time and its identity (0 where the system has none). Two equal sets
  // for one path say nothing was written to it or renamed onto it in between, within the clock's
  // resolution; they are a hint for skipping a read, never proof of equal content.
  struct Marks {
    std::int64_t modified = 0;
    std::int64_t changed = 0;
    std::uint64_t identity = 0;
    std::uint64_t device = 0;
    bool operator==(const Marks&) const = default;
  };
  Marks marks;
};

class Env {
 public:
  virtual ~Env() = default;

  // ---- Files ----

  // Opens the existing file at `path` for reading from its start. The file stays open to others
  // as far as the system allows: on Windows a save may replace it while it is read (the reader
  // keeps the old bytes). A folder gives is_a_directory; with OpenAs::kRegularFile anything else
  // that is no regular file gives invalid_argument, and the open itself never waits (a pipe
  // nobody writes to).
  virtual std::error_code open_file(const std::filesystem::path& path, OpenAs as,
                                    std::unique_ptr<ReadableFile>& out) = 0;

  // Creates a new, empty file at `path` for writing. Whatever stands at the name is removed
  // first (a file, a link, a pipe; a folder is not, and gives is_a_directory or the like), and the
  // file is then created exclusively without following links, so a link planted at the name is
  // never written through.
  virtual std::error_code new_file(const std::filesystem::path& path, std::unique_ptr<WritableFile>& out) = 0;

  // Renames `from` onto `to` in one step, replacing a file at `to`.
  virtual std::error_code rename_file(const std::filesystem::path& from, const std::filesystem::path& to) = 0;

  // Flushes the entries of `folder` (empty: the working folder) to disk, so that a rename or a
  // new entry in it survives a power cut. A file system that cannot flush folders counts as done.
  virtual std::error_code sync_folder(const std::filesystem::path& folder) = 0;

  // Deletes the file at `path`; never a folder, even an empty one.
  virtual std::error_code remove_file(const std::filesystem::path& path) = 0;

  // The running program's own file.
  virtual std::error_code program_file(std::filesystem::path& out) = 0;

  // ---- Folders and what stands at a path ----

  // What stands at `path`, links followed. Nothing there gives no_such_file_or_directory (or
  // not_a_directory when a file stands where a folder of the path should be).
  virtual std::error_code status(const std::filesystem::path& path, FileStatus& out) = 0;

  // Creates the folder `path`, one level only: its parent must exist (atomic_write.h's
  // create_folders makes the missing ones). A folder already there counts as made; anything else
  // at the name gives file_exists.
  virtual std::error_code create_folder(const std::filesystem::path& path) = 0;

  // The names of the entries in `folder` ("." and ".." left out), in no particular order. A
  // listing that breaks off gives its error, not a part.
  virtual std::error_code list_folder(const std::filesystem::path& folder,
                                      std::vector<std::filesystem::path>& names) = 0;

  // `path` made absolute against the working folder; no link is resolved and nothing need exist.
  virtual std::error_code absolute(const std::filesystem::path& path, std::filesystem::path& out) = 0;

  // `path` made absolute with the links and dot segments of the part of it that exists resolved
  // (the rest is kept as written).
  virtual std::error_code canonical(const std::filesystem::path& path, std::filesystem::path& out) = 0;

  // Whether `a` and `b` are one file or folder by the system's own identity (device and inode, or
  // volume and file index). Either one missing gives no_such_file_or_directory.
  virtual std::error_code same_entry(const std::filesystem::path& a, const std::filesystem::path& b, bool& out) = 0;

  // ---- A data folder that other computers write too (shared_folder.h).

  // Creates a file at `path` holding `data` only when nothing stands at the name, in one step
  // that a network file system carries out on the server (O_CREAT | O_EXCL, CREATE_NEW):
  // file_exists when something does. A failure after the file was created removes it.
  virtual std::error_code create_exclusive(const std::filesystem::path& path, std::string_view data) = 0;

  // This computer's name on the network.
  virtual std::error_code host_name(std::string& out) = 0;

  // This process's id.
  virtual long process_id() = 0;

  // Whether a process with id `pid` runs on this computer.
  virtual bool process_running(long pid) = 0;
};

// The platform's operating system.
Env& platform_env();

// What the core uses: the platform's, or the one a ScopedEnv installed.
Env& env();

// Installs `replacement` as env() for its lifetime (tests). Not to be nested across threads:
// install before the calls that should see it start, and let them end before it goes.
class ScopedEnv {
 public:
  explicit ScopedEnv(Env& replacement);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  Env* previous_;
};

}  // namespace zephrel
