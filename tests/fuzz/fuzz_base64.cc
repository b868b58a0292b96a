// Fuzz target for decode_base64: it must never crash, and on text made only of data characters
// and proper padding it must agree with a plain reference decoder, with or without skipped
// characters mixed in. Encoding the input and decoding it must give the input back.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/base64.h"

namespace {

constexpr char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int value_of(char c) {
  for (int i = 0; i < 64; ++i) {
    if (ALPHABET[i] == c) return i;
  }
  std::abort();
}

// Decodes canonical text: whole groups of four, padding only at the very end.
std::string reference_decode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); i += 4) {
    std::uint32_t bits = 0;
    int data = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = text[i + k];
      bits <<= 6;
      if (c != '=') {
        bits |= static_cast<std::uint32_t>(value_of(c));
        ++data;
      }
    }
    out += static_cast<char>(bits >> 16);
    if (data >= 3) out += static_cast<char>(bits >> 8);
    if (data == 4) out += static_cast<char>(bits);
  }
  return out;
}

std::string encode(std::string_view bytes) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
    std::uint32_t bits = 0;
    for (std::size_t k = 0; k < 3; ++k) {
      bits = (bits << 8) | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
    }
    out += ALPHABET[(bits >> 18) & 63];
    out += ALPHABET[(bits >> 12) & 63];
    out += n >= 2 ? ALPHABET[(bits >> 6) & 63] : '=';
    out += n == 3 ? ALPHABET[bits & 63] : '=';
  }
  return out;
}

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  // Any text at all: no crash, and a result no longer than the data could carry.
  if (auto any = zephrel::decode_base64(input)) check(any->size() <= size / 4 * 3 + 2);

  // Canonical text built from the input: every byte picks a data character; the length is made
  // whole with proper padding (low leftover bits are whatever the bytes chose).
  std::string canonical;
  for (unsigned char b : input) canonical += ALPHABET[b & 63];
  switch (canonical.size() % 4) {
    case 1: canonical.pop_back(); break;
    case 2: canonical += "=="; break;
    case 3: canonical += "="; break;
  }
  const std::string expected = reference_decode(canonical);
  auto got = zephrel::decode_base64(canonical);
  check(got && *got == expected);

  // The same text with skipped characters mixed in, chosen by the input's high bits.
  std::string spaced;
  for (std::size_t i = 0; i < canonical.size(); ++i) {
    const unsigned char b = i < size ? data[i] : 0;
    if (b & 0x80) spaced += (b & 0x40) ? '\n' : '-';
    spaced += canonical[i];
  }
  got = zephrel::decode_base64(spaced);
  check(got && *got == expected);

  // Encoding gives back the input.
  got = zephrel::decode_base64(encode(input));
  check(got && *got == input);
  return 0;
}
