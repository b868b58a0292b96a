#pragma once

// Win32 error numbers as the error values the core's interfaces give.

#include <windows.h>

#include <system_error>

namespace zephrel::win32 {

// `code` (a GetLastError() value) as an error value: the common file errors as the portable
// std::errc ones the core and its tests compare with, everything else in the system category
// (whose message is Windows' own text).
std::error_code error_from(DWORD code);

// The calling thread's last error, as above.
inline std::error_code last_error() { return error_from(::GetLastError()); }

}  // namespace zephrel::win32
