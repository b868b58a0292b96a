#pragma once

// Whole files as byte strings.

#include <cstddef>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>

namespace zephrel {

// The whole content of the file at `path`. Throws std::filesystem::filesystem_error when it
// cannot be opened or read (missing, a folder, no permission).
std::string read_file_bytes(const std::filesystem::path& path);

// The same, giving nothing instead of throwing.
std::optional<std::string> try_read_file_bytes(const std::filesystem::path& path);

// The whole content of the regular file at `path`, for files that anyone may have put there
// (a file the user picked, the record file). Guarded as the record reader is: a pipe or a
// device is refused at once and never waited on or read without end, and a file larger than
// `max_bytes`, or growing past it while it is read, is refused. Throws
// std::filesystem::filesystem_error saying which guard refused it.
std::string read_regular_file_bytes(const std::filesystem::path& path,
                                    std::size_t max_bytes = std::numeric_limits<std::size_t>::max());

// The same, giving nothing instead of throwing (memory exhausted included).
std::optional<std::string> try_read_regular_file_bytes(const std::filesystem::path& path, std::size_t max_bytes);

}  // namespace zephrel
