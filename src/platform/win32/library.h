#pragma once

// DLLs the program ships beside itself (WebView2Loader.dll), loaded from there and nowhere else.
// The default search would also try the working folder and every folder on PATH, where anyone
// could have left a DLL of that name.

#include <windows.h>

#include <filesystem>
#include <string>

namespace zephrel::win32 {

// `name` in the folder of the running program's file. Throws std::system_error when the
// program's own file cannot be named.
std::filesystem::path beside_program(const std::wstring& name);

// Loads beside_program(`name`) by its full path; what that DLL needs in turn comes from its own
// folder or System32. Throws std::system_error when the DLL is not there or does not load.
HMODULE load_library_beside_program(const std::wstring& name);

}  // namespace zephrel::win32
