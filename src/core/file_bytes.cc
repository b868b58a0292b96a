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
