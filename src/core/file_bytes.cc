#include "core/file_bytes.h"

#include <system_error>

#include "core/file_system.h"

namespace zephrel {

std::string read_file_bytes(const std::filesystem::path& path) {
  std::string bytes;
  if (std::error_code ec = os::read_whole_file(path, bytes)) {
    throw std::filesystem::filesystem_error("cannot read file", path, ec);
  }
  return bytes;
}

std::optional<std::string> try_read_file_bytes(const std::filesystem::path& path) {
  try {
    std::string bytes;
    if (os::read_whole_file(path, bytes)) return std::nullopt;
    return bytes;
  } catch (const std::exception&) {  // memory exhausted
    return std::nullopt;
  }
}

}  // namespace zephrel

namespace zephrel {

std::string read_regular_file_bytes(const std::filesystem::path& path, std::size_t max_bytes) {
  std::string bytes;
  if (std::error_code ec = os::read_regular_file(path, max_bytes, bytes)) {
    const char* what = ec == std::errc::invalid_argument ? "not a regular file"
                       : ec == std::errc::file_too_large ? "file larger than the limit"
                                                         : "cannot read file";
    throw std::filesystem::filesystem_error(what, path, ec);
  }
  return bytes;
}

std::optional<std::string> try_read_regular_file_bytes(const std::filesystem::path& path, std::size_t max_bytes) {
  try {
    std::string bytes;
    if (os::read_regular_file(path, max_bytes, bytes)) return std::nullopt;
    return bytes;
  } catch (const std::exception&) {  // memory exhausted
    return std::nullopt;
  }
}

}  // namespace zephrel
