#include "core/atomic_write.h"

#include <condition_variable>
#include <mutex>
#include <string>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "core/env.h"
#include "core/file_system.h"
#include "core/path_text.h"

namespace zephrel {

namespace {

// One lock per target path for as long as a write to it runs. Two writes to one target share
// its one temporary sibling name; without this the second open would truncate the first
// writer's half-written sibling and one of the renames would find no sibling at all.
class TargetLocks {
 public:
  class Hold {
   public:
    Hold(TargetLocks& locks, std::string key) : locks_(locks), key_(std::move(key)) { locks_.acquire(key_); }
    ~Hold() { locks_.release(key_); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

   private:
    TargetLocks& locks_;
    std::string key_;
  };

 private:
  struct Entry {
    bool busy = false;
    int waiting = 0;
  };

  void acquire(const std::string& key) {
    std::unique_lock lock(mutex_);
    Entry& entry = entries_[key];
    ++entry.waiting;
    released_.wait(lock, [&] { return !entry.busy; });
    --entry.waiting;
    entry.busy = true;
  }

  void release(const std::string& key) {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(key);
    it->second.busy = false;
    // Entries go when nobody waits, so exporting to many names does not grow the table.
    if (it->second.waiting == 0) entries_.erase(it);
    released_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable released_;
  std::unordered_map<std::string, Entry> entries_;  // node-based: references stay valid
};

TargetLocks& target_locks() {
  static TargetLocks locks;
  return locks;
}

// The key under which writes to `target` are serialised: the same file reached through
// "a/./b" and "a/b", or relatively and absolutely, gets the same key.
std::string lock_key(const std::filesystem::path& target) {
  std::filesystem::path absolute;
  if (env().absolute(target, absolute)) absolute = target;
  return utf8_text(absolute.lexically_normal());
}

}  // namespace

void create_folders(const std::filesystem::path& folder) {
  if (folder.empty()) return;
  // The missing levels, innermost first; "a/b/.." and the like are made as they are spelled.
  std::vector<std::filesystem::path> missing;
  for (std::filesystem::path level = folder; !level.empty(); level = level.parent_path()) {
    if (os::is_folder(level)) break;
    missing.push_back(level);
    if (level == level.parent_path()) break;  // the root
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    // Throws when something other than a folder stands there; another thread or program
    // making the same folder meanwhile is fine.
    os::create_folder(*it);
    // The new folder is only an entry in its parent until the parent is flushed: without this a
    // power cut could take the folder away with every file in it, saved or not.
    os::sync_folder(it->parent_path());
  }
}

std::filesystem::path temporary_sibling(const std::filesystem::path& target) {
  std::filesystem::path sibling = target;
  sibling += ".tmp";
  return sibling;
}

void atomic_write(const std::filesystem::path& target, std::string_view data) {
  const std::filesystem::path folder = target.parent_path();
  create_folders(folder);

  TargetLocks::Hold hold(target_locks(), lock_key(target));
  const std::filesystem::path sibling = temporary_sibling(target);

  // The data is on disk before the rename: otherwise a power cut after the rename could leave
  // the target empty or partial, which the replace in one step is meant to rule out.
  os::write_new_file_durably(sibling, data);
  os::rename_file(sibling, target);
  // Makes the rename itself durable: until the folder's entry is on disk, a power cut can bring
  // back the old target (or, for a new target, no file at all).
  os::sync_folder(folder);
}

}  // namespace zephrel
