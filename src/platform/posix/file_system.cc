#include "core/file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/posix/unique_fd.h"

namespace zephrel::os {
namespace {

[[noreturn]] void fail(const char* what, const std::filesystem::path& path, int error) {
  throw std::filesystem::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

}  // namespace

std::error_code read_whole_file(const std::filesystem::path& path, std::string& out) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return {errno, std::generic_category()};
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return {errno, std::generic_category()};
  // read() on a folder fails with EISDIR anyway; saying so up front keeps the message plain.
  if (S_ISDIR(st.st_mode)) return std::make_error_code(std::errc::is_a_directory);
  out.clear();
  if (S_ISREG(st.st_mode) && st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
  // The size is only a hint: the file may grow or shrink while it is read.
  char buffer[1 << 16];
  for (;;) {
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return {errno, std::generic_category()};
    }
    if (n == 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  return {};
}

std::error_code read_regular_file(const std::filesystem::path& path, std::size_t max_bytes, std::string& out) {
  // O_NONBLOCK: opening a pipe that nobody writes to would otherwise wait for a writer. It is
  // refused below; for a regular file the flag changes nothing.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0) return {errno, std::generic_category()};
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return {errno, std::generic_category()};
  if (S_ISDIR(st.st_mode)) return std::make_error_code(std::errc::is_a_directory);
  if (!S_ISREG(st.st_mode)) return std::make_error_code(std::errc::invalid_argument);
  if (static_cast<std::uintmax_t>(st.st_size) > max_bytes) return std::make_error_code(std::errc::file_too_large);
  out.clear();
  out.reserve(static_cast<std::size_t>(st.st_size));
  // The size is only a hint: the file may grow or shrink while it is read, and a file that
  // keeps growing ends at the limit instead of never.
  char buffer[1 << 16];
  for (;;) {
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return {errno, std::generic_category()};
    }
    if (n == 0) break;
    if (static_cast<std::size_t>(n) > max_bytes - out.size()) return std::make_error_code(std::errc::file_too_large);
    out.append(buffer, static_cast<std::size_t>(n));
  }
  return {};
}

void write_new_file_durably(const std::filesystem::path& path, std::string_view data) {
  // Whatever stands at the name goes first: a link left there (or planted) must not lead the
  // write to a file elsewhere, and a hard link must not carry the bytes into another name.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) fail("cannot remove the old temporary file", path, errno);
  // O_EXCL fails on any entry at the name, a link included, so one that appears between the
  // unlink and the open is refused rather than followed.
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (fd.get() < 0) fail("cannot create file", path, errno);
  // From here the file is ours; a failure removes it, so that a full disk does not stay full.
  auto fail_and_remove = [&](const char* what, int error) {
    fd.close();
    ::unlink(path.c_str());
    fail(what, path, error);
  };
  const char* p = data.data();
  std::size_t left = data.size();
  while (left > 0) {
    ssize_t n = ::write(fd.get(), p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail_and_remove("cannot write file", errno);
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  if (::fsync(fd.get()) != 0) fail_and_remove("cannot flush file", errno);
  // Closed here, so that a failing close (delayed write errors on some file systems) is seen.
  if (fd.close() != 0) {
    const int error = errno;
    ::unlink(path.c_str());
    fail("cannot close file", path, error);
  }
}

void sync_folder(const std::filesystem::path& folder) {
  UniqueFd fd(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) fail("cannot open folder to flush it", folder, errno);
  // Some file systems cannot flush a folder and say so with EINVAL; there is nothing more to do.
  if (::fsync(fd.get()) != 0 && errno != EINVAL) fail("cannot flush folder", folder, errno);
}

bool delete_file(const std::filesystem::path& path) {
  // unlink, not remove(): remove() would take an empty folder away too.
  return ::unlink(path.c_str()) == 0;
}

std::tm local_time_now() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (localtime_r(&now, &local) == nullptr) {
    throw std::system_error(errno, std::generic_category(), "cannot read the local time");
  }
  return local;
}

}  // namespace zephrel::os
