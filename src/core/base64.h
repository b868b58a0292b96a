#pragma once

// Base64 (RFC 4648, standard alphabet) as the page's exports arrive in it.

#include <optional>
#include <string>
#include <string_view>

namespace zephrel {

// Decodes `text`:
//   - any character beyond ASCII fails;
//   - A-Z a-z 0-9 + / carry data; every other ASCII character except "=" is skipped;
//   - "=" is padding only where it completes an open group (the second "=" after a group's second
//     data character, or the first "=" after its third; skipped characters between do not count);
//     every other "=" is skipped; the low bits that a padded group leaves over are ignored;
//   - data characters after a completed group start the next group;
//   - a group left open (1 to 3 data characters, no padding) at the end fails;
//   - no data characters give zero bytes.
// Gives nothing on failure.
std::optional<std::string> decode_base64(std::string_view text);

// `bytes` in the standard alphabet with padding, on one line.
std::string encode_base64(std::string_view bytes);

}  // namespace zephrel
