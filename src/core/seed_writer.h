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

}  // namespace zephrel
