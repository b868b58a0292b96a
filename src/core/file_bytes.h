#pragma once

// Whole files as byte strings: the core's only ways to read a file whole, on Env::open_file
// (env.h), written once for every platform.

#include <cstddef>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <system_error>

namespace zephrel {

// The whole content of the file at `path` (one of ours or a resource). Throws
// std::filesystem::filesystem_error when it cannot be opened or read (missing, a folder, no
// permission).
std::string read_file_bytes(const std::filesystem::path& path);

// Reads the regular file at `path` into `out`, for files that anyone may have put there (a file
// the user picked, the record file), refusing everything that could block or never end: a pipe
// or a device gives invalid_argument at once (it is never waited on), a folder is_a_directory, a
// file of more than `max_bytes` file_too_large, also when it grows past the limit while it is
// read. `out` is unspecified after a failure.
std::error_code read_regular_file(const std::filesystem::path& path, std::size_t max_bytes, std::string& out);

// The same, throwing std::filesystem::filesystem_error saying which guard refused the file.
std::string read_regular_file_bytes(const std::filesystem::path& path,
                                    std::size_t max_bytes = std::numeric_limits<std::size_t>::max());

// The same, giving nothing instead of throwing (memory exhausted included).
std::optional<std::string> try_read_regular_file_bytes(const std::filesystem::path& path, std::size_t max_bytes);

}  // namespace zephrel
