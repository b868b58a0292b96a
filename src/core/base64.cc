/*
 * Converts between raw bytes and Base64 text. Decoding looks each character up in a 256-entry
 * table built at compile time, gathers six-bit values into an open group, and writes bytes out
 * once four characters or padding complete it. Encoding runs the other way, three bytes to four
 * characters, with a separate step for the one or two bytes left at the end.
 */
#include "core/base64.h"

#include <array>
#include <cstdint>

namespace zephrel {

namespace {

// Classes of characters without a value. They are negative so that a single v >= 0 test picks out
// the data characters, whose values are 0 to 63.
constexpr std::int8_t SKIP = -1;
constexpr std::int8_t PAD = -2;
constexpr std::int8_t NOT_ASCII = -3;

constexpr std::array<std::int8_t, 256> make_table() {
  std::array<std::int8_t, 256> table{};
  for (int c = 0; c < 256; ++c) table[c] = c < 0x80 ? SKIP : NOT_ASCII;
  const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
  table['='] = PAD;
  return table;
}

constexpr std::array<std::int8_t, 256> TABLE = make_table();

}  // namespace

std::optional<std::string> decode_base64(std::string_view text) {
  std::string out;
  // Enough for any input: a completed group uses up at least four characters and yields at most
  // three bytes.
  out.reserve(text.size() / 4 * 3 + 3);
  std::uint32_t bits = 0;  // the data characters of the open group, six bits each
  int held = 0;            // how many data characters the open group holds (0 to 3)
  bool pad_seen = false;   // a first "=" after the group's second character
  for (unsigned char c : text) {
    const std::int8_t v = TABLE[c];
    if (v >= 0) {
      // A lone "=" after a group's second character that data follows was no padding.
      pad_seen = false;
      bits = (bits << 6) | static_cast<std::uint32_t>(v);
      if (++held == 4) {
        out += static_cast<char>(bits >> 16);
        out += static_cast<char>(bits >> 8);
        out += static_cast<char>(bits);
        bits = 0;
        held = 0;
      }
    } else if (v == PAD) {
      if (held == 3) {
        // Three characters hold 18 bits: two bytes and two spare low bits, which the shift by 2
        // drops.
        out += static_cast<char>(bits >> 10);
        out += static_cast<char>(bits >> 2);
        bits = 0;
        held = 0;
      } else if (held == 2) {
        if (pad_seen) {
          // Two characters hold 12 bits, the upper eight being the byte: "TQ==" gives 19 * 64 + 16
          // = 1232, and 1232 >> 4 is 77, "M".
          out += static_cast<char>(bits >> 4);
          bits = 0;
          held = 0;
          pad_seen = false;
        } else {
          pad_seen = true;
        }
      }
      // With 0 or 1 data characters an "=" completes nothing and is skipped.
    } else if (v == NOT_ASCII) {
      return std::nullopt;
    }
  }
  if (held != 0) return std::nullopt;
  return out;
}

std::string encode_base64(std::string_view bytes) {
  static constexpr char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // The casts to unsigned char keep bytes above 0x7F from being sign-extended over the rest of
    // the group.
    const std::uint32_t group = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16 |
                                static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8 |
                                static_cast<unsigned char>(bytes[i + 2]);
    out += ALPHABET[group >> 18];
    out += ALPHABET[(group >> 12) & 63];
    out += ALPHABET[(group >> 6) & 63];
    out += ALPHABET[group & 63];
  }
  const std::size_t left = bytes.size() - i;
  if (left > 0) {
    // The missing bytes count as zero bits: a lone "M" (77) gives the indexes 19 and 16, so
    // "TQ==".
    std::uint32_t group = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
    if (left == 2) group |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
    out += ALPHABET[group >> 18];
    out += ALPHABET[(group >> 12) & 63];
    out += left == 2 ? ALPHABET[(group >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

}  // namespace zephrel
