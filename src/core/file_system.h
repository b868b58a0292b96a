#pragma once

// The operating-system calls the core needs beyond std::filesystem. The core declares them;
// each platform implements them in its own folder (src/platform/posix/file_system.cc today).

#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace zephrel::os {

// Reads the whole file at `path` into `out`. Gives the error on failure (a folder at the path
// gives is_a_directory), leaving `out` unspecified.
std::error_code read_whole_file(const std::filesystem::path& path, std::string& out);

// Creates or truncates `path`, writes all of `data`, flushes it to disk and closes the file.
// Throws std::filesystem::filesystem_error; the file may then remain, empty or partly written.
void write_file_durably(const std::filesystem::path& path, std::string_view data);

// Flushes the entries of `folder` (empty: the working folder) to disk, so that a rename in it
// survives a power cut. Throws std::filesystem::filesystem_error.
void sync_folder(const std::filesystem::path& folder);

// Deletes the file at `path`; never a folder, even an empty one. False on any failure.
bool delete_file(const std::filesystem::path& path);

// The local time now. Throws std::system_error when the clock cannot be read.
std::tm local_time_now();

}  // namespace zephrel::os
