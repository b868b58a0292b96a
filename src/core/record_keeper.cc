#include "core/record_keeper.h"

#include <optional>
#include <stdexcept>
#include <string>

#include "core/file_uri.h"
#include "core/page_assembly.h"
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
  }
  window->load_uri(file_uri(page));
}

void RecordKeeper::look_for_changes_elsewhere() {
  std::lock_guard hold(mutex_);
  const std::optional<std::string> on_disk = file_.changed_elsewhere();
  if (!on_disk) return;
  Window* window = shell_.first_window();
  if (window == nullptr) return;
  // Held while the page merges: a save of the page's meanwhile must not be compared with a
  // digest the page has not taken in yet.
  if (offer_records_to_page(*window, *on_disk, Offer::kWatch)) file_.remember(digest_of(*on_disk));
}

}  // namespace zephrel
