#include "core/export_name.h"

namespace zephrel {

namespace {

bool is_separator(char c) { return c == '\\' || c == '/'; }

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The length of the root at the start of `name`, 0 when there is none.
std::size_t root_length(std::string_view name) {
  if (name.size() >= 2 && is_ascii_letter(name[0]) && name[1] == ':') return 2;
  // "\\server\share": two separators, a server name, a separator, a share name.
  if (name.size() >= 3 && is_separator(name[0]) && is_separator(name[1]) && !is_separator(name[2])) {
    std::size_t server_end = 2;
    while (server_end < name.size() && !is_separator(name[server_end])) ++server_end;
    if (server_end == name.size()) return 0;
    std::size_t share_end = server_end + 1;
    while (share_end < name.size() && !is_separator(name[share_end])) ++share_end;
    if (share_end == server_end + 1) return 0;  // no share name
    return share_end;
  }
  return 0;
}

}  // namespace

std::string proposed_name(std::string_view name) {
  std::string_view rest = name.substr(root_length(name));
  const std::size_t last = rest.find_last_of("\\/");
  if (last != std::string_view::npos) rest = rest.substr(last + 1);
  return std::string(rest);
}

}  // namespace zephrel
