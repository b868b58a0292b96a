// The folder monitor on Windows: a change notification (FindFirstChangeNotificationW) waited on
// by a thread of its own. It tells only that something in the folder changed, never what.

#include "core/folder_watch.h"

#include <windows.h>

#include <thread>
#include <utility>

#include "platform/win32/unique_handle.h"

namespace zephrel {
namespace {

class ChangeNotificationWatch : public FolderWatch {
 public:
  ChangeNotificationWatch(HANDLE notification, win32::UniqueHandle stop,
                          std::function<void(const std::filesystem::path&)> changed)
      : notification_(notification), stop_(std::move(stop)), changed_(std::move(changed)) {
    thread_ = std::thread([this] {
      const HANDLE waits[] = {notification_, stop_.get()};
      for (;;) {
        const DWORD woke = ::WaitForMultipleObjects(2, waits, FALSE, INFINITE);
        if (woke != WAIT_OBJECT_0) return;  // stopped, or the handle failed
        changed_(std::filesystem::path());
        if (!::FindNextChangeNotification(notification_)) return;
      }
    });
  }
  ~ChangeNotificationWatch() override {
    ::SetEvent(stop_.get());
    thread_.join();
    ::FindCloseChangeNotification(notification_);
  }

 private:
  HANDLE notification_;  // closed with FindCloseChangeNotification, not CloseHandle
  win32::UniqueHandle stop_;
  std::function<void(const std::filesystem::path&)> changed_;
  std::thread thread_;
};

}  // namespace

std::unique_ptr<FolderWatch> watch_folder(const std::filesystem::path& folder,
                                          std::function<void(const std::filesystem::path& name)> changed) {
  // New names (data.json replaced by a rename, a conflict copy) and writes.
  const HANDLE notification = ::FindFirstChangeNotificationW(
      folder.c_str(), FALSE, FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_SIZE);
  if (notification == INVALID_HANDLE_VALUE) return nullptr;
  win32::UniqueHandle stop(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!stop.valid()) {
    ::FindCloseChangeNotification(notification);
    return nullptr;
  }
  return std::make_unique<ChangeNotificationWatch>(notification, std::move(stop), std::move(changed));
}

}  // namespace zephrel
