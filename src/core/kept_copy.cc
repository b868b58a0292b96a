#include "core/kept_copy.h"

#include <cstddef>

#include "core/record_reader.h"

namespace zephrel {

namespace {

constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";

bool is_white_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Where the object that `text` begins with (after white space) ends, just past its closing brace;
// nothing when it does not begin with an object or is cut short. Only brackets and strings are
// followed here: the validity rule then judges the part found.
std::optional<std::size_t> end_of_first_object(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && is_white_space(text[i])) ++i;
  if (i == text.size() || text[i] != '{') return std::nullopt;
  std::size_t depth = 0;
  bool in_string = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;  // the escaped character, a quote among them
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '{' || c == '[') {
      ++depth;
    } else if (c == '}' || c == ']') {
      if (--depth == 0) return i + 1;
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string_view> lenient_record_document(std::string_view bytes) {
  std::string_view text = bytes;
  if (text.starts_with(BYTE_ORDER_MARK)) text.remove_prefix(BYTE_ORDER_MARK.size());
  if (is_record_document(text)) return text;
  const std::optional<std::size_t> end = end_of_first_object(text);
  if (!end) return std::nullopt;
  const std::string_view document = text.substr(0, *end);
  if (!is_record_document(document)) return std::nullopt;
  return document;
}

}  // namespace zephrel
