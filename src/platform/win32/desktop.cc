#include "platform/win32/desktop.h"

#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>

#include <atomic>
#include <optional>
#include <string_view>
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

std::optional<std::wstring> shell_url(std::string_view url) {
  // A scheme (RFC 3986: a letter, then letters, digits, "+", "-", "."), then ":". Without one
  // ShellExecuteW takes the text for a file or a program and looks for it in the working folder
  // and on PATH: a bare "http" could start an http.exe or http.cmd lying there. One letter
  // before the colon is a drive.
  const std::size_t colon = url.find(':');
  if (colon == std::string_view::npos || colon < 2) return std::nullopt;
  for (std::size_t i = 0; i < colon; ++i) {
    const char c = url[i];
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const bool other = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    if (!letter && !(i > 0 && other)) return std::nullopt;
  }
  // The handler gets the URL in its command line ("%1"). Every byte that a URL may not hold
  // unescaped is escaped, the quote and the blank among them, so no part of it can end the
  // argument or add one; what a URL may hold stays as it was, "%" included (it escapes already).
  static constexpr std::string_view KEPT =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~:/?#[]@!$&'()*+,;=%";
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string escaped;
  escaped.reserve(url.size());
  for (const char c : url) {
    if (KEPT.find(c) != std::string_view::npos) {
      escaped.push_back(c);
    } else {
      const auto byte = static_cast<unsigned char>(c);
      escaped.push_back('%');
      escaped.push_back(HEX[byte >> 4]);
      escaped.push_back(HEX[byte & 0xf]);
    }
  }
  return wide(escaped);
}

void open_url(const std::string& url) {
  const std::optional<std::wstring> target = shell_url(url);
  if (!target) return;
  int error = 0;
  (void)shell_open(*target, error);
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
