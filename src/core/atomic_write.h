#pragma once

// Whole-file writes that never leave a half-written target.

#include <filesystem>
#include <string_view>

namespace zephrel {

// The temporary sibling of `target`: its full file name followed by ".tmp", in the same folder.
std::filesystem::path temporary_sibling(const std::filesystem::path& target);

// Creates `folder` together with every missing ancestor (an existing folder is fine) and
// flushes each new folder's entry in its parent, so that a file written into it and reported as
// saved survives a power cut. Throws std::filesystem::filesystem_error when something other
// than a folder stands in the chain, or a flush fails; folders created before that remain.
void create_folders(const std::filesystem::path& folder);

// Replaces `target` with exactly `data`:
//   1. creates the parent folder chain as create_folders does;
//   2. removes whatever stands at the temporary sibling's name (a stale sibling, a link, a pipe;
//      a folder there is not removed and makes the step fail), creates the sibling anew without
//      following links, writes all bytes and flushes them to disk;
//   3. renames the sibling onto the target in one step, then flushes the folder.
// At every moment the target is either its previous complete content or the new one, and no
// link at the sibling's name is ever written through.
// Writes to the same target from several threads of this process are serialised, so they
// never mix bytes in the shared sibling or fail each other.
// Throws std::filesystem::filesystem_error (or std::system_error) on any failure:
//   - step 1: nothing written; folders created before the failing one remain;
//   - step 2: target untouched; no sibling remains (a partly written one is removed, so a full
//     disk does not stay full), except a folder that stood at its name;
//   - step 3: target untouched, the complete sibling remains beside it (the new content is
//     not lost; the next write to the target removes it first); or, when only
//     the flush of the folder after the rename fails, the target holds the new content but it
//     is not known to be on disk.
void atomic_write(const std::filesystem::path& target, std::string_view data);

}  // namespace zephrel
