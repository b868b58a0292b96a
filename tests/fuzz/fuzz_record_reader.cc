// The record reader on arbitrary bytes: it never crashes, the quick check agrees with the full
// reader, and a valid document's JSON text reads back as a document that writes the same text
// (so the seed the page gets stands for what was stored).

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/record_reader.h"
#include "core/seed_writer.h"

namespace {

[[noreturn]] void fail(const char* what, std::string_view input) {
  std::fprintf(stderr, "fuzz_record_reader: %s (input of %zu bytes)\n", what, input.size());
  std::abort();
}

std::string escape_end_tags(std::string text) {
  for (std::size_t at = text.find("</"); at != std::string::npos; at = text.find("</", at + 3)) {
    text.insert(at + 1, 1, '\\');
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  zephrel::ParseError error;
  const auto document = zephrel::parse_record_document(input, &error);
  if (zephrel::is_record_document(input) != document.has_value()) fail("is_record_document disagrees", input);
  if (!document) {
    if (error.message.empty()) fail("invalid without a reason", input);
    return 0;
  }

  const std::string text = zephrel::to_json_text(*document);
  const auto again = zephrel::parse_record_document(text, &error);
  if (!again) fail(("the written text does not read back: " + error.message).c_str(), input);
  if (zephrel::to_json_text(*again) != text) fail("the written text changes on a second round", input);
  if (text.find('\n') != std::string::npos) fail("the written text is not one line", input);
  if (zephrel::seed_text(document) != escape_end_tags(text)) fail("seed_text is not the text with \"<\\/\"", input);
  return 0;
}
