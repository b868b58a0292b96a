#pragma once

// The assembled page: the ledger page as the window loads it, and the start-up script the window
// runs in it before any of the page's own scripts (seed, version, bridge).

#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/locations.h"

namespace zephrel {

// A record file that exists but reads as nothing, and where its bytes were kept.
struct UnreadableRecordFile {
  std::filesystem::path kept;  // the copy in the backups folder, absolute
  std::string reason;          // the reader's reason: "line 1, column 1: ..." or a reason with no place
};

// The start-up script's text:
//   window.__SEED=<seed>;window.__APPVER="0.3.0";\n<bridge>\n
// With `unreadable`, one statement follows the version, and only then:
//   window.__UNREADABLE={"kept": <path>, "reason": <reason>};
// both JSON strings, every "<" in them written as \u003c. Like the seed, the text could stand
// inside one script element without ending it or changing how the HTML parser reads it.
std::string startup_script(std::string_view seed, std::string_view bridge,
                           const UnreadableRecordFile* unreadable = nullptr);

// What the window is given: the page to load, and the script to run in it at document start,
// in the top frame and in that page only. The script is handed over beside the page rather than
// written into it: the HTML parser takes about a minute over a 100,000-item seed inline in the
// page, where a script injected at document start is run at once; and the page's content policy
// then allows no inline script but its own.
struct AssembledPage {
  std::filesystem::path path;  // APP_DIR/index.html
  std::string startup_script;
};

// Reads zephrel.html and bridge.js (strict UTF-8, CR LF and lone CR made LF, a leading BOM kept)
// and the record file through read_json_text, writes the page as read to APP_DIR/index.html
// through atomic_write, and gives its path with the start-up script. Throws when a resource is
// missing or not UTF-8 (before anything is written) or when the write fails (a previous
// index.html then stays as it was).
// With `unreadable`, the start-up script tells the page of it (see startup_script).
AssembledPage build_app_html(const Locations& locations, const UnreadableRecordFile* unreadable = nullptr);

// When the record file exists as a regular file but reads as nothing (a byte-order mark in
// front, truncated, not UTF-8, over the size limit, not an object, "ls" missing or no object),
// keeps its bytes through atomic_write as BACKUP_DIR/unreadable_data_<local time>.json, a name
// retention never matches, and says where and why. No second copy is made while the newest such
// copy holds the same bytes; that copy is named instead. Missing, or a folder or a pipe at the
// path, is no file and needs no copy: nothing. Throws when the copy cannot be made (the record
// file cannot be read, the backups folder cannot be written).
std::optional<UnreadableRecordFile> keep_unreadable_record_file(const Locations& locations,
                                                                const std::function<std::tm()>& clock);

// The page for the start, before the window exists: keep_unreadable_record_file, then
// build_app_html telling the page of a kept copy. Throws before index.html is written when the
// copy cannot be made: the start must not go on to a page whose first save would replace the
// only copy.
AssembledPage build_start_page(const Locations& locations, const std::function<std::tm()>& clock);

}  // namespace zephrel
