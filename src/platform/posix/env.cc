// The operating system on Linux (and other POSIX systems): env.h's Env, and the local clock.

#include "core/env.h"
#include "core/clock.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/posix/unique_fd.h"
#include "platform/std_paths.h"

namespace zephrel {
namespace {

std::error_code last_error() { return {errno, std::generic_category()}; }

class PosixReadableFile : public ReadableFile {
 public:
  PosixReadableFile(UniqueFd fd, std::uintmax_t size) : fd_(std::move(fd)), size_(size) {}

  std::error_code read(char* buffer, std::size_t size, std::size_t& got) override {
    for (;;) {
      const ssize_t n = ::read(fd_.get(), buffer, size);
      if (n >= 0) {
        got = static_cast<std::size_t>(n);
        return {};
      }
      if (errno != EINTR) return last_error();
    }
  }

  std::uintmax_t size() const override { return size_; }

 private:
  UniqueFd fd_;
  std::uintmax_t size_;
};

class PosixFile : public WritableFile {
 public:
  explicit PosixFile(int fd) : fd_(fd) {}

  std::error_code append(std::string_view data) override {
    const char* p = data.data();
    std::size_t left = data.size();
    while (left > 0) {
      ssize_t n = ::write(fd_.get(), p, left);
      if (n < 0) {
        if (errno == EINTR) continue;
        return last_error();
      }
      p += n;
      left -= static_cast<std::size_t>(n);
    }
    return {};
  }

  std::error_code sync() override { return ::fsync(fd_.get()) == 0 ? std::error_code() : last_error(); }

  std::error_code close() override { return fd_.close() == 0 ? std::error_code() : last_error(); }

 private:
  UniqueFd fd_;
};

class PosixEnv : public Env {
 public:
  std::error_code open_file(const std::filesystem::path& path, OpenAs as, std::unique_ptr<ReadableFile>& out) override {
    // O_NONBLOCK: opening a pipe that nobody writes to would otherwise wait for a writer. It is
    // refused below; for a regular file the flag changes nothing.
    const int flags = as == OpenAs::kRegularFile ? O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC : O_RDONLY | O_CLOEXEC;
    UniqueFd fd(::open(path.c_str(), flags));
    if (fd.get() < 0) return last_error();
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return last_error();
    // read() on a folder fails with EISDIR anyway; saying so up front keeps the message plain.
    if (S_ISDIR(st.st_mode)) return std::make_error_code(std::errc::is_a_directory);
    if (as == OpenAs::kRegularFile && !S_ISREG(st.st_mode)) return std::make_error_code(std::errc::invalid_argument);
    const std::uintmax_t size = S_ISREG(st.st_mode) ? static_cast<std::uintmax_t>(st.st_size) : 0;
    out = std::make_unique<PosixReadableFile>(std::move(fd), size);
    return {};
  }

  std::error_code new_file(const std::filesystem::path& path, std::unique_ptr<WritableFile>& out) override {
    // Whatever stands at the name goes first: a link left there (or planted) must not lead the
    // write to a file elsewhere, and a hard link must not carry the bytes into another name.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return last_error();
    // O_EXCL fails on any entry at the name, a link included, so one that appears between the
    // unlink and the open is refused rather than followed.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return last_error();
    out = std::make_unique<PosixFile>(fd);
    return {};
  }

  std::error_code rename_file(const std::filesystem::path& from, const std::filesystem::path& to) override {
    return ::rename(from.c_str(), to.c_str()) == 0 ? std::error_code() : last_error();
  }

  std::error_code sync_folder(const std::filesystem::path& folder) override {
    UniqueFd fd(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0) return last_error();
    // Some file systems cannot flush a folder and say so with EINVAL; there is nothing more to do.
    if (::fsync(fd.get()) != 0 && errno != EINVAL) return last_error();
    return {};
  }

  std::error_code remove_file(const std::filesystem::path& path) override {
    // unlink, not remove(): remove() would take an empty folder away too.
    return ::unlink(path.c_str()) == 0 ? std::error_code() : last_error();
  }

  std::error_code program_file(std::filesystem::path& out) override {
    std::error_code error;
    out = std::filesystem::read_symlink("/proc/self/exe", error);
    return error;
  }

  // ---- Folders and what stands at a path ----

  std::error_code status(const std::filesystem::path& path, FileStatus& out) override {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return last_error();
    out.type = S_ISREG(st.st_mode)   ? FileStatus::Type::kRegular
               : S_ISDIR(st.st_mode) ? FileStatus::Type::kFolder
                                     : FileStatus::Type::kOther;
    out.size = S_ISREG(st.st_mode) ? static_cast<std::uintmax_t>(st.st_size) : 0;
    constexpr std::int64_t NS = 1'000'000'000;
    out.marks = {.modified = static_cast<std::int64_t>(st.st_mtim.tv_sec) * NS + st.st_mtim.tv_nsec,
                 .changed = static_cast<std::int64_t>(st.st_ctim.tv_sec) * NS + st.st_ctim.tv_nsec,
                 .identity = static_cast<std::uint64_t>(st.st_ino),
                 .device = static_cast<std::uint64_t>(st.st_dev)};
    return {};
  }

  std::error_code create_folder(const std::filesystem::path& path) override {
    if (::mkdir(path.c_str(), 0777) == 0) return {};
    const std::error_code error = last_error();
    // Another thread or program making the same folder meanwhile is fine.
    struct stat st {};
    if (error == std::errc::file_exists && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
    return error;
  }

  std::error_code list_folder(const std::filesystem::path& folder, std::vector<std::filesystem::path>& names) override {
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), &::closedir);
    if (!dir) return last_error();
    names.clear();
    for (;;) {
      errno = 0;
      const dirent* entry = ::readdir(dir.get());
      if (entry == nullptr) return errno == 0 ? std::error_code() : last_error();
      const std::string_view name = entry->d_name;
      if (name != "." && name != "..") names.emplace_back(name);
    }
  }

  std::error_code absolute(const std::filesystem::path& path, std::filesystem::path& out) override {
    return std_paths::absolute(path, out);
  }
  std::error_code canonical(const std::filesystem::path& path, std::filesystem::path& out) override {
    return std_paths::canonical(path, out);
  }
  std::error_code same_entry(const std::filesystem::path& a, const std::filesystem::path& b, bool& out) override {
    return std_paths::same_entry(a, b, out);
  }

  std::error_code create_exclusive(const std::filesystem::path& path, std::string_view data) override {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return last_error();
    PosixFile file(fd);
    std::error_code error = file.append(data);
    if (!error) error = file.close();
    if (error) ::unlink(path.c_str());
    return error;
  }

  std::error_code host_name(std::string& out) override {
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0) return last_error();
    out = name;
    return {};
  }

  long process_id() override { return static_cast<long>(::getpid()); }

  bool process_running(long pid) override {
    if (pid <= 0) return false;
    // EPERM: it runs, under another user.
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
  }
};

}  // namespace

Env& platform_env() {
  static PosixEnv posix;
  return posix;
}

std::tm os::local_time_now() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (localtime_r(&now, &local) == nullptr) {
    throw std::system_error(errno, std::generic_category(), "cannot read the local time");
  }
  return local;
}

}  // namespace zephrel
