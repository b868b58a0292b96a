#pragma once

// The assembled page: the ledger page with a start-up script (seed, version, bridge) put in front of
// its first "</head>", so that it runs before any of the page's own scripts.

#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/locations.h"
#include "core/shared_folder.h"

namespace zephrel {

// The newest daily backup that reads as a record document, offered when the record file did not.
struct DailyBackupOffer {
  std::string name;   // "Zephrel_data_2025-03-14.json"
  std::string date;   // "2025-03-14"
  std::string bytes;  // the file's bytes, as read
};

// A record file that exists but reads as nothing, and where its bytes were kept.
struct UnreadableRecordFile {
  std::filesystem::path kept;  // the copy in the backups folder, absolute
  std::string reason;          // the reader's reason: "line 1, column 1: ..." or a reason with no place
  // The kept bytes, for the page to recover what it can; none past MAX_DOCUMENT_BYTES.
  std::optional<std::string> bytes;
  std::optional<DailyBackupOffer> backup;
  ContentDigest digest;  // of the record file's bytes, as kept
};

// The start-up script element, the pieces in this order with nothing between them:
//   <script>window.__SEED=<seed>;window.__APPVER="0.3.0";\n<bridge>\n</script>\n
// With `unreadable`, one statement follows the version, and only then:
//   window.__UNREADABLE={"kept": <path>, "reason": <reason>, "data": <base64>,
//                        "backup": null or {"name": <name>, "date": <date>, "data": <base64>}};
// the texts as JSON strings with every "<" written as \u003c, so that nothing in them can end the
// element or change how the HTML parser reads it; "data" is left out when there are no bytes.
std::string startup_script(std::string_view seed, std::string_view bridge,
                           const UnreadableRecordFile* unreadable = nullptr);

// `page` with `script` inserted immediately before its first "</head>" (exact, lower case);
// unchanged when there is none. The inserted text is never searched.
std::string insert_before_head_end(std::string_view page, std::string_view script);

// Reads zephrel.html and bridge.js (strict UTF-8, CR LF and lone CR made LF, a leading BOM kept)
// and the record file through read_json_text, writes the page with its start-up script before
// the first "</head>" to APP_DIR/index.html through atomic_write, and gives its path. Throws when
// a resource is missing or not UTF-8 (before anything is written) or when the write fails (a
// previous index.html then stays as it was).
// With `unreadable`, the start-up script tells the page of it (see startup_script).
// With `read_digest`, the digest of the record file's bytes as read (append_seed_of_file).
std::filesystem::path build_app_html(const Locations& locations, const UnreadableRecordFile* unreadable = nullptr,
                                     ContentDigest* read_digest = nullptr);

// As build_app_html, with the seed made from `record`, the bytes just written to the record file
// (a restore has them at hand), rather than from reading the file again.
std::filesystem::path build_app_html(const Locations& locations, std::string_view record);

// When the record file exists as a regular file but reads as nothing (a byte-order mark in
// front, truncated, not UTF-8, over the size limit, not an object, "ls" missing or no object),
// keeps its bytes through atomic_write as BACKUP_DIR/unreadable_data_<local time>.json, a name
// retention never matches, and says where and why. No second copy is made while the newest such
// copy holds the same bytes; that copy is named instead. Missing, or a folder or a pipe at the
// path, is no file and needs no copy: nothing. With a copy, the newest daily backup that reads as
// a record document is offered beside it. Throws when the copy cannot be made (the record
// file cannot be read, the backups folder cannot be written).
std::optional<UnreadableRecordFile> keep_unreadable_record_file(const Locations& locations,
                                                                const std::function<std::tm()>& clock);

// The page for the start, before the window exists: build_app_html, reading the record file once
// as its seed is made; a regular file that reads as nothing is then kept through
// keep_unreadable_record_file and the page told of the copy. Throws before index.html is written
// when the copy cannot be made: the start must not go on to a page whose first save would replace
// the only copy.
// With `read_digest`, the digest of the record file's bytes as read (append_seed_of_file), also
// of a file that did not read as a document: its copy is kept, so a save may replace it.
std::filesystem::path build_start_page(const Locations& locations, const std::function<std::tm()>& clock,
                                       ContentDigest* read_digest = nullptr);

}  // namespace zephrel
