#pragma once

// The record document and its validity rule.
//
// A record document is the UTF-8 text of one JSON object whose member "ls" is an object.
// The text is valid when:
//   1. (files only) it is well-formed UTF-8 (overlong, truncated and surrogate encodings fail);
//   2. it does not begin with U+FEFF;
//   3. it is exactly one JSON value (strict RFC 8259, plus the bare words NaN, Infinity and
//      -Infinity as numbers) with only JSON white space around it;
//   4. the value is an object;
//   5. its member "ls" (after escapes; the last occurrence decides) is an object.
// Documents beyond the reader's limits (nesting deeper than kMaxDepth) are invalid.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/json_value.h"

namespace zephrel {

inline constexpr std::size_t kMaxDepth = 512;

// Why a document is invalid; line and column (1-based, column counted in bytes) are 0 when the
// reason has no place in the text (a missing file, "ls" missing).
struct ParseError {
  std::size_t line = 0;
  std::size_t column = 0;
  std::string message;
};

// Rule steps 2 to 5 on a text (as the page hands it to write_data).
std::optional<json::Value> parse_record_document(std::string_view text, ParseError* error = nullptr);

// Rule steps 2 to 5 without building the tree: the same verdict, less work.
bool is_record_document(std::string_view text);

// Rule steps 1 to 5 on a file. Never throws: every failure (missing file, a folder at the path,
// no permission, bad UTF-8, bad JSON, wrong shape, limits) gives nothing.
std::optional<json::Value> read_json_text(const std::filesystem::path& path, ParseError* error = nullptr);

}  // namespace zephrel
