#pragma once

// Whole-file writes that never leave a half-written target.

#include <filesystem>
#include <string_view>

namespace zephrel {

// The temporary sibling of `target`: its full file name followed by ".tmp", in the same folder.
std::filesystem::path temporary_sibling(const std::filesystem::path& target);

// Replaces `target` with exactly `data`:
//   1. creates the parent folder chain (an existing folder is fine);
//   2. writes all bytes to the temporary sibling (created or truncated) and flushes them to disk;
//   3. renames the sibling onto the target in one step, then flushes the folder.
// At every moment the target is either its previous complete content or the new one.
// Writes to the same target from several threads of this process are serialised, so they
// never mix bytes in the shared sibling or fail each other.
// Throws std::filesystem::filesystem_error (or std::system_error) on any failure:
//   - step 1: nothing written;
//   - step 2: target untouched, the sibling may remain, empty or partly written;
//   - step 3: target untouched, the complete sibling remains beside it; or, when only the flush
//     of the folder after the rename fails, the target holds the new content but it is not
//     known to be on disk.
void atomic_write(const std::filesystem::path& target, std::string_view data);

}  // namespace zephrel
