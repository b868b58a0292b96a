#include "core/file_bytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "core/unique_fd.h"

namespace zephrel {

namespace {

// Reads the whole file; on failure gives the error and leaves `out` unspecified.
std::error_code read_all(const std::filesystem::path& path, std::string& out) {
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

}  // namespace

std::string read_file_bytes(const std::filesystem::path& path) {
  std::string bytes;
  if (std::error_code ec = read_all(path, bytes)) {
    throw std::filesystem::filesystem_error("cannot read file", path, ec);
  }
  return bytes;
}

std::optional<std::string> try_read_file_bytes(const std::filesystem::path& path) {
  try {
    std::string bytes;
    if (read_all(path, bytes)) return std::nullopt;
    return bytes;
  } catch (const std::exception&) {  // memory exhausted
    return std::nullopt;
  }
}

}  // namespace zephrel
