#pragma once

// Whether two paths reach one entry of the file system, as the file system decides: through a
// symbolic or hard link, "." and "..", a doubled separator or another spelling of the same path.

#include <filesystem>

namespace zephrel {

// Whether `a` and `b` name the same file. When either is not there, they are the same when their
// folders are (same_folder) and their last components are spelled alike. Never throws for a
// failure of the file system: what cannot be looked at is not the same.
bool same_file(const std::filesystem::path& a, const std::filesystem::path& b);

// Whether `a` and `b` name the same folder (an empty path is the working folder). A folder that is
// not there compares by its absolute form with the links of its existing part followed.
bool same_folder(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace zephrel
