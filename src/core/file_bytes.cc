#include "core/file_bytes.h"

#include <memory>

#include "core/env.h"

namespace zephrel {
namespace {

// Reads `file` to its end, at most `max_bytes` in all.
std::error_code read_to_end(ReadableFile& file, std::size_t max_bytes, std::string& out) {
  if (file.size() > max_bytes) return std::make_error_code(std::errc::file_too_large);
  out.clear();
  out.reserve(static_cast<std::size_t>(file.size()));
  // The size is only a hint: the file may grow or shrink while it is read, and a file that keeps
  // growing ends at the limit instead of never.
  char buffer[1 << 16];
  for (;;) {
    std::size_t got = 0;
    if (std::error_code error = file.read(buffer, sizeof buffer, got)) return error;
    if (got == 0) return {};
    if (got > max_bytes - out.size()) return std::make_error_code(std::errc::file_too_large);
    out.append(buffer, got);
  }
}

std::error_code read_file(const std::filesystem::path& path, OpenAs as, std::size_t max_bytes, std::string& out) {
  std::unique_ptr<ReadableFile> file;
  if (std::error_code error = env().open_file(path, as, file)) return error;
  return read_to_end(*file, max_bytes, out);
}

}  // namespace

std::string read_file_bytes(const std::filesystem::path& path) {
  std::string bytes;
  if (std::error_code ec = read_file(path, OpenAs::kAnyFile, bytes.max_size(), bytes)) {
    throw std::filesystem::filesystem_error("cannot read file", path, ec);
  }
  return bytes;
}

std::error_code read_regular_file(const std::filesystem::path& path, std::size_t max_bytes, std::string& out) {
  return read_file(path, OpenAs::kRegularFile, max_bytes, out);
}

std::string read_regular_file_bytes(const std::filesystem::path& path, std::size_t max_bytes) {
  std::string bytes;
  if (std::error_code ec = read_regular_file(path, max_bytes, bytes)) {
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
    if (read_regular_file(path, max_bytes, bytes)) return std::nullopt;
    return bytes;
  } catch (const std::exception&) {  // memory exhausted
    return std::nullopt;
  }
}

}  // namespace zephrel
