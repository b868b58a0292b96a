#include "core/seed_writer.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <system_error>
#include <vector>

namespace zephrel {

namespace {

using json::Value;

constexpr char HEX[] = "0123456789abcdef";

// What a byte inside a string needs from the writer: 0 nothing, 1 an escape, 2 a look at the
// bytes after it (a lone surrogate's lead ED, or '<' before '/').
constexpr std::array<std::uint8_t, 256> make_string_classes() {
  std::array<std::uint8_t, 256> classes{};
  for (int c = 0; c < 0x20; ++c) classes[c] = 1;
  classes['"'] = 1;
  classes['\\'] = 1;
  classes[0xED] = 2;
  classes['<'] = 2;
  return classes;
}
constexpr std::array<std::uint8_t, 256> STRING_CLASS = make_string_classes();



// Whether `after`, the text after a '<', makes "<!--" or "<script" (in any case). Inside a script
// element either one can move the HTML tokenizer into its escaped states, where the element's own
// "</script>" no longer ends it.
bool opens_comment_or_script(std::string_view after) {
  if (after.starts_with("!--")) return true;
  constexpr std::string_view SCRIPT_TAG = "script";
  if (after.size() < SCRIPT_TAG.size()) return false;
  for (std::size_t k = 0; k < SCRIPT_TAG.size(); ++k) {
    if ((after[k] | 0x20) != SCRIPT_TAG[k]) return false;
  }
  return true;
}

}  // namespace

void append_json_string(std::string& out, std::string_view text, SeedStrings end_tags) {
  out.push_back('"');
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t run = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char c = s[i];
    const std::uint8_t kind = STRING_CLASS[c];
    if (kind == 0) continue;
    if (kind == 2) {
      if (c == '<') {
        if (end_tags == SeedStrings::kPlain) continue;
        if (i + 1 < n && s[i + 1] == '/') {
          out.append(text.data() + run, i + 1 - run);
          out += "\\/";
          run = ++i + 1;
        } else if (opens_comment_or_script(text.substr(i + 1))) {
          out.append(text.data() + run, i - run);
          out += "\\u003c";
          run = i + 1;
        }
        continue;
      }
      // ED A0..BF xx is a surrogate code point: the reader's form of an escaped lone surrogate.
      // It has no UTF-8 form, so it goes back as its escape, which the page reads as the same
      // UTF-16 unit.
      if (i + 2 >= n || s[i + 1] < 0xA0 || s[i + 1] > 0xBF) continue;
      const unsigned unit = 0xD000 | ((s[i + 1] & 0x3Fu) << 6) | (s[i + 2] & 0x3Fu);
      out.append(text.data() + run, i - run);
      const char escape[6] = {'\\', 'u', HEX[(unit >> 12) & 0xF], HEX[(unit >> 8) & 0xF],
                              HEX[(unit >> 4) & 0xF], HEX[unit & 0xF]};
      out.append(escape, 6);
      i += 2;
      run = i + 1;
      continue;
    }
    out.append(text.data() + run, i - run);
    run = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default: {
        const char escape[6] = {'\\', 'u', '0', '0', HEX[c >> 4], HEX[c & 0xF]};
        out.append(escape, 6);
      }
    }
  }
  out.append(text.data() + run, n - run);
  out.push_back('"');
}

// The shortest digits that read back as `value`, placed as Python's repr places them: plain
// decimals while the decimal point falls between 10^-5 and 10^16, an exponent of at least two
// digits otherwise; an integral value in plain decimals gets ".0". The page reads the same double.
void append_json_double(std::string& out, double value) {
  if (std::isnan(value)) {
    out += "NaN";
    return;
  }
  if (std::isinf(value)) {
    out += value < 0 ? "-Infinity" : "Infinity";
    return;
  }
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  // buffer holds [-]d[.ddd]e(+|-)dd[d]
  const char* p = buffer;
  if (*p == '-') {
    out.push_back('-');
    ++p;
  }
  char digits[20];
  int count = 0;
  for (; *p != 'e'; ++p) {
    if (*p != '.') digits[count++] = *p;
  }
  int exponent = 0;
  std::from_chars(*(p + 1) == '+' ? p + 2 : p + 1, result.ptr, exponent);
  const int point = exponent + 1;  // digits[0..point) stand before the decimal point
  if (point > 16 || point < -3) {
    out.push_back(digits[0]);
    if (count > 1) {
      out.push_back('.');
      out.append(digits + 1, static_cast<std::size_t>(count - 1));
    }
    char tail[8];
    const int magnitude = exponent < 0 ? -exponent : exponent;
    int length = 0;
    tail[length++] = 'e';
    tail[length++] = exponent < 0 ? '-' : '+';
    if (magnitude < 10) tail[length++] = '0';
    length = static_cast<int>(std::to_chars(tail + length, tail + sizeof tail, magnitude).ptr - tail);
    out.append(tail, static_cast<std::size_t>(length));
  } else if (point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out.append(digits, static_cast<std::size_t>(count));
  } else if (point < count) {
    out.append(digits, static_cast<std::size_t>(point));
    out.push_back('.');
    out.append(digits + point, static_cast<std::size_t>(count - point));
  } else {
    out.append(digits, static_cast<std::size_t>(count));
    out.append(static_cast<std::size_t>(point - count), '0');
    out += ".0";
  }
}

namespace {

// Writes a scalar, or the opening of a container; true when a container was opened and is not
// empty (its members follow).
bool write_start(std::string& out, const Value& value, SeedStrings end_tags) {
  switch (value.v.index()) {
    case 0: out += "null"; return false;
    case 1: out += std::get<bool>(value.v) ? "true" : "false"; return false;
    case 2: out += std::get<json::Integer>(value.v).digits; return false;
    case 3: append_json_double(out, std::get<double>(value.v)); return false;
    case 4: append_json_string(out, std::get<std::string>(value.v), end_tags); return false;
    case 5:
      if (std::get<json::Array>(value.v).empty()) {
        out += "[]";
        return false;
      }
      out.push_back('[');
      return true;
    default:
      if (std::get<json::Object>(value.v).empty()) {
        out += "{}";
        return false;
      }
      out.push_back('{');
      return true;
  }
}

// Without recursion, so no tree is too deep to write.
std::string write(const Value& root, SeedStrings end_tags) {
  static_assert(std::variant_size_v<decltype(root.v)> == 7, "write_start names every alternative");
  struct Frame {
    const Value* container;
    std::size_t next;
  };
  std::string out;
  std::vector<Frame> frames;
  if (write_start(out, root, end_tags)) frames.push_back({&root, 0});
  while (!frames.empty()) {
    Frame& frame = frames.back();
    const Value* child;
    if (const auto* array = std::get_if<json::Array>(&frame.container->v)) {
      if (frame.next == array->size()) {
        out.push_back(']');
        frames.pop_back();
        continue;
      }
      if (frame.next != 0) out += ", ";
      child = &(*array)[frame.next++];
    } else {
      const auto& object = std::get<json::Object>(frame.container->v);
      if (frame.next == object.size()) {
        out.push_back('}');
        frames.pop_back();
        continue;
      }
      if (frame.next != 0) out += ", ";
      const auto& member = object[frame.next++];
      append_json_string(out, member.first, end_tags);
      out += ": ";
      child = &member.second;
    }
    if (write_start(out, *child, end_tags)) frames.push_back({child, 0});
  }
  return out;
}

}  // namespace

std::string to_json_text(const json::Value& value) { return write(value, SeedStrings::kPlain); }

std::string seed_text(const std::optional<json::Value>& document) {
  if (!document) return "null";
  // "<" stands only inside strings, so making "</" into "<\/" there is the same as doing it on
  // the finished text, in one pass less.
  return write(*document, SeedStrings::kForScript);
}

std::string json_quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  append_json_string(out, text, SeedStrings::kPlain);
  return out;
}

}  // namespace zephrel
