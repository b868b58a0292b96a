#pragma once

// UTF-8 ↔ UTF-16 for Win32 calls, which all take wide text here (UNICODE). Invalid input is
// replaced, never refused: these carry names and messages, not documents.

#include <string>
#include <string_view>

namespace zephrel::win32 {

std::wstring wide(std::string_view utf8);
std::string utf8(std::wstring_view wide);

}  // namespace zephrel::win32
