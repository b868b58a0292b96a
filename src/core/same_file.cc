#include "core/same_file.h"

#include <optional>
#include <system_error>

#include "core/env.h"

namespace zephrel {
namespace fs = std::filesystem;

namespace {

fs::path or_working_folder(const fs::path& path) { return path.empty() ? fs::path(".") : path; }

// "a/b/" and "a/b" name one folder.
fs::path without_end_separator(const fs::path& path) {
  fs::path normal = path.lexically_normal();
  return normal.has_filename() || !normal.has_relative_path() ? normal : normal.parent_path();
}

// Both there: the system's own identity of a file (device and inode, or volume and file index).
// Gives nothing when either cannot be looked at.
std::optional<bool> same_identity(const fs::path& a, const fs::path& b) {
  bool same = false;
  if (env().same_entry(a, b, same)) return std::nullopt;
  return same;
}

}  // namespace

bool same_folder(const fs::path& a, const fs::path& b) {
  const fs::path folder_a = or_working_folder(a);
  const fs::path folder_b = or_working_folder(b);
  if (const auto same = same_identity(folder_a, folder_b)) return *same;
  fs::path canonical_a;
  fs::path canonical_b;
  if (env().canonical(folder_a, canonical_a) || env().canonical(folder_b, canonical_b)) return false;
  return without_end_separator(canonical_a) == without_end_separator(canonical_b);
}

bool same_file(const fs::path& a, const fs::path& b) {
  if (const auto same = same_identity(a, b)) return *same;
  return a.has_filename() && a.filename() == b.filename() && same_folder(a.parent_path(), b.parent_path());
}

}  // namespace zephrel
