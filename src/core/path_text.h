#pragma once

// The one conversion between paths and text. Everything the program says or hears is UTF-8; a
// path's native form is not (UTF-16 on Windows, where std::filesystem reads a std::string through
// the ANSI code page and "日本" would come out as six characters). So paths cross every edge
// through char8_t text, which std::filesystem converts as UTF-8 on every platform.

#include <filesystem>
#include <string>
#include <string_view>

namespace zephrel {

// The path named by UTF-8 `text`, as written (separators as they are; nothing made absolute).
inline std::filesystem::path path_from_utf8(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

// `path` as UTF-8 text, in the platform's own spelling (backslashes on Windows).
inline std::string utf8_text(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// `path` as UTF-8 text with "/" separators on every platform.
inline std::string generic_utf8_text(const std::filesystem::path& path) {
  const std::u8string text = path.generic_u8string();
  return std::string(text.begin(), text.end());
}

// `path` as UTF-8 text with the platform's preferred separators throughout (a path joined from
// text with "/" on Windows gets backslashes), the form the page is shown.
inline std::string native_utf8_text(const std::filesystem::path& path) {
  std::filesystem::path preferred = path;
  return utf8_text(preferred.make_preferred());
}

}  // namespace zephrel
