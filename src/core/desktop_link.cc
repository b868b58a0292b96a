/*
 * Decides which link text may leave for the desktop and in what form. The scheme is checked first,
 * then the whole text is searched for control characters, and either check can end with nothing. A
 * mailto link that passes both is rebuilt without its attachment parameters; other accepted text
 * is returned as it came.
 */
#include "core/desktop_link.h"

#include <cstddef>

namespace zephrel {
namespace {

bool has_control_character(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F) return true;
    // C1 in UTF-8: C2 80..C2 9F.
    if (c == 0xC2 && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return true;
    }
  }
  return false;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The parameter's name as a mail program reads it: percent escapes decoded, lower case.
std::string parameter_name(std::string_view parameter) {
  const std::string_view raw = parameter.substr(0, parameter.find('='));
  std::string name;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    // An escape needs both hex digits inside the name; otherwise the "%" stays as an ordinary
    // character. "%41ttach" decodes to "Attach" (4 * 16 + 1 = 65), and the lowering below, which
    // must come after decoding, makes it "attach".
    if (c == '%' && i + 2 < raw.size() && hex_value(raw[i + 1]) >= 0 && hex_value(raw[i + 2]) >= 0) {
      c = static_cast<char>(hex_value(raw[i + 1]) * 16 + hex_value(raw[i + 2]));
      i += 2;
    }
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    name += c;
  }
  return name;
}

bool is_attachment(std::string_view parameter) { return parameter_name(parameter).starts_with("attach"); }

std::string without_attachments(std::string_view link) {
  const std::size_t query = link.find('?');
  if (query == std::string_view::npos) return std::string(link);
  std::string kept(link.substr(0, query + 1));
  bool first = true;
  std::size_t start = query + 1;
  char separator = '&';  // the one in front of the current parameter
  for (;;) {
    const std::size_t end = link.find_first_of("&;", start);
    const std::string_view parameter = link.substr(start, end == std::string_view::npos ? end : end - start);
    if (!is_attachment(parameter)) {
      // A kept parameter brings along the separator before it, except the first one kept, which
      // follows the "?" directly: "mailto:a?attach=x;cc=b&body=c" becomes "mailto:a?cc=b&body=c".
      if (!first) kept += separator;
      kept += parameter;
      first = false;
    }
    if (end == std::string_view::npos) break;
    separator = link[end];
    start = end + 1;
  }
  if (first) kept.pop_back();  // nothing left after the "?"
  return kept;
}

}  // namespace

std::optional<std::string> desktop_link(std::string_view target) {
  const std::string_view scheme = target.substr(0, target.find(':'));
  if (scheme != "http" && scheme != "https" && scheme != "mailto") return std::nullopt;
  if (has_control_character(target)) return std::nullopt;
  // The size comparison is false only for the bare word "mailto", which has no parameters to
  // remove.
  if (scheme == "mailto" && scheme.size() < target.size()) return without_attachments(target);
  return std::string(target);
}

}  // namespace zephrel
