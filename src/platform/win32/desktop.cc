#include "platform/win32/desktop.h"

#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>

#include <atomic>
#include <system_error>

#include "platform/win32/wide_text.h"

namespace zephrel::win32 {
namespace {

std::atomic<ShellExecuteFunction> shell_execute{&::ShellExecuteW};

// ShellExecuteW may hand the work to shell extensions that need COM on the calling thread; the
// page's calls arrive on a worker thread that has none.
class ComForThisThread {
 public:
  ComForThisThread()
      : initialised_(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE))) {}
  ~ComForThisThread() {
    if (initialised_) ::CoUninitialize();
  }
  ComForThisThread(const ComForThisThread&) = delete;
  ComForThisThread& operator=(const ComForThisThread&) = delete;

 private:
  bool initialised_;
};

// ShellExecuteW's result: above 32 on success, else an error number of its own.
bool shell_open(const std::wstring& target, int& error) {
  ComForThisThread com;
  // No verb: the default action, which for a folder is what a double-click does.
  const auto result = reinterpret_cast<INT_PTR>(shell_execute.load()(nullptr, nullptr, target.c_str(), nullptr,
                                                                     nullptr, SW_SHOWNORMAL));
  error = static_cast<int>(result);
  return result > 32;
}

}  // namespace

void show_message(const std::string& caption, const std::string& text, UINT type) {
  ::MessageBoxW(nullptr, wide(text).c_str(), wide(caption).c_str(), type);
}

void open_folder(const std::filesystem::path& folder) {
  // The folder in its own spelling, backslashes throughout: Explorer takes "C:/x" for a name.
  std::filesystem::path preferred = folder;
  preferred.make_preferred();
  int error = 0;
  if (!shell_open(preferred.native(), error)) {
    // The small results are Win32 error numbers (ERROR_FILE_NOT_FOUND, ...); the others
    // (SE_ERR_NOASSOC and such) are ShellExecute's own and have no better home.
    throw std::system_error(error, std::system_category(), "the shell refused to open the folder");
  }
}

void open_url(const std::string& url) {
  int error = 0;
  (void)shell_open(wide(url), error);
}

std::filesystem::path known_folder(const KNOWNFOLDERID& id) {
  PWSTR text = nullptr;
  const HRESULT result = ::SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &text);
  if (FAILED(result)) {
    ::CoTaskMemFree(text);
    throw std::system_error(static_cast<int>(result), std::system_category(), "no such folder for this user");
  }
  std::filesystem::path folder(text);
  ::CoTaskMemFree(text);
  return folder;
}

ScopedShellExecute::ScopedShellExecute(ShellExecuteFunction replacement)
    : previous_(shell_execute.exchange(replacement)) {}

ScopedShellExecute::~ScopedShellExecute() { shell_execute.store(previous_); }

}  // namespace zephrel::win32
