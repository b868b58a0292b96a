#include "core/file_uri.h"

#include <string_view>

#include "core/file_system.h"
#include "core/path_text.h"

namespace zephrel {

namespace {

bool is_unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

void append_encoded(std::string& uri, std::string_view text) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  for (unsigned char c : text) {
    if (is_unreserved(c) || c == '/') {
      uri += static_cast<char>(c);
    } else {
      uri += '%';
      uri += HEX[c >> 4];
      uri += HEX[c & 0xF];
    }
  }
}

// A UNC path, \\server\share\...: two separators, then a server name (not "\\?\" or "\\.\",
// which are device and long-path prefixes). Only on Windows, where a path starting "//" is not
// one folder below the root.
bool is_unc(const std::filesystem::path& path) {
  if constexpr (std::filesystem::path::preferred_separator != '\\') return false;
  const auto& text = path.native();
  auto separator = [](auto c) { return c == '\\' || c == '/'; };
  return text.size() > 2 && separator(text[0]) && separator(text[1]) && !separator(text[2]) && text[2] != '?' &&
         text[2] != '.';
}

}  // namespace

std::string file_uri(const std::filesystem::path& path) {
  std::string uri = "file://";
  if (is_unc(path)) {
    // The server is the authority: file://server/share/... . Taken from the text as it stands:
    // std::filesystem in GCC 12 has no UNC root names and would make it a folder on the working
    // drive. A UNC path is always absolute.
    std::string text = generic_utf8_text(path);
    text.erase(0, text.find_first_not_of('/'));
    append_encoded(uri, text);
    return uri;
  }
  // A web view resolves nothing against a working directory, so the URI needs the full path.
  const std::filesystem::path full = os::absolute(path);
  // Only Windows paths have a root name here: the drive, "C:".
  const std::string root = generic_utf8_text(full.root_name());
  if (root.empty()) {
    // POSIX: the authority is empty and the path follows.
    append_encoded(uri, generic_utf8_text(full));
  } else {
    // file:///C:/... : the drive is the first segment, its colon as it is.
    uri += '/';
    uri += root;
    uri += '/';
    append_encoded(uri, generic_utf8_text(full.relative_path()));
  }
  return uri;
}

}  // namespace zephrel
