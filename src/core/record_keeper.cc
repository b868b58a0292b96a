#include "core/record_keeper.h"

#include <optional>
#include <stdexcept>
#include <string>

#include "core/file_bytes.h"
#include "core/file_uri.h"
#include "core/page_assembly.h"
#include "core/path_text.h"
#include "core/record_reader.h"
#include "core/shell.h"

namespace zephrel {

RecordKeeper::RecordKeeper(const Locations& locations, Shell& shell, LockSettings lock_settings)
    : locations_(locations), shell_(shell), file_(locations.DATA_FILE, std::move(lock_settings)) {}

void RecordKeeper::record_file_read(const ContentDigest& read) {
  std::lock_guard hold(mutex_);
  file_.remember(read);
}

void RecordKeeper::reload_page() {
  Window* window = shell_.first_window();
  if (window == nullptr) throw std::runtime_error("no window is open");
  std::filesystem::path page;
  {
    std::lock_guard hold(mutex_);
    ContentDigest read;
    page = build_app_html(locations_, nullptr, &read);
    file_.remember(read);
    merged_copies_.clear();
  }
  window->load_uri(file_uri(page));
}

void RecordKeeper::look_for_changes_elsewhere() {
  std::lock_guard hold(mutex_);
  const std::optional<std::string> on_disk = file_.changed_elsewhere();
  Window* window = shell_.first_window();
  // A page on its way out takes nothing in: its leaving save was made without it.
  if (window == nullptr || window->closing()) return;
  // Held while the page merges: a save of the page's meanwhile must not be compared with a
  // digest the page has not taken in yet.
  if (on_disk && offer_records_to_page(*window, *on_disk, Offer::kWatch)) file_.remember(digest_of(*on_disk));
  offer_conflict_copies(*window);
}

void RecordKeeper::put_away_merged_copies(const std::function<std::tm()>& now) {
  std::map<std::filesystem::path, ContentDigest> copies;
  copies.swap(merged_copies_);
  for (const auto& [copy, digest] : copies) {
    try {
      (void)file_.put_away(copy, digest, locations_.BACKUP_DIR, now());
    } catch (const std::exception&) {
      // Left where it is and offered again at the next look: merging it once more adds nothing
      // the page has, and the save that stored the merge has succeeded.
    }
  }
}

void RecordKeeper::offer_conflict_copies(Window& window) {
  for (const std::filesystem::path& copy : conflict_copies_beside(locations_.DATA_FILE)) {
    std::string bytes;
    // Still being written by the sync engine, or away for a moment: looked at again next time.
    if (read_regular_file(copy, MAX_DOCUMENT_BYTES, bytes)) continue;
    const ContentDigest digest = digest_of(bytes);
    if (const auto merged = merged_copies_.find(copy); merged != merged_copies_.end() && merged->second == digest) {
      continue;
    }
    const std::string name = utf8_text(copy.filename());
    if (!is_record_document(bytes)) {
      const auto named = named_unreadable_.find(copy);
      if (named != named_unreadable_.end() && named->second == digest) continue;
      if (name_unreadable_copy_to_page(window, name)) named_unreadable_[copy] = digest;
      continue;
    }
    if (offer_conflict_copy_to_page(window, bytes, name)) merged_copies_[copy] = digest;
  }
}

}  // namespace zephrel
