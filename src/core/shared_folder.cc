#include "core/shared_folder.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <limits>
#include <system_error>
#include <thread>

#include "core/atomic_write.h"
#include "core/env.h"
#include "core/file_bytes.h"
#include "core/file_system.h"
#include "core/path_text.h"
#include "core/record_reader.h"
#include "core/seed_writer.h"
#include "core/shell.h"

namespace zephrel {

// ---- Digest (the XXH64 construction, seed 0).

namespace {

constexpr std::uint64_t P1 = 0x9E3779B185EBCA87ULL;
constexpr std::uint64_t P2 = 0xC2B2AE3D27D4EB4FULL;
constexpr std::uint64_t P3 = 0x165667B19E3779F9ULL;
constexpr std::uint64_t P4 = 0x85EBCA77C2B2AE63ULL;
constexpr std::uint64_t P5 = 0x27D4EB2F165667C5ULL;

std::uint64_t rotl(std::uint64_t x, int r) { return (x << r) | (x >> (64 - r)); }

// Little-endian loads, whatever the machine; on a little-endian one a plain load (the digest of
// a 20 MB record file is taken twice per save).
std::uint64_t load64(const unsigned char* p) {
  if constexpr (std::endian::native == std::endian::little) {
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
  }
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

std::uint32_t load32(const unsigned char* p) {
  if constexpr (std::endian::native == std::endian::little) {
    std::uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
  }
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

std::uint64_t mix_round(std::uint64_t acc, std::uint64_t input) {
  acc += input * P2;
  acc = rotl(acc, 31);
  return acc * P1;
}

std::uint64_t merge_round(std::uint64_t acc, std::uint64_t value) {
  acc ^= mix_round(0, value);
  return acc * P1 + P4;
}

void stripe(std::uint64_t (&lanes)[4], const unsigned char* p) {
  lanes[0] = mix_round(lanes[0], load64(p));
  lanes[1] = mix_round(lanes[1], load64(p + 8));
  lanes[2] = mix_round(lanes[2], load64(p + 16));
  lanes[3] = mix_round(lanes[3], load64(p + 24));
}

}  // namespace

void Digester::update(std::string_view bytes) {
  if (!started_) {
    lanes_[0] = P1 + P2;
    lanes_[1] = P2;
    lanes_[2] = 0;
    lanes_[3] = 0 - P1;
    started_ = true;
  }
  total_ += bytes.size();
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const unsigned char* end = p + bytes.size();
  if (pending_size_ > 0) {
    const std::size_t take = std::min<std::size_t>(32 - pending_size_, bytes.size());
    std::memcpy(pending_ + pending_size_, p, take);
    pending_size_ += take;
    p += take;
    if (pending_size_ < 32) return;
    stripe(lanes_, pending_);
    pending_size_ = 0;
  }
  for (; end - p >= 32; p += 32) stripe(lanes_, p);
  pending_size_ = static_cast<std::size_t>(end - p);
  if (pending_size_ > 0) std::memcpy(pending_, p, pending_size_);
}

ContentDigest Digester::finish() const {
  std::uint64_t h;
  if (total_ >= 32) {
    h = rotl(lanes_[0], 1) + rotl(lanes_[1], 7) + rotl(lanes_[2], 12) + rotl(lanes_[3], 18);
    for (std::uint64_t lane : lanes_) h = merge_round(h, lane);
  } else {
    h = P5;
  }
  h += total_;
  const unsigned char* p = pending_;
  const unsigned char* end = pending_ + pending_size_;
  for (; end - p >= 8; p += 8) h = rotl(h ^ mix_round(0, load64(p)), 27) * P1 + P4;
  if (end - p >= 4) {
    h = rotl(h ^ (static_cast<std::uint64_t>(load32(p)) * P1), 23) * P2 + P3;
    p += 4;
  }
  for (; p < end; ++p) h = rotl(h ^ (*p * P5), 11) * P1;
  h ^= h >> 33;
  h *= P2;
  h ^= h >> 29;
  h *= P3;
  h ^= h >> 32;
  return ContentDigest{.present = true, .size = total_, .hash = h};
}

ContentDigest digest_of(std::string_view bytes) {
  Digester digester;
  digester.update(bytes);
  return digester.finish();
}

// ---- The lock file.

namespace {

constexpr std::string_view LOCK_HEADING = "Zephrel is saving the record file beside this lock.\n";
constexpr std::size_t MAX_LOCK_BYTES = 4096;

std::optional<std::int64_t> number_after(std::string_view text, std::string_view label) {
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    at = end + 1;
    if (!line.starts_with(label)) continue;
    line.remove_prefix(label.size());
    if (line.empty() || line.size() > 18) return std::nullopt;
    std::int64_t value = 0;
    bool negative = line.front() == '-';
    if (negative) line.remove_prefix(1);
    if (line.empty()) return std::nullopt;
    for (char c : line) {
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + (c - '0');
    }
    return negative ? -value : value;
  }
  return std::nullopt;
}

std::optional<std::string> line_after(std::string_view text, std::string_view label) {
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(at, end - at);
    at = end + 1;
    if (line.starts_with(label)) return std::string(line.substr(label.size()));
  }
  return std::nullopt;
}

std::string this_host() {
  std::string name;
  if (env().host_name(name) || name.empty()) return "unknown";
  for (char& c : name) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return name;
}

// The lock file's bytes; nothing when there is none any more.
std::optional<std::string> read_lock(const std::filesystem::path& path) {
  std::string text;
  const std::error_code error = read_regular_file(path, MAX_LOCK_BYTES, text);
  if (error == std::errc::no_such_file_or_directory) return std::nullopt;
  // Something too large or no regular file is no lock of ours: it reads as garbage.
  if (error == std::errc::file_too_large || error == std::errc::invalid_argument) return std::string("?");
  if (error) throw std::filesystem::filesystem_error("cannot read the save lock", path, error);
  return text;
}

}  // namespace

std::string lock_text(const LockOwner& owner) {
  std::string text(LOCK_HEADING);
  text += "host: " + owner.host + "\n";
  text += "pid: " + std::to_string(owner.pid) + "\n";
  text += "time: " + std::to_string(owner.time) + "\n";
  return text;
}

std::optional<LockOwner> parse_lock_text(std::string_view text) {
  const std::optional<std::string> host = line_after(text, "host: ");
  const std::optional<std::int64_t> pid = number_after(text, "pid: ");
  const std::optional<std::int64_t> time = number_after(text, "time: ");
  if (!host || !pid || !time) return std::nullopt;
  return LockOwner{.host = *host, .pid = static_cast<long>(*pid), .time = *time};
}

std::filesystem::path lock_file_of(const std::filesystem::path& record_file) {
  std::filesystem::path lock = record_file;
  lock += ".lock";
  return lock;
}

LockSettings default_lock_settings() {
  LockSettings settings;
  settings.now = [] {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
  };
  settings.sleep = [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); };
  return settings;
}

RecordFileBusy::RecordFileBusy(const LockOwner& held_by)
    : std::runtime_error("the records are being saved by another computer (" + held_by.host + ", process " +
                         std::to_string(held_by.pid) + "); try again in a moment"),
      owner(held_by) {}

RecordFileLock::RecordFileLock(const std::filesystem::path& record_file, const LockSettings& settings)
    : path_(lock_file_of(record_file)) {
  // The data folder may have been removed meanwhile; a save makes it again.
  create_folders(path_.parent_path());
  Env& system = env();
  const std::string host = this_host();
  const long pid = system.process_id();
  text_ = lock_text(LockOwner{.host = host, .pid = pid, .time = settings.now()});
  std::filesystem::path aside = path_;
  aside += "." + std::to_string(pid) + ".stale";

  std::chrono::milliseconds waited{0};
  std::optional<std::string> garbage;  // an unreadable lock seen since the wait began
  for (;;) {
    const std::error_code error = system.create_exclusive(path_, text_);
    if (!error) return;
    if (error != std::errc::file_exists)
      throw std::filesystem::filesystem_error("cannot take the save lock", path_, error);
    const std::optional<std::string> found = read_lock(path_);
    if (!found) continue;  // released between the two steps
    const std::optional<LockOwner> owner = parse_lock_text(*found);
    bool stale;
    if (!owner) {
      // Its owner may be between creating it and writing it: only one that stays as it is for
      // the whole wait is taken for a leftover.
      if (garbage != found) {
        garbage = found;
        waited = std::chrono::milliseconds{0};
      }
      stale = waited >= settings.wait_for;
    } else if (owner->host == host) {
      stale = owner->pid == pid || !system.process_running(owner->pid);
    } else {
      stale = settings.now() - owner->time > settings.stale_after.count();
    }
    if (stale) {
      // Moved aside in one step: of two computers breaking it, one moves it and the other finds
      // nothing. What was moved may be a lock taken since it was read; that one goes back.
      if (system.rename_file(path_, aside)) continue;
      const std::optional<std::string> moved = read_lock(aside);
      if (moved == found) {
        (void)system.remove_file(aside);
      } else {
        (void)system.rename_file(aside, path_);
      }
      continue;
    }
    if (waited >= settings.wait_for) {
      throw RecordFileBusy(owner.value_or(LockOwner{.host = "unknown", .pid = 0, .time = 0}));
    }
    settings.sleep(settings.poll);
    waited += settings.poll;
  }
}

RecordFileLock::~RecordFileLock() {
  try {
    // Only our own lock goes: one that was broken as stale and taken by another is theirs.
    if (read_lock(path_) == text_) (void)env().remove_file(path_);
  } catch (const std::exception&) {
    // A lock left behind names this process and is broken by the next save.
  }
}

// ---- The record file.

SharedRecordFile::SharedRecordFile(std::filesystem::path record_file, LockSettings settings)
    : path_(std::move(record_file)), settings_(std::move(settings)) {}

void SharedRecordFile::remember(const ContentDigest& read) {
  std::lock_guard hold(mutex_);
  known_ = read;
}

std::optional<ContentDigest> SharedRecordFile::remembered() const {
  std::lock_guard hold(mutex_);
  return known_;
}

SharedRecordFile::Outcome SharedRecordFile::replace_if_unchanged(
    std::string_view text, std::string& on_disk, const std::function<void(std::string_view)>& keep_unreadable,
    const std::function<void()>& then) {
  const ContentDigest incoming = digest_of(text);
  RecordFileLock lock(path_, settings_);
  // Read under the lock: no other computer replaces the file between this read and our rename.
  std::string found;
  const std::error_code error = read_regular_file(path_, MAX_DOCUMENT_BYTES, found);
  ContentDigest there;
  if (error == std::errc::no_such_file_or_directory) {
    there = no_file_digest();
  } else if (error) {
    // Unknown content is never replaced: it may be another computer's save.
    throw std::filesystem::filesystem_error("cannot read the record file to compare it", path_, error);
  } else {
    there = digest_of(found);
  }
  std::optional<ContentDigest> known, attempted;
  {
    std::lock_guard hold(mutex_);
    known = known_;
    attempted = attempted_;
  }
  // No file is nothing to lose (the data folder was emptied or is new); the same text is no
  // change; a save of ours that failed after its rename (the folder's flush) left our own text.
  const bool unchanged = !known || there == *known || !there.present || there == incoming || there == attempted;
  if (!unchanged) {
    if (is_record_document(found)) {
      on_disk = std::move(found);
      return Outcome::kChangedElsewhere;
    }
    // Nothing a page could merge: kept aside, and the page's document goes in its place.
    keep_unreadable(found);
  }
  write(text, incoming);
  if (then) then();
  return Outcome::kReplaced;
}

void SharedRecordFile::replace(std::string_view text) {
  const ContentDigest incoming = digest_of(text);
  RecordFileLock lock(path_, settings_);
  write(text, incoming);
}

void SharedRecordFile::write(std::string_view text, const ContentDigest& digest) {
  {
    std::lock_guard hold(mutex_);
    attempted_ = digest;
  }
  atomic_write(path_, text);
  std::lock_guard hold(mutex_);
  known_ = digest;
  attempted_.reset();
}

std::filesystem::path profile_folder_on_this_computer(const std::function<std::optional<std::string>(const char*)>& variable,
                                                      const std::filesystem::path& user_home,
                                                      const std::filesystem::path& home) {
  std::filesystem::path base;
  if (auto local = variable("LOCALAPPDATA")) {
    base = path_from_utf8(*local);
  } else if (auto cache = variable("XDG_CACHE_HOME"); cache && path_from_utf8(*cache).is_absolute()) {
    base = path_from_utf8(*cache);
  } else {
    base = user_home / ".cache";
  }
  std::filesystem::path absolute;
  if (env().absolute(home, absolute)) absolute = home;
  const std::uint64_t hash = digest_of(utf8_text(absolute.lexically_normal())).hash;
  std::string name(16, '0');
  for (int i = 15, shift = 0; i >= 0; --i, shift += 4) name[i] = "0123456789abcdef"[(hash >> shift) & 0xF];
  return base / "Zephrel" / "webview" / name;
}

std::optional<std::filesystem::path> SharedRecordFile::put_away(const std::filesystem::path& copy,
                                                                const ContentDigest& digest,
                                                                const std::filesystem::path& backups,
                                                                const std::tm& local_time) {
  RecordFileLock lock(path_, settings_);
  std::string found;
  const std::error_code error = read_regular_file(copy, MAX_DOCUMENT_BYTES, found);
  if (error == std::errc::no_such_file_or_directory) return std::nullopt;
  if (error) throw std::filesystem::filesystem_error("cannot read the conflict copy", copy, error);
  // Written again since the page merged it: what is there now has not been merged.
  if (digest_of(found) != digest) return std::nullopt;
  create_folders(backups);
  const std::string name = kept_conflict_copy_name(local_time, utf8_text(copy.filename()));
  constexpr std::string_view stamped = "conflict_copy_YYYYmmdd_HHMMSS";
  for (int n = 1;; ++n) {
    std::string candidate = name;
    if (n > 1) candidate.insert(stamped.size(), "_" + std::to_string(n));
    const std::filesystem::path target = backups / path_from_utf8(candidate);
    // No other computer moves anything into backups under these names while the lock is held.
    FileStatus status;
    const std::error_code looked = env().status(target, status);
    if (!looked) continue;
    if (looked != std::errc::no_such_file_or_directory)
      throw std::filesystem::filesystem_error("cannot look at the backups folder", target, looked);
    os::rename_file(copy, target);
    return target;
  }
}

std::optional<std::string> SharedRecordFile::changed_elsewhere() const {
  std::optional<ContentDigest> known, attempted;
  {
    std::lock_guard hold(mutex_);
    known = known_;
    attempted = attempted_;
  }
  if (!known) return std::nullopt;
  // The marks are taken before the read: a file replaced between the two shows at the next look.
  FileStatus status;
  const bool marked = !env().status(path_, status) && status.type == FileStatus::Type::kRegular &&
                      status.marks != FileStatus::Marks{};
  {
    std::lock_guard hold(mutex_);
    if (marked && quiet_ && quiet_->marks == status.marks && quiet_->known == *known &&
        quiet_->attempted == attempted && ++quiet_->skipped < LOOKS_BETWEEN_READS) {
      return std::nullopt;
    }
    quiet_.reset();
  }
  std::string found;
  if (read_regular_file(path_, MAX_DOCUMENT_BYTES, found)) return std::nullopt;
  const ContentDigest there = digest_of(found);
  if (there == *known || there == attempted || !is_record_document(found)) {
    std::lock_guard hold(mutex_);
    if (marked) quiet_ = QuietLook{.marks = status.marks, .known = *known, .attempted = attempted};
    return std::nullopt;
  }
  return found;
}

// ---- Conflict copies.

namespace {

bool contains(std::string_view text, std::string_view part, bool ignore_case) {
  if (!ignore_case) return text.find(part) != std::string_view::npos;
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return std::search(text.begin(), text.end(), part.begin(), part.end(),
                     [&](char a, char b) { return lower(a) == lower(b); }) != text.end();
}

bool all_of_kind(std::string_view text, bool (*fits)(char)) {
  return !text.empty() && std::all_of(text.begin(), text.end(), fits);
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_upper_or_digit(char c) { return is_digit(c) || (c >= 'A' && c <= 'Z'); }
bool is_computer_name_char(char c) { return is_upper_or_digit(c) || c == '-'; }

// "YYYYMMDD-HHMMSS-XXXXXXX" (Syncthing's time and the short id of the device that lost).
bool is_syncthing_tail(std::string_view tail) {
  return tail.size() == 23 && all_of_kind(tail.substr(0, 8), is_digit) && tail[8] == '-' &&
         all_of_kind(tail.substr(9, 6), is_digit) && tail[15] == '-' && all_of_kind(tail.substr(16), is_upper_or_digit);
}

}  // namespace

bool is_conflict_copy_name(std::string_view name, std::string_view record_name) {
  const std::size_t dot = record_name.rfind('.');
  if (dot == std::string_view::npos) return false;
  const std::string_view stem = record_name.substr(0, dot);
  const std::string_view extension = record_name.substr(dot);
  if (name.size() <= record_name.size() || !name.starts_with(stem) || !name.ends_with(extension)) return false;
  const std::string_view middle = name.substr(stem.size(), name.size() - stem.size() - extension.size());
  if (middle.starts_with(" (") && middle.ends_with(")")) {
    const std::string_view inner = middle.substr(2, middle.size() - 3);
    if (contains(inner, "conflicted copy", true) || contains(inner, "競合コピー", false)) return true;
    return inner.size() <= 3 && all_of_kind(inner, is_digit);
  }
  if (middle.starts_with(".sync-conflict-")) return is_syncthing_tail(middle.substr(15));
  if (middle.starts_with("-")) {
    // A computer's name as Windows gives it: upper case. A user's own "data-old.json" or
    // "data-2024.json" is no copy to merge: merged, it could bring back items deleted since.
    const std::string_view computer = middle.substr(1);
    return computer.size() <= 63 && all_of_kind(computer, is_computer_name_char) &&
           std::any_of(computer.begin(), computer.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
  }
  return false;
}

std::vector<std::filesystem::path> conflict_copies_beside(const std::filesystem::path& record_file) {
  std::vector<std::filesystem::path> copies;
  const std::string record_name = utf8_text(record_file.filename());
  const std::optional<std::vector<std::filesystem::path>> names = os::list_folder(record_file.parent_path());
  if (!names) return copies;
  for (const std::filesystem::path& name : *names) {
    if (is_conflict_copy_name(utf8_text(name), record_name)) copies.push_back(record_file.parent_path() / name);
  }
  std::sort(copies.begin(), copies.end());
  return copies;
}

std::filesystem::path keep_refused_save(const std::filesystem::path& record_file, std::string_view text,
                                        const std::tm& t) {
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d%02d%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                t.tm_hour, t.tm_min, t.tm_sec);
  const std::filesystem::path record_name = record_file.filename();
  const std::string stem = utf8_text(record_name.stem());
  const std::string extension = utf8_text(record_name.extension());
  // Only what any file system takes in a name.
  std::string computer = this_host();
  for (char& c : computer) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '.' && c != '_') c = '_';
  }
  for (int n = 1;; ++n) {
    std::string name = stem + " (" + computer + "'s conflicted copy " + stamp;
    if (n > 1) name += " " + std::to_string(n);
    name += ")" + extension;
    const std::filesystem::path copy = record_file.parent_path() / path_from_utf8(name);
    FileStatus status;
    const std::error_code looked = env().status(copy, status);
    if (!looked) continue;
    if (looked != std::errc::no_such_file_or_directory)
      throw std::filesystem::filesystem_error("cannot look beside the record file", copy, looked);
    atomic_write(copy, text);
    return copy;
  }
}

std::string kept_conflict_copy_name(const std::tm& t, std::string_view copy_name) {
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%04d%02d%02d_%02d%02d%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour,
                t.tm_min, t.tm_sec);
  return "conflict_copy_" + std::string(stamp) + "_" + std::string(copy_name);
}

RecordFileWatch::RecordFileWatch(std::chrono::milliseconds period, std::function<void()> look,
                                 std::chrono::milliseconds settle)
    : thread_([this, period, settle, look = std::move(look)] {
        std::unique_lock lock(mutex_);
        for (;;) {
          stop_.wait_for(lock, period, [this] { return stopping_ || soon_; });
          if (stopping_) return;
          if (soon_) {
            // One save comes as several events (the sibling written, renamed onto data.json):
            // one look after them, not one read of the record file each.
            if (stop_.wait_for(lock, settle, [this] { return stopping_; })) return;
            soon_ = false;
          }
          lock.unlock();
          try {
            look();
          } catch (const std::exception&) {
            // A share that is away for a moment: the next look tries again.
          }
          lock.lock();
        }
      }) {}

void RecordFileWatch::look_soon() {
  {
    std::lock_guard hold(mutex_);
    soon_ = true;
  }
  stop_.notify_all();
}

RecordFileWatch::~RecordFileWatch() {
  {
    std::lock_guard hold(mutex_);
    stopping_ = true;
  }
  stop_.notify_all();
  thread_.join();
}

namespace {

// Dispatches the cancelable event `name` with `detail` (a JavaScript object's text) in the page;
// true when the page took it (called preventDefault).
bool page_took(Window& window, std::string_view name, const std::string& detail) {
  std::string script = "(function(){var e=new CustomEvent('";
  script += name;
  script += "',{cancelable:true,detail:";
  script += detail;
  script += "});return !window.dispatchEvent(e);})()";
  try {
    return window.evaluate(script).truthy;
  } catch (const std::exception&) {
    // No page (closing, being replaced): nothing took it.
    return false;
  }
}

}  // namespace

bool offer_records_to_page(Window& window, std::string_view document, Offer why) {
  return page_took(window, "zephrel-records-changed",
                   "{text:" + json_quote(document) + (why == Offer::kWatch ? ",watch:true}" : ",watch:false}"));
}

bool offer_conflict_copy_to_page(Window& window, std::string_view document, std::string_view name) {
  return page_took(window, "zephrel-records-changed",
                   "{text:" + json_quote(document) + ",watch:true,copy:" + json_quote(name) + "}");
}

bool name_unreadable_copy_to_page(Window& window, std::string_view name) {
  return page_took(window, "zephrel-conflict-copy-unreadable", "{name:" + json_quote(name) + "}");
}

}  // namespace zephrel
