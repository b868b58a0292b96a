#pragma once

// The core's file operations, on env() (env.h): they turn its error values into the core's own
// convention, a thrown std::filesystem::filesystem_error where an operation fails, a result
// where the caller decides.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace zephrel::os {

// Reads the whole file at `path` into `out`. Gives the error on failure (a folder at the path
// gives is_a_directory), leaving `out` unspecified.
std::error_code read_whole_file(const std::filesystem::path& path, std::string& out);

// Reads the regular file at `path` into `out`, refusing everything that could block or never
// end: a pipe or a device gives invalid_argument at once (it is never waited on), a folder
// is_a_directory, a file of more than `max_bytes` file_too_large, also when it grows past the
// limit while it is read. `out` is unspecified after a failure.
std::error_code read_regular_file(const std::filesystem::path& path, std::size_t max_bytes, std::string& out);

// Writes `data` to a new file at `path` and flushes it to disk. Whatever stands at `path` is
// removed first (a file, a link, a pipe; never a folder), and the file is then created
// exclusively without following links, so a link planted at the name is never written through.
// Throws std::filesystem::filesystem_error; when the failure comes after the file was created
// (disk full, a short write, a failed flush or close), the partial file is removed first.
void write_new_file_durably(const std::filesystem::path& path, std::string_view data);

// Flushes the entries of `folder` (empty: the working folder) to disk, so that a rename or a
// new entry in it survives a power cut. Throws std::filesystem::filesystem_error.
void sync_folder(const std::filesystem::path& folder);

// Deletes the file at `path`; never a folder, even an empty one. False on any failure.
bool delete_file(const std::filesystem::path& path);

// Renames `from` onto `to` in one step. Throws std::filesystem::filesystem_error.
void rename_file(const std::filesystem::path& from, const std::filesystem::path& to);

// The running program's own file. Throws std::filesystem::filesystem_error.
std::filesystem::path program_file();

}  // namespace zephrel::os
