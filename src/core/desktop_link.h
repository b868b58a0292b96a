#pragma once

#include <string_view>

namespace zephrel {

// Whether `target` goes to the desktop's browser or mail program: the part before its first ":"
// (the whole text when there is none) is exactly "http", "https" or "mailto", case counted.
// Nothing is trimmed or lower-cased. open_url and the window's navigation lock both follow it.
inline bool is_desktop_link(std::string_view target) {
  const std::string_view scheme = target.substr(0, target.find(':'));
  return scheme == "http" || scheme == "https" || scheme == "mailto";
}

}  // namespace zephrel
