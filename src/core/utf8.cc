/*
 * Checks, repairs and encodes UTF-8. Both scans walk the text by the lengths sequence_length
 * gives, where 0 marks a bad sequence. Encoding works from the code point's size alone, so
 * surrogates pass through.
 */
#include "core/utf8.h"

#include <cstdint>
#include <cstring>

namespace zephrel::utf8 {

namespace {

constexpr std::uint64_t HIGH_BITS = 0x8080808080808080ULL;

}  // namespace

std::size_t find_invalid(std::string_view text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    // Record files are mostly ASCII (names, keys, digits): skip it sixteen bytes at a time.
    while (i + 16 <= n) {
      std::uint64_t a, b;
      // memcpy because s + i need not be aligned for a 64-bit load.
      std::memcpy(&a, s + i, 8);
      std::memcpy(&b, s + i + 8, 8);
      // One set top bit among the sixteen bytes ends the fast path; the single steps below then
      // reach the exact byte.
      if (((a | b) & HIGH_BITS) != 0) break;
      i += 16;
    }
    // The skip can end exactly at n, where s[i] would read past the text.
    if (i == n) break;
    if (s[i] < 0x80) {
      ++i;
      continue;
    }
    const std::size_t length = sequence_length(text.data() + i, text.data() + n);
    if (length == 0) return i;
    i += length;
  }
  return n;
}

void append(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    // U+00E9 gives C3 A9: 0xC0 | 3, then 0x80 | 0x29.
    const char bytes[2] = {static_cast<char>(0xC0 | (cp >> 6)), static_cast<char>(0x80 | (cp & 0x3F))};
    out.append(bytes, 2);
  } else if (cp < 0x10000) {
    const char bytes[3] = {static_cast<char>(0xE0 | (cp >> 12)), static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
                           static_cast<char>(0x80 | (cp & 0x3F))};
    out.append(bytes, 3);
  } else {
    const char bytes[4] = {static_cast<char>(0xF0 | (cp >> 18)), static_cast<char>(0x80 | ((cp >> 12) & 0x3F)),
                           static_cast<char>(0x80 | ((cp >> 6) & 0x3F)), static_cast<char>(0x80 | (cp & 0x3F))};
    out.append(bytes, 4);
  }
}

std::string repaired(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    const std::size_t length = sequence_length(p, end);
    if (length == 0) {
      out += "\xEF\xBF\xBD";
      // Only one byte is passed, so a good character right after a broken lead survives; a cut-off
      // E2 82 becomes two U+FFFD.
      ++p;
    } else {
      out.append(p, length);
      p += length;
    }
  }
  return out;
}

}  // namespace zephrel::utf8
