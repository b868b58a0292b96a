#pragma once

// The Windows desktop: the message box, the shell's default action for a folder or a link, and
// the user's known folders. Used by the WebView2 window shell; kept apart from it so that the
// tests reach them without a web view.

#include <windows.h>
#include <shlobj.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zephrel::win32 {

// MessageBoxW with no owner window, UTF-8 texts; `type` as MessageBoxW takes it (MB_ICONINFORMATION
// | MB_OK is 64). Returns when the box is dismissed.
void show_message(const std::string& caption, const std::string& text, UINT type);

// Shows `folder` with the shell's default action, as a double-click would. Throws
// std::system_error when the shell refuses.
void open_folder(const std::filesystem::path& folder);

// What open_url hands ShellExecuteW for `url`: the URL with every byte that a URL may not hold
// bare percent-encoded (blanks, quotes, any of <>\^`{|}, control characters, each byte of a
// non-ASCII character), so that the handler's command line takes it as one argument with its
// meaning unchanged. Nothing when `url` does not begin with a scheme of two characters or more and
// ":" (the bare words "http", "https" and "mailto", or a drive "C:", among them): ShellExecuteW
// would look such a text up as a file or a program.
std::optional<std::wstring> shell_url(std::string_view url);

// Hands shell_url(`url`) to its default handler, and nothing when that is nothing. Never throws:
// a missing handler does not matter.
void open_url(const std::string& url);

// The user's known folder `id` (FOLDERID_Profile, FOLDERID_RoamingAppData, ...). Throws
// std::system_error when there is none.
std::filesystem::path known_folder(const KNOWNFOLDERID& id);

// ShellExecuteW's signature. Tests install their own: under Wine the real one starts Wine's
// explorer, which keeps Wine running after the test.
using ShellExecuteFunction = HINSTANCE(WINAPI*)(HWND, LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR, INT);

// Makes open_folder and open_url call `replacement` for its lifetime.
class ScopedShellExecute {
 public:
  explicit ScopedShellExecute(ShellExecuteFunction replacement);
  ~ScopedShellExecute();
  ScopedShellExecute(const ScopedShellExecute&) = delete;
  ScopedShellExecute& operator=(const ScopedShellExecute&) = delete;

 private:
  ShellExecuteFunction previous_;
};

}  // namespace zephrel::win32
