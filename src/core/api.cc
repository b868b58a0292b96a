#include "core/api.h"

#include <stdexcept>
#include <system_error>

#include "core/atomic_write.h"
#include "core/backups.h"
#include "core/base64.h"
#include "core/clock.h"
#include "core/constants.h"
#include "core/desktop_link.h"
#include "core/env.h"
#include "core/export_name.h"
#include "core/export_target.h"
#include "core/file_bytes.h"
#include "core/file_system.h"
#include "core/file_uri.h"
#include "core/kept_copy.h"
#include "core/page_assembly.h"
#include "core/path_text.h"
#include "core/record_keeper.h"
#include "core/record_reader.h"
#include "core/same_file.h"
#include "core/shell.h"
#include "core/utf8.h"

namespace zephrel {

namespace {

Window& first_window(Shell& shell) {
  Window* window = shell.first_window();
  if (window == nullptr) throw std::runtime_error("no window is open");
  return *window;
}

}  // namespace

std::tm system_local_time() { return os::local_time_now(); }

bool Api::is_kept_copy(const std::filesystem::path& file) const {
  return is_unreadable_copy_name(utf8_text(file.filename())) && same_folder(file.parent_path(), locations_.BACKUP_DIR);
}

Api::Api(const Locations& locations, Shell& shell, RecordKeeper& records, LocalClock clock)
    : locations_(locations), shell_(shell), records_(records), clock_(std::move(clock)) {}

bool Api::write_data(const TextArg& text) {
  // The rule includes well-formed UTF-8: text that is not would make a record file that the
  // next start reads as nothing. A refused text leaves no trace.
  if (!text) return false;
  if (!is_record_document(*text)) {
    // Only a page string with a lone surrogate arrives so: a character that UTF-8 cannot encode
    // is a failure of the call, not a document refused.
    if (!utf8::is_valid(*text)) throw std::invalid_argument("write_data: the text holds a character that UTF-8 cannot encode");
    return false;
  }
  std::unique_lock hold = records_.hold();
  std::string on_disk;
  const auto keep_unreadable = [this](std::string_view bytes) {
    atomic_write(locations_.BACKUP_DIR / unreadable_copy_name(clock_()), bytes);
  };
  std::string backup;
  const auto write_backup = [&] {
    create_folders(locations_.BACKUP_DIR);
    // The day is read only now, after the record file is written: a save that straddles
    // midnight goes to the day on which it was stored.
    const std::tm now = clock_();
    std::vector<std::string> names;
    for (const std::filesystem::path& name :
         os::list_folder(locations_.BACKUP_DIR).value_or(std::vector<std::filesystem::path>{}))
      names.push_back(utf8_text(name));
    backup = daily_backup_name_for(now, names);
    atomic_write(locations_.BACKUP_DIR / backup, *text);
  };
  if (records_.file().replace_if_unchanged(*text, on_disk, keep_unreadable, write_backup) ==
      SharedRecordFile::Outcome::kChangedElsewhere) {
    hold.unlock();
    // Another computer saved since this one last read: its records stay, and the page gets them
    // to merge its own change into. Once the page has taken them in, they are what this computer
    // knows; a page that cannot merge keeps being refused rather than replace them.
    Window* window = shell_.first_window();
    if (window != nullptr && !window->closing()) {
      if (offer_records_to_page(*window, on_disk)) records_.file().remember(digest_of(on_disk));
      return false;
    }
    // A page on its way out merges nothing and sends nothing again: its last save, refused, would
    // be lost. It stays beside the record file as a conflict copy, which the next look merges in,
    // unless it is what this computer last read or wrote (a close sends the state even when only
    // a view setting moved): that holds nothing the other computer's save was not made over.
    if (records_.file().remembered() != digest_of(*text)) {
      (void)keep_refused_save(locations_.DATA_FILE, *text, clock_());
    }
    return false;
  }
  prune_daily_backups(locations_.BACKUP_DIR, KEEP_DAYS, backup);
  records_.put_away_merged_copies(clock_);
  return true;
}

Info Api::info() {
  return Info{
      .path = native_utf8_text(locations_.HOME),
      .backups = native_utf8_text(locations_.BACKUP_DIR),
      .version = std::string(VERSION),
  };
}

bool Api::open_folder() {
  create_folders(locations_.HOME);
  shell_.open_folder(locations_.HOME);
  return true;
}

bool Api::open_url(const TextArg& url) {
  if (!url) return false;
  const std::optional<std::string> link = desktop_link(*url);
  if (!link) return false;
  shell_.open_url(*link);
  return true;
}

std::string Api::save_file(const TextArg& name, const TextArg& b64) {
  Window& window = first_window(shell_);
  const std::filesystem::path home = shell_.user_home();
  const std::filesystem::path downloads = home / "Downloads";
  FileStatus status;
  const std::filesystem::path start = env().status(downloads, status) ? home : downloads;
  if (!name) throw std::invalid_argument("save_file: name is not text");

  const std::optional<std::filesystem::path> chosen = window.save_dialog(start, proposed_name(*name));
  if (!chosen || chosen->empty()) return "";
  // The dialog may be led anywhere, the data folder too; only the "Replace?" question would stand
  // between an export and the records.
  if (const std::optional<OwnFile> own = own_file_at(locations_, *chosen)) {
    throw std::runtime_error(export_refusal(*own, window.language()));
  }

  // Decoded only once a target is known, and before anything is created on disk.
  if (!b64) throw std::invalid_argument("save_file: b64 is not text");
  const std::optional<std::string> bytes = decode_base64(*b64);
  if (!bytes) throw std::invalid_argument("save_file: b64 is not valid Base64");

  atomic_write(*chosen, *bytes);
  return native_utf8_text(*chosen);
}

std::string Api::pick_backup() {
  Window& window = first_window(shell_);
  create_folders(locations_.BACKUP_DIR);
  const std::optional<std::filesystem::path> chosen =
      window.open_dialog(locations_.BACKUP_DIR, FileFilter{"JSON", "*.json"});
  if (!chosen || chosen->empty()) return "";

  // Read once: the bytes that pass the rule (the same rule read_json_text applies) are the
  // bytes restored. Reading the file a second time could pick up a change made in between and
  // store a document that was never checked. The reader's guards hold here too: a pipe must
  // not block the call (and every save queued behind it), a device must not be read forever.
  const std::optional<std::string> bytes = try_read_regular_file_bytes(*chosen, MAX_DOCUMENT_BYTES);
  if (!bytes) return "bad";
  std::optional<std::string_view> restored;
  if (is_record_document(*bytes)) {
    restored = *bytes;
  } else if (is_kept_copy(*chosen)) {
    // The program's own copy of a record file that could not be read: what its document part
    // holds is the user's latest records, often newer than any daily backup.
    restored = lenient_record_document(*bytes);
  }
  if (!restored) return "bad";

  std::filesystem::path page;
  {
    std::unique_lock hold = records_.hold();
    if (os::exists(locations_.DATA_FILE)) {
      const std::tm now = clock_();
      // Whatever the record file holds, readable or not, any size: these bytes are what the
      // restore replaces. Only something that is no regular file is refused (nothing restored).
      atomic_write(locations_.BACKUP_DIR / snapshot_name(now), read_regular_file_bytes(locations_.DATA_FILE));
    }
    records_.file().replace(*restored);
    // The page that merged them is being replaced: they wait for the next page's merge.
    records_.forget_merged_copies();
    page = build_app_html(locations_, *restored);
  }
  window.load_uri(file_uri(page));
  return "ok";
}

}  // namespace zephrel
