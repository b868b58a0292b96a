#pragma once

// Whole files as byte strings.

#include <filesystem>
#include <optional>
#include <string>

namespace zephrel {

// The whole content of the file at `path`. Throws std::filesystem::filesystem_error when it
// cannot be opened or read (missing, a folder, no permission).
std::string read_file_bytes(const std::filesystem::path& path);

// The same, giving nothing instead of throwing.
std::optional<std::string> try_read_file_bytes(const std::filesystem::path& path);

}  // namespace zephrel
