#include "core/file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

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

void write_file_durably(const std::filesystem::path& path, std::string_view data) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (fd.get() < 0) fail("cannot create file", path, errno);
  const char* p = data.data();
  std::size_t left = data.size();
  while (left > 0) {
    ssize_t n = ::write(fd.get(), p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail("cannot write file", path, errno);
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  if (::fsync(fd.get()) != 0) fail("cannot flush file", path, errno);
  // Closed here, so that a failing close (delayed write errors on some file systems) is seen.
  if (fd.close() != 0) fail("cannot close file", path, errno);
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
