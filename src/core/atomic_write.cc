#include "core/atomic_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <string>
#include <system_error>
#include <unordered_map>

#include "core/unique_fd.h"

namespace zephrel {

namespace {

[[noreturn]] void fail(const char* what, const std::filesystem::path& path, int error) {
  throw std::filesystem::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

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
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(target, ec);
  if (ec) absolute = target;
  return absolute.lexically_normal().native();
}

// Writes every byte and flushes them to disk; gives 0 or the errno of the first failure.
int write_durably(int fd, std::string_view data) {
  const char* p = data.data();
  std::size_t left = data.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  // The data must be on disk before the rename: otherwise a power cut after the rename can
  // leave the target empty or partial, which the replace-in-one-step was meant to rule out.
  return ::fsync(fd) == 0 ? 0 : errno;
}

// Makes the rename itself durable: until the folder's entry is on disk, a power cut can bring
// back the old target (or, for a new target, no file at all).
void sync_folder(const std::filesystem::path& folder) {
  UniqueFd fd(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) fail("cannot open folder to flush it", folder, errno);
  // Some file systems cannot flush a folder and say so with EINVAL; there is nothing more to do.
  if (::fsync(fd.get()) != 0 && errno != EINVAL) fail("cannot flush folder", folder, errno);
}

}  // namespace

std::filesystem::path temporary_sibling(const std::filesystem::path& target) {
  std::filesystem::path sibling = target;
  sibling += ".tmp";
  return sibling;
}

void atomic_write(const std::filesystem::path& target, std::string_view data) {
  const std::filesystem::path folder = target.parent_path();
  if (!folder.empty()) {
    // Throws when something other than a folder stands anywhere in the chain.
    std::filesystem::create_directories(folder);
  }

  TargetLocks::Hold hold(target_locks(), lock_key(target));
  const std::filesystem::path sibling = temporary_sibling(target);

  UniqueFd fd(::open(sibling.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (fd.get() < 0) fail("cannot create temporary file", sibling, errno);
  if (int error = write_durably(fd.get(), data)) fail("cannot write temporary file", sibling, error);
  if (fd.close() != 0) fail("cannot close temporary file", sibling, errno);

  if (::rename(sibling.c_str(), target.c_str()) != 0) fail("cannot replace file", target, errno);
  sync_folder(folder);
}

}  // namespace zephrel
