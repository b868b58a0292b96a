#include "core/page_assembly.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "core/atomic_write.h"
#include "core/backups.h"
#include "core/base64.h"
#include "core/constants.h"
#include "core/file_bytes.h"
#include "core/file_system.h"
#include "core/path_text.h"
#include "core/record_reader.h"
#include "core/seed_writer.h"
#include "core/shared_folder.h"
#include "core/utf8.h"

namespace zephrel {

namespace {

// A resource as text: strictly UTF-8, every CR LF and lone CR made LF. A leading BOM is part
// of the page and stays.
std::string read_resource(const Locations& locations, std::string_view name) {
  const std::filesystem::path path = res(locations, name);
  std::string bytes = read_file_bytes(path);
  if (!utf8::is_valid(bytes)) {
    throw std::runtime_error("resource is not valid UTF-8: " + utf8_text(path));
  }
  std::string text;
  text.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\r') {
      text += '\n';
      if (i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
    } else {
      text += bytes[i];
    }
  }
  return text;
}

// `text` as a JSON string that may stand inside a script element: no "<" at all, so neither
// "</", "<!--" nor "<script" can appear.
std::string script_safe_quote(std::string_view text) {
  const std::string quoted = json_quote(text);
  std::string out;
  out.reserve(quoted.size());
  for (char c : quoted) {
    if (c == '<') {
      out += "\\u003c";
    } else {
      out += c;
    }
  }
  return out;
}

std::string reason_text(const ParseError& error) {
  if (error.line == 0) return error.message;
  return "line " + std::to_string(error.line) + ", column " + std::to_string(error.column) + ": " + error.message;
}

// The newest kept copy of an unreadable record file, if it holds exactly `bytes`.
std::optional<std::filesystem::path> same_copy_kept(const std::filesystem::path& backups, std::string_view bytes) {
  std::optional<std::filesystem::path> newest;
  const std::optional<std::vector<std::filesystem::path>> entries = os::list_folder(backups);
  if (!entries) return std::nullopt;
  for (const std::filesystem::path& entry : *entries) {
    const std::string name = utf8_text(entry);
    if (is_unreadable_copy_name(name) && (!newest || name > utf8_text(newest->filename()))) newest = backups / entry;
  }
  if (!newest) return std::nullopt;
  // One byte more than wanted is enough to tell a longer file.
  const std::optional<std::string> held = try_read_regular_file_bytes(*newest, bytes.size() + 1);
  if (!held || *held != bytes) return std::nullopt;
  return newest;
}

// The newest daily backup ("Zephrel_data_YYYY-MM-DD.json") that reads as a record document.
std::optional<DailyBackupOffer> newest_readable_daily_backup(const std::filesystem::path& backups) {
  std::vector<std::string> names;
  const std::optional<std::vector<std::filesystem::path>> entries = os::list_folder(backups);
  if (!entries) return std::nullopt;
  for (const std::filesystem::path& entry : *entries) {
    std::string name = utf8_text(entry);
    if (dated_backup_day(name)) names.push_back(std::move(name));
  }
  std::sort(names.begin(), names.end(), std::greater<>());
  for (const std::string& name : names) {
    std::optional<std::string> bytes = try_read_regular_file_bytes(backups / name, MAX_DOCUMENT_BYTES);
    if (bytes && is_record_document(*bytes)) {
      return DailyBackupOffer{.name = name, .date = *dated_backup_day(name), .bytes = std::move(*bytes)};
    }
  }
  return std::nullopt;
}

constexpr std::string_view SCRIPT_HEAD = "<script>window.__SEED=";

// Where the start-up script goes: the first "</head>", exactly so; npos when there is none.
std::size_t head_end(std::string_view page) { return page.find("</head>"); }

void append_unreadable(std::string& out, const UnreadableRecordFile& unreadable) {
  out += "window.__UNREADABLE={\"kept\": ";
  out += script_safe_quote(native_utf8_text(unreadable.kept));
  out += ", \"reason\": ";
  out += script_safe_quote(unreadable.reason);
  if (unreadable.bytes) {
    // Base64: the bytes may be anything (not UTF-8, a byte-order mark, markup), and the page
    // recovers from them as they are on disk.
    out += ", \"data\": \"";
    out += encode_base64(*unreadable.bytes);
    out += '"';
  }
  out += ", \"backup\": ";
  if (unreadable.backup) {
    out += "{\"name\": ";
    out += script_safe_quote(unreadable.backup->name);
    out += ", \"date\": ";
    out += script_safe_quote(unreadable.backup->date);
    out += ", \"data\": \"";
    out += encode_base64(unreadable.backup->bytes);
    out += "\"}";
  } else {
    out += "null";
  }
  out += "};";
}

// The start-up script after its seed.
void append_script_tail(std::string& out, std::string_view bridge, const UnreadableRecordFile* unreadable) {
  out += ";window.__APPVER=\"";
  out += VERSION;
  out += "\";";
  if (unreadable != nullptr) append_unreadable(out, *unreadable);
  out += "\n";
  out += bridge;
  out += "\n</script>\n";
}

}  // namespace

std::string startup_script(std::string_view seed, std::string_view bridge, const UnreadableRecordFile* unreadable) {
  std::string script;
  script.reserve(seed.size() + bridge.size() + 64);
  script += SCRIPT_HEAD;
  script += seed;
  append_script_tail(script, bridge, unreadable);
  return script;
}

std::string insert_before_head_end(std::string_view page, std::string_view script) {
  const std::size_t at = head_end(page);
  if (at == std::string_view::npos) return std::string(page);
  std::string out;
  out.reserve(page.size() + script.size());
  out += page.substr(0, at);
  out += script;
  out += page.substr(at);
  return out;
}

namespace {

// The page with its start-up script, written to APP_DIR/index.html. `seed` appends the seed to
// the text it is given and gives the notice of an unreadable record file, if any; for a page
// without "</head>" it runs all the same (what it keeps is kept), and its text goes nowhere.
std::filesystem::path write_page(const Locations& locations,
                                 const std::function<const UnreadableRecordFile*(std::string&)>& seed) {
  // Both resources are read and checked before anything is created, so a broken installation
  // leaves the data folder as it was.
  const std::string page = read_resource(locations, "zephrel.html");
  const std::string bridge = read_resource(locations, "bridge.js");
  // The page is built in one string, the seed written straight into it: at a ledger of many
  // megabytes every extra copy of the seed is felt.
  std::string html;
  const std::size_t at = head_end(page);
  if (at == std::string::npos) {
    std::string unused;
    seed(unused);
    html = page;
  } else {
    html.reserve(page.size() + bridge.size() + 128);
    html.append(page, 0, at);
    html += SCRIPT_HEAD;
    const UnreadableRecordFile* unreadable = seed(html);
    append_script_tail(html, bridge, unreadable);
    html.append(page, at);
  }

  create_folders(locations.APP_DIR);
  const std::filesystem::path index = locations.APP_DIR / "index.html";
  // A second computer on a shared data folder assembles its page here too: one at a time, or the
  // two would share index.html.tmp and one rename would find no sibling.
  RecordFileLock lock(index, default_lock_settings());
  atomic_write(index, html);
  return index;
}

}  // namespace

std::filesystem::path build_app_html(const Locations& locations, const UnreadableRecordFile* unreadable,
                                     ContentDigest* read_digest) {
  return write_page(locations, [&](std::string& html) {
    append_seed_of_file(html, locations.DATA_FILE, read_digest);
    return unreadable;
  });
}

std::filesystem::path build_app_html(const Locations& locations, std::string_view record) {
  return write_page(locations, [&](std::string& html) {
    append_seed_text(html, record);
    return nullptr;
  });
}

std::optional<UnreadableRecordFile> keep_unreadable_record_file(const Locations& locations,
                                                                const std::function<std::tm()>& clock) {
  // Read whole whatever its size: an oversized record file is kept like any other.
  std::string bytes;
  const std::error_code read_error =
      read_regular_file(locations.DATA_FILE, std::numeric_limits<std::size_t>::max(), bytes);
  if (read_error == std::errc::no_such_file_or_directory || read_error == std::errc::not_a_directory ||
      read_error == std::errc::is_a_directory || read_error == std::errc::invalid_argument) {
    // No file at all, or a folder, pipe or device at its place: nothing that a save could lose.
    return std::nullopt;
  }
  if (read_error) {
    // It is there but cannot be read, so it cannot be kept either; a save would replace it.
    throw std::filesystem::filesystem_error("cannot read the record file to keep a copy of it", locations.DATA_FILE,
                                            read_error);
  }
  if (is_record_document(bytes)) return std::nullopt;

  UnreadableRecordFile unreadable;
  ParseError error;
  parse_record_document(bytes, &error);
  unreadable.reason = reason_text(error);
  std::optional<std::filesystem::path> kept = same_copy_kept(locations.BACKUP_DIR, bytes);
  if (!kept) {
    kept = locations.BACKUP_DIR / unreadable_copy_name(clock());
    atomic_write(*kept, bytes);
  }
  unreadable.kept = os::absolute(*kept).lexically_normal();
  unreadable.digest = digest_of(bytes);
  if (bytes.size() <= MAX_DOCUMENT_BYTES) unreadable.bytes = std::move(bytes);
  unreadable.backup = newest_readable_daily_backup(locations.BACKUP_DIR);
  return unreadable;
}

std::filesystem::path build_start_page(const Locations& locations, const std::function<std::tm()>& clock,
                                       ContentDigest* read_digest) {
  std::optional<UnreadableRecordFile> unreadable;
  return write_page(locations, [&](std::string& html) -> const UnreadableRecordFile* {
    // The record file streams through once into the seed. Only a file that does not read as a
    // document is read again, whole, for its copy.
    if (append_seed_of_file(html, locations.DATA_FILE, read_digest) == SeedSource::kNotADocument) {
      unreadable = keep_unreadable_record_file(locations, clock);
      if (unreadable && read_digest != nullptr) *read_digest = unreadable->digest;
    }
    return unreadable ? &*unreadable : nullptr;
  });
}

}  // namespace zephrel
