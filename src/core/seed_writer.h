#pragma once

// The seed: the record document as the page receives it in window.__SEED.

#include <optional>
#include <string>
#include <string_view>

#include "core/json_value.h"

namespace zephrel {

// The JSON text of `value` on one line: ", " and ": " as separators, non-ASCII written as itself,
// only '"', '\\' and C0 controls escaped (\n \r \t \b \f, others \u00xx), exact integers,
// other numbers in the shortest form that reads back as the same double and always with '.' or
// an exponent, NaN / Infinity / -Infinity as bare words. A lone surrogate is written as its
// \uXXXX escape.
std::string to_json_text(const json::Value& value);

// The text that follows "window.__SEED=": to_json_text(document) with every "</" made "<\/" and
// the '<' of every "<!--" and of every "<script" (in any case) made "\u003c", or "null" when there
// is no document. So the seed can neither end the script element that holds it nor move the HTML
// tokenizer out of its plain script data state.
std::string seed_text(const std::optional<json::Value>& document);

// `text` (UTF-8) as a JSON string literal, escaped as to_json_text escapes strings.
std::string json_quote(std::string_view text);

// The pieces of the writer, for a writer that works from the document's text (record_reader.h).
enum class SeedStrings {
  kPlain,      // as to_json_text writes strings
  kForScript,  // as seed_text writes them ("</", "<!--" and "<script" made harmless)
};
// Appends `text` (UTF-8, lone surrogates in the reader's form) as a JSON string literal.
void append_json_string(std::string& out, std::string_view text, SeedStrings form);
// Appends a double as to_json_text writes it.
void append_json_double(std::string& out, double value);

}  // namespace zephrel
