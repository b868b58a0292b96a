// The process environment on Windows, read as wide text and given as UTF-8.

#include "core/environment.h"

#include <windows.h>
#include <shellapi.h>

#include "platform/win32/wide_text.h"

namespace zephrel::os {

std::optional<std::string> environment_variable(const char* name) {
  const std::wstring wide_name = win32::wide(name);
  // GetEnvironmentVariableW, not _wgetenv: the C runtime's copy misses changes made through
  // SetEnvironmentVariableW, which is how a parent sets a child's environment here.
  std::wstring value(64, L'\0');
  for (;;) {
    ::SetLastError(ERROR_SUCCESS);
    const DWORD n = ::GetEnvironmentVariableW(wide_name.c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (n == 0) {
      if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();
    }
    if (n < value.size()) {
      value.resize(n);
      return win32::utf8(value);
    }
    value.resize(n);  // n is the size needed, with its terminating zero
  }
}

std::vector<std::string> command_line_arguments(int argc, char** argv) {
  int count = 0;
  LPWSTR* wide_args = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  // Without the wide line (never seen), the C runtime's own split is all there is.
  if (wide_args == nullptr) return {argv, argv + argc};
  std::vector<std::string> args;
  args.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) args.push_back(win32::utf8(wide_args[i]));
  ::LocalFree(wide_args);
  return args;
}

}  // namespace zephrel::os
