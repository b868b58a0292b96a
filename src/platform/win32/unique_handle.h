#pragma once

// Owns a Win32 file handle; close() reports what CloseHandle says.

#include <windows.h>

#include <utility>

namespace zephrel::win32 {

class UniqueHandle {
 public:
  UniqueHandle() = default;
  explicit UniqueHandle(HANDLE handle) : handle_(handle) {}
  ~UniqueHandle() { close(); }
  UniqueHandle(UniqueHandle&& other) noexcept : handle_(std::exchange(other.handle_, INVALID_HANDLE_VALUE)) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) {
      close();
      handle_ = std::exchange(other.handle_, INVALID_HANDLE_VALUE);
    }
    return *this;
  }

  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }

  // True when the handle closed cleanly (or there was none).
  bool close() {
    if (!valid()) return true;
    const bool ok = ::CloseHandle(std::exchange(handle_, INVALID_HANDLE_VALUE)) != 0;
    return ok;
  }

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
};

}  // namespace zephrel::win32
