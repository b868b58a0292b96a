#pragma once

// The core's file operations, on env() (env.h): they turn its error values into the core's own
// convention, a thrown std::filesystem::filesystem_error where an operation fails, a result
// where the caller decides. Whole-file reads are in file_bytes.h.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace zephrel::os {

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

// Whether anything stands at `path` (links followed). Throws std::filesystem::filesystem_error
// when that cannot be told (no permission to look), as std::filesystem::exists does.
bool exists(const std::filesystem::path& path);

// Whether a folder stands at `path`; false also when that cannot be told.
bool is_folder(const std::filesystem::path& path);

// Creates the one folder `folder`; its parent must exist, a folder already there is fine.
// Throws std::filesystem::filesystem_error (something else stands at the name).
void create_folder(const std::filesystem::path& folder);

// The names of the entries in `folder`; nothing when it cannot be listed, or not to its end.
std::optional<std::vector<std::filesystem::path>> list_folder(const std::filesystem::path& folder);

// `path` made absolute against the working folder. Throws std::filesystem::filesystem_error.
std::filesystem::path absolute(const std::filesystem::path& path);

}  // namespace zephrel::os
