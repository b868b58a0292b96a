#pragma once

// Well-formed UTF-8 as the Unicode Standard defines it (Table 3-7): no overlong forms, no
// encoded surrogates, nothing above U+10FFFF, no truncated sequence.

#include <cstddef>
#include <string>
#include <string_view>

namespace zephrel::utf8 {

// The length (1 to 4) of the well-formed sequence that begins at `p`, or 0 when the sequence
// there is ill-formed or cut off by `end`. Requires p < end.
inline std::size_t sequence_length(const char* p, const char* end) {
  const auto* s = reinterpret_cast<const unsigned char*>(p);
  const std::size_t available = static_cast<std::size_t>(end - p);
  const unsigned char c = s[0];
  if (c < 0x80) return 1;
  std::size_t length;
  unsigned char low = 0x80, high = 0xBF;  // the allowed range of the second byte
  if (c >= 0xC2 && c <= 0xDF) {
    length = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    length = 3;
    if (c == 0xE0) low = 0xA0;        // overlong below U+0800
    else if (c == 0xED) high = 0x9F;  // surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    length = 4;
    if (c == 0xF0) low = 0x90;        // overlong below U+10000
    else if (c == 0xF4) high = 0x8F;  // above U+10FFFF
  } else {
    return 0;  // a continuation byte without lead, C0/C1 (overlong) or F5..FF
  }
  if (available < length || s[1] < low || s[1] > high) return 0;
  for (std::size_t k = 2; k < length; ++k) {
    if ((s[k] & 0xC0) != 0x80) return 0;
  }
  return length;
}

// The offset of the first byte of the first ill-formed sequence in `text`, or text.size() when
// the whole text is well formed.
std::size_t find_invalid(std::string_view text);

inline bool is_valid(std::string_view text) { return find_invalid(text) == text.size(); }

// `text` with every ill-formed sequence replaced by U+FFFD (for messages from the system, which
// may be in another encoding).
std::string repaired(std::string_view text);

// Appends code point `cp` (at most 0x10FFFF). A surrogate code point (D800 to DFFF) is written in
// the three-byte form ED A0 80..ED BF BF, which well-formed UTF-8 never holds: the JSON reader
// uses it for an escaped lone surrogate so the writer can give the escape back.
void append(std::string& out, char32_t cp);

}  // namespace zephrel::utf8
