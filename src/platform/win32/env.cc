// The operating system on Windows: env.h's Env, the local clock and the memory hint.
//
// Every file we read is opened with FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, so
// that our own reading never stops a save (ours or a second window's) from replacing the file.
// Other programs (an editor, a backup or search indexer) may still hold the record file open
// without FILE_SHARE_DELETE; the replace waits for them a bounded time (rename_file).

#include "core/clock.h"
#include "core/env.h"
#include "core/memory_hint.h"

#include <windows.h>

#include <chrono>
#include <ctime>
#include <thread>
#include <vector>

#include "platform/std_paths.h"
#include "platform/win32/system_error.h"
#include "platform/win32/unique_handle.h"
#include "platform/win32/wide_text.h"

namespace zephrel {
namespace {

using win32::last_error;
using win32::UniqueHandle;

constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// How long a replace keeps trying while another program holds the target open.
constexpr auto REPLACE_PATIENCE = std::chrono::milliseconds(5000);

bool is_folder(const std::filesystem::path& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Another handle on the file without the sharing we ask for (or a virus scanner's), or a file
// being replaced at this moment, shows as one of these for as long as that lasts.
bool is_transient_refusal(DWORD code) {
  return code == ERROR_SHARING_VIOLATION || code == ERROR_ACCESS_DENIED || code == ERROR_LOCK_VIOLATION;
}

// Calls `attempt` until it succeeds, fails for good, or `patience` has passed, with a growing
// pause between tries. `attempt` gives true on success and leaves GetLastError() set otherwise.
// `for_good` tells a refusal that waiting cannot change (a folder where a file should be).
template <typename Attempt, typename ForGood>
DWORD retry_refusals(std::chrono::milliseconds patience, Attempt attempt, ForGood for_good) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  auto pause = std::chrono::milliseconds(1);
  for (;;) {
    if (attempt()) return ERROR_SUCCESS;
    const DWORD code = ::GetLastError();
    if (!is_transient_refusal(code) || for_good() || std::chrono::steady_clock::now() + pause > deadline) return code;
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(100));
  }
}

// How long a read waits out a replace in progress or another program's exclusive handle. Short:
// a file that stays refused (no permission) costs this much before it counts as unreadable.
constexpr auto READ_PATIENCE = std::chrono::milliseconds(1000);

// Opens `path` for reading. A folder gives is_a_directory (CreateFileW itself says only
// "access denied" for one).
std::error_code open_for_reading(const std::filesystem::path& path, UniqueHandle& out) {
  // Even with every sharing flag, the moment a replace swaps the file in, an open can be refused
  // (the old file is delete-pending); a moment later it succeeds.
  const DWORD code = retry_refusals(
      READ_PATIENCE,
      [&] {
        out = UniqueHandle(::CreateFileW(path.c_str(), GENERIC_READ, SHARE_ALL, nullptr, OPEN_EXISTING,
                                         FILE_ATTRIBUTE_NORMAL, nullptr));
        return out.valid();
      },
      [&] { return is_folder(path); });
  if (code == ERROR_SUCCESS) return {};
  if (is_folder(path)) return std::make_error_code(std::errc::is_a_directory);
  return win32::error_from(code);
}

class Win32ReadableFile : public ReadableFile {
 public:
  Win32ReadableFile(UniqueHandle handle, std::uintmax_t size) : handle_(std::move(handle)), size_(size) {}

  std::error_code read(char* buffer, std::size_t size, std::size_t& got) override {
    DWORD n = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
    if (!::ReadFile(handle_.get(), buffer, chunk, &n, nullptr)) {
      if (::GetLastError() == ERROR_BROKEN_PIPE) n = 0;  // a pipe's writer gone: its end
      else return last_error();
    }
    got = n;
    return {};
  }

  std::uintmax_t size() const override { return size_; }

 private:
  UniqueHandle handle_;
  std::uintmax_t size_;
};

class Win32File : public WritableFile {
 public:
  explicit Win32File(UniqueHandle handle) : handle_(std::move(handle)) {}

  std::error_code append(std::string_view data) override {
    while (!data.empty()) {
      const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(data.size(), 1u << 30));
      DWORD written = 0;
      if (!::WriteFile(handle_.get(), data.data(), chunk, &written, nullptr)) return last_error();
      data.remove_prefix(written);
    }
    return {};
  }

  std::error_code sync() override { return ::FlushFileBuffers(handle_.get()) ? std::error_code() : last_error(); }

  std::error_code close() override { return handle_.close() ? std::error_code() : last_error(); }

 private:
  UniqueHandle handle_;
};

class Win32Env : public Env {
 public:
  std::error_code open_file(const std::filesystem::path& path, OpenAs as, std::unique_ptr<ReadableFile>& out) override {
    UniqueHandle file;
    if (std::error_code error = open_for_reading(path, file)) return error;
    // A console, NUL, a printer or a pipe: nothing that ends when a file would.
    const bool disk_file = ::GetFileType(file.get()) == FILE_TYPE_DISK;
    if (as == OpenAs::kRegularFile && !disk_file) return std::make_error_code(std::errc::invalid_argument);
    LARGE_INTEGER size{};
    if (disk_file && !::GetFileSizeEx(file.get(), &size)) return last_error();
    out = std::make_unique<Win32ReadableFile>(std::move(file), static_cast<std::uintmax_t>(size.QuadPart));
    return {};
  }

  std::error_code new_file(const std::filesystem::path& path, std::unique_ptr<WritableFile>& out) override {
    // Whatever stands at the name goes first; a link there must not lead the bytes elsewhere.
    if (!::DeleteFileW(path.c_str())) {
      const DWORD code = ::GetLastError();
      if (code != ERROR_FILE_NOT_FOUND && code != ERROR_PATH_NOT_FOUND) {
        if (is_folder(path)) return std::make_error_code(std::errc::is_a_directory);
        return win32::error_from(code);
      }
    }
    // CREATE_NEW fails on any entry at the name, a link included, so one that appears after the
    // delete is refused rather than followed.
    UniqueHandle file(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                                    nullptr));
    if (!file.valid()) return last_error();
    out = std::make_unique<Win32File>(std::move(file));
    return {};
  }

  std::error_code rename_file(const std::filesystem::path& from, const std::filesystem::path& to) override {
    // WRITE_THROUGH promises only that a move done as a copy and a delete (across volumes) has its
    // copy flushed before the call returns; a rename within one folder, ours, gains nothing
    // certain from it. The folder's entry is made durable by sync_folder, which follows.
    constexpr DWORD FLAGS = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
    // Another program's handle on the target without FILE_SHARE_DELETE refuses the replace for
    // as long as it is open: an editor or an indexer lets go soon, so the save waits for it.
    const DWORD code = retry_refusals(
        REPLACE_PATIENCE, [&] { return ::MoveFileExW(from.c_str(), to.c_str(), FLAGS) != 0; },
        [&] { return is_folder(to) || is_folder(from); });
    return code == ERROR_SUCCESS ? std::error_code() : win32::error_from(code);
  }

  std::error_code sync_folder(const std::filesystem::path& folder) override {
    // A folder's entries are flushed through a handle on the folder itself: backup semantics
    // (the only way to open a folder) and write access (FlushFileBuffers refuses a handle
    // without it).
    const std::filesystem::path target = folder.empty() ? std::filesystem::path(L".") : folder;
    UniqueHandle handle(::CreateFileW(target.c_str(), GENERIC_WRITE, SHARE_ALL, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!handle.valid()) {
      const DWORD code = ::GetLastError();
      // A folder this user may add files to but not open for writing (one marked read-only, as
      // Windows marks customised folders): the rename has been made; nothing more can be done.
      if (code == ERROR_ACCESS_DENIED && is_folder(target)) return {};
      return win32::error_from(code);
    }
    if (!::FlushFileBuffers(handle.get())) {
      const DWORD code = ::GetLastError();
      // File systems that cannot flush a folder (FAT, some network shares) say so; that counts
      // as done.
      if (code == ERROR_INVALID_FUNCTION || code == ERROR_INVALID_PARAMETER || code == ERROR_NOT_SUPPORTED) return {};
      return win32::error_from(code);
    }
    return {};
  }

  std::error_code remove_file(const std::filesystem::path& path) override {
    // DeleteFileW never removes a folder; it refuses one with access denied.
    return ::DeleteFileW(path.c_str()) ? std::error_code() : last_error();
  }

  std::error_code program_file(std::filesystem::path& out) override {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
      const DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
      if (n == 0) return last_error();
      // A full buffer means the name was cut short.
      if (n < buffer.size()) {
        buffer.resize(n);
        out = std::filesystem::path(buffer);
        return {};
      }
      buffer.resize(buffer.size() * 2);
    }
  }

  // ---- Folders and what stands at a path ----
  // std::filesystem over the wide Win32 calls serves here: these need no sharing flags and no
  // retries.

  std::error_code status(const std::filesystem::path& path, FileStatus& out) override {
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    if (error) return error;
    out.type = std::filesystem::is_regular_file(status) ? FileStatus::Type::kRegular
               : std::filesystem::is_directory(status)  ? FileStatus::Type::kFolder
                                                        : FileStatus::Type::kOther;
    out.size = out.type == FileStatus::Type::kRegular ? std::filesystem::file_size(path, error) : 0;
    if (error) return error;
    // NTFS keeps the last write in 100 ns steps; a replace by rename brings the new file's own.
    const auto written = std::filesystem::last_write_time(path, error);
    if (error) return error;
    out.marks = {.modified = static_cast<std::int64_t>(written.time_since_epoch().count())};
    return {};
  }

  std::error_code create_folder(const std::filesystem::path& path) override {
    if (::CreateDirectoryW(path.c_str(), nullptr)) return {};
    const DWORD code = ::GetLastError();
    // Another thread or program making the same folder meanwhile is fine.
    if (code == ERROR_ALREADY_EXISTS && is_folder(path)) return {};
    if (code == ERROR_ALREADY_EXISTS) return std::make_error_code(std::errc::file_exists);
    return win32::error_from(code);
  }

  std::error_code list_folder(const std::filesystem::path& folder, std::vector<std::filesystem::path>& names) override {
    std::error_code error;
    names.clear();
    std::filesystem::directory_iterator it(folder, error);
    for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
      names.push_back(it->path().filename());
    }
    return error;
  }

  std::error_code absolute(const std::filesystem::path& path, std::filesystem::path& out) override {
    return std_paths::absolute(path, out);
  }
  std::error_code canonical(const std::filesystem::path& path, std::filesystem::path& out) override {
    return std_paths::canonical(path, out);
  }
  std::error_code same_entry(const std::filesystem::path& a, const std::filesystem::path& b, bool& out) override {
    return std_paths::same_entry(a, b, out);
  }

  std::error_code create_exclusive(const std::filesystem::path& path, std::string_view data) override {
    // CREATE_NEW is carried out by the server on an SMB share: one creator wins.
    UniqueHandle file(
        ::CreateFileW(path.c_str(), GENERIC_WRITE, SHARE_ALL, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) return last_error();
    Win32File written(std::move(file));
    std::error_code error = written.append(data);
    if (!error) error = written.close();
    if (error) ::DeleteFileW(path.c_str());
    return error;
  }

  std::error_code host_name(std::string& out) override {
    wchar_t name[256] = {};
    DWORD size = 255;
    if (!::GetComputerNameExW(ComputerNameDnsHostname, name, &size)) return last_error();
    out = win32::utf8(std::wstring_view(name, size));
    return {};
  }

  long process_id() override { return static_cast<long>(::GetCurrentProcessId()); }

  bool process_running(long pid) override {
    if (pid <= 0) return false;
    UniqueHandle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid)));
    // Access denied: it runs, under another user.
    if (!process.valid()) return ::GetLastError() == ERROR_ACCESS_DENIED;
    DWORD code = 0;
    return ::GetExitCodeProcess(process.get(), &code) && code == STILL_ACTIVE;
  }
};

}  // namespace

Env& platform_env() {
  static Win32Env windows;
  return windows;
}

std::tm os::local_time_now() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (const errno_t error = ::localtime_s(&local, &now); error != 0) {
    throw std::system_error(error, std::generic_category(), "cannot read the local time");
  }
  return local;
}

void os::advise_large_pages(void*, std::size_t) noexcept {
  // Large pages on Windows need a privilege that normal users lack; the hint has nothing to do.
}

}  // namespace zephrel
