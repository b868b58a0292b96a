#pragma once

// Well-formed UTF-8 as the Unicode Standard defines it (Table 3-7): no overlong forms, no
// encoded surrogates, nothing above U+10FFFF, no truncated sequence.

#include <cstddef>
#include <string>
#include <string_view>

namespace zephrel::utf8 {

// The offset of the first byte of the first ill-formed sequence in `text`, or text.size() when
// the whole text is well formed.
std::size_t find_invalid(std::string_view text);

inline bool is_valid(std::string_view text) { return find_invalid(text) == text.size(); }

// Appends code point `cp` (at most 0x10FFFF). A surrogate code point (D800 to DFFF) is written in
// the three-byte form ED A0 80..ED BF BF, which well-formed UTF-8 never holds: the JSON reader
// uses it for an escaped lone surrogate so the writer can give the escape back.
void append(std::string& out, char32_t cp);

}  // namespace zephrel::utf8
