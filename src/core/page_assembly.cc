#include "core/page_assembly.h"

#include <limits>
#include <stdexcept>
#include <system_error>

#include "core/atomic_write.h"
#include "core/backups.h"
#include "core/file_system.h"
#include "core/constants.h"
#include "core/file_bytes.h"
#include "core/record_reader.h"
#include "core/seed_writer.h"
#include "core/utf8.h"
#include "core/path_text.h"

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
  std::error_code ec;
  std::filesystem::directory_iterator it(backups, ec);
  if (ec) return std::nullopt;
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) return std::nullopt;
    const std::string name = utf8_text(it->path().filename());
    if (is_unreadable_copy_name(name) && (!newest || name > utf8_text(newest->filename()))) newest = it->path();
  }
  if (!newest) return std::nullopt;
  // One byte more than wanted is enough to tell a longer file.
  const std::optional<std::string> held = try_read_regular_file_bytes(*newest, bytes.size() + 1);
  if (!held || *held != bytes) return std::nullopt;
  return newest;
}

constexpr std::string_view kScriptHead = "window.__SEED=";

// The start-up script after its seed.
void append_script_tail(std::string& out, std::string_view bridge, const UnreadableRecordFile* unreadable) {
  out += ";window.__APPVER=\"";
  out += VERSION;
  out += "\";";
  if (unreadable != nullptr) {
    out += "window.__UNREADABLE={\"kept\": ";
    out += script_safe_quote(native_utf8_text(unreadable->kept));
    out += ", \"reason\": ";
    out += script_safe_quote(unreadable->reason);
    out += "};";
  }
  out += "\n";
  out += bridge;
  out += "\n";
}

}  // namespace

std::string startup_script(std::string_view seed, std::string_view bridge, const UnreadableRecordFile* unreadable) {
  std::string script;
  script.reserve(seed.size() + bridge.size() + 64);
  script += kScriptHead;
  script += seed;
  append_script_tail(script, bridge, unreadable);
  return script;
}

AssembledPage build_app_html(const Locations& locations, const UnreadableRecordFile* unreadable) {
  // Both resources are read and checked before anything is created, so a broken installation
  // leaves the data folder as it was.
  AssembledPage assembled;
  const std::string page = read_resource(locations, "zephrel.html");
  const std::string bridge = read_resource(locations, "bridge.js");
  // The seed is written straight into the script: at a ledger of many megabytes every extra copy
  // of it is felt.
  std::string& script = assembled.startup_script;
  script.reserve(bridge.size() + 128);
  script += kScriptHead;
  append_seed_of_file(script, locations.DATA_FILE);
  append_script_tail(script, bridge, unreadable);

  create_folders(locations.APP_DIR);
  assembled.path = locations.APP_DIR / "index.html";
  atomic_write(assembled.path, page);
  return assembled;
}

std::optional<UnreadableRecordFile> keep_unreadable_record_file(const Locations& locations,
                                                                const std::function<std::tm()>& clock) {
  // Read whole whatever its size: an oversized record file is kept like any other.
  std::string bytes;
  const std::error_code read_error =
      os::read_regular_file(locations.DATA_FILE, std::numeric_limits<std::size_t>::max(), bytes);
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
  unreadable.kept = std::filesystem::absolute(*kept).lexically_normal();
  return unreadable;
}

AssembledPage build_start_page(const Locations& locations, const std::function<std::tm()>& clock) {
  const std::optional<UnreadableRecordFile> unreadable = keep_unreadable_record_file(locations, clock);
  return build_app_html(locations, unreadable ? &*unreadable : nullptr);
}

}  // namespace zephrel
