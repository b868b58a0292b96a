/*
 * Reduces a file URI to one spelling of a Windows path, so that two addresses can be compared as
 * plain strings. page_file cuts the fragment, checks the scheme, refuses a query and splits the
 * authority from the path, which decode_path unescapes and checks as UTF-8. The authority then
 * decides between a drive path and a server path. Any step that meets something it can't accept
 * ends in nullopt, and same_page takes that as "not the same page".
 */
#include "platform/webview2/page_address.h"

#include <cstdint>

namespace zephrel::webview2 {
namespace {

// ASCII only and independent of the locale: the bytes of a multi-byte UTF-8 character pass through
// unchanged.
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Strict UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
bool is_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    std::uint32_t code = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if (c >= 0xc2 && c <= 0xdf) {
      length = 2;
      code = c & 0x1f;
    } else if (c >= 0xe0 && c <= 0xef) {
      length = 3;
      code = c & 0x0f;
    } else if (c >= 0xf0 && c <= 0xf4) {
      length = 4;
      code = c & 0x07;
    } else {
      return false;
    }
    // A sequence cut off by the end of the text is refused before its missing bytes are read.
    if (i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xc0) != 0x80) return false;
      // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
      code = (code << 6) | (next & 0x3f);
    }
    // Two-byte forms need no check here, since a lead byte of 0xc2 or more already gives at least
    // 0x80. E0 80 AF would give 0x2F and is refused as overlong.
    if ((length == 3 && (code < 0x800 || (code >= 0xd800 && code <= 0xdfff))) ||
        (length == 4 && (code < 0x10000 || code > 0x10ffff))) {
      return false;
    }
    i += length;
  }
  return true;
}

// `text` with its %XX escapes decoded and "/" as "\"; nothing for a broken escape or U+0000.
std::optional<std::string> decode_path(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%') {
      if (i + 2 >= text.size()) return std::nullopt;
      const int high = hex_value(text[i + 1]);
      const int low = hex_value(text[i + 2]);
      if (high < 0 || low < 0) return std::nullopt;
      c = static_cast<char>(high * 16 + low);
      i += 2;
    }
    if (c == '\0') return std::nullopt;
    out.push_back(c == '/' ? '\\' : c);
  }
  // Checked on the whole result, because one character may be spread over several escapes, as in
  // "%C3%A9".
  if (!is_utf8(out)) return std::nullopt;
  return out;
}

}  // namespace

std::optional<std::string> page_file(std::string_view uri) {
  uri = uri.substr(0, uri.find('#'));
  constexpr std::string_view SCHEME = "file://";
  if (uri.size() < SCHEME.size() || !equal_ignoring_case(uri.substr(0, SCHEME.size()), SCHEME)) {
    return std::nullopt;
  }
  // A query makes it another document, and the page is never loaded with one.
  if (uri.find('?') != std::string_view::npos) return std::nullopt;
  uri.remove_prefix(SCHEME.size());
  const std::size_t slash = uri.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const std::string_view authority = uri.substr(0, slash);
  const std::optional<std::string> rest = decode_path(uri.substr(slash));  // starts with "\"
  if (!rest || *rest == "\\") return std::nullopt;

  if (authority.empty() || equal_ignoring_case(authority, "localhost")) {
    // "\C:\..." (or "\C|\...", an old spelling Chromium still reads): a drive path.
    const std::string& path = *rest;
    if (path.size() < 3 || !is_letter(path[1]) || (path[2] != ':' && path[2] != '|')) return std::nullopt;
    // "\C:x" has no separator after the drive, so it is no absolute path.
    if (path.size() > 3 && path[3] != '\\') return std::nullopt;
    std::string out;
    out.reserve(path.size());
    out.push_back(ascii_upper(path[1]));
    out.push_back(':');
    out.append(path, 3);
    if (out.size() == 2) out.push_back('\\');
    return out;
  }
  // A server's name: an escape or a separator in it would make it another name.
  for (const char c : authority) {
    if (c == '%' || c == '\\' || c == '@' || c == ':') return std::nullopt;
  }
  std::string out = "\\\\";
  for (const char c : authority) out.push_back(ascii_lower(c));
  out += *rest;
  return out;
}

bool same_page(std::string_view a, std::string_view b) {
  const std::optional<std::string> first = page_file(a);
  // Two URIs that name no file are not the same page, even when their texts are equal.
  if (!first) return false;
  const std::optional<std::string> second = page_file(b);
  return second && *first == *second;
}

}  // namespace zephrel::webview2
