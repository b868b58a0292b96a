#pragma once

// The record document and its validity rule.
//
// A record document is the UTF-8 text of one JSON object whose member "ls" is an object.
// The text is valid when:
//   1. it is well-formed UTF-8 (overlong, truncated and surrogate encodings fail);
//   2. it does not begin with U+FEFF;
//   3. it is exactly one JSON value (strict RFC 8259, plus the bare words NaN, Infinity and
//      -Infinity as numbers) with only JSON white space around it;
//   4. the value is an object;
//   5. its member "ls" (after escapes; the last occurrence decides) is an object.
// Step 1 applies to texts handed over in memory too: a save of bytes that are not UTF-8 would
// store a file that never reads back. Documents beyond the reader's limits (nesting deeper than
// MAX_DEPTH, more than MAX_DOCUMENT_BYTES) are invalid. Integers are held exactly whatever their
// length; other numbers are doubles (too large gives an infinity, too small gives zero).

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/json_value.h"

namespace zephrel {

struct ContentDigest;  // shared_folder.h

// Objects and arrays nested deeper than this make a document invalid.
inline constexpr std::size_t MAX_DEPTH = 512;
// Longer documents are invalid (the ledger page's whole state is a few megabytes at most).
inline constexpr std::size_t MAX_DOCUMENT_BYTES = std::size_t{256} << 20;

// Why a document is invalid; line and column (1-based, column counted in bytes) are 0 when the
// reason has no place in the text (a missing file, "ls" missing).
struct ParseError {
  std::size_t line = 0;
  std::size_t column = 0;
  std::string message;
};

// The rule on a text (as the page hands it to write_data). Never throws.
std::optional<json::Value> parse_record_document(std::string_view text, ParseError* error = nullptr);

// Any one JSON value in UTF-8 `text` (the reader's grammar, without the record document's rule),
// or nothing. Never throws. For the short texts of the page's calls (page_calls.h).
std::optional<json::Value> parse_json_value(std::string_view text);

// parse_record_document(text).has_value() without building the tree. Never throws.
bool is_record_document(std::string_view text);

// The rule on the bytes of a file. Never throws: every failure (missing file, a folder at the path,
// no permission, bad UTF-8, bad JSON, wrong shape, limits) gives nothing.
std::optional<json::Value> read_json_text(const std::filesystem::path& path, ParseError* error = nullptr);

// read_json_text(path).has_value(), with the same reason, without building the tree. Never throws.
bool check_record_file(const std::filesystem::path& path, ParseError* error = nullptr);

// Appends seed_text(parse_record_document(text)) (seed_writer.h) to `out`, written straight from
// the text while no object repeats a member name (only then is a tree built). True when `text` is
// a record document. Throws only when `out` itself cannot grow.
bool append_seed_text(std::string& out, std::string_view text);

// What a record file's seed was made from.
enum class SeedSource {
  kDocument,       // a record document
  kNoFile,         // nothing to read: missing, a folder, a pipe or a device at the path ("null")
  kNotADocument,   // a regular file that reads as nothing ("null"); a save would replace it
};

// Appends seed_text(read_json_text(path)) to `out` the same way, reading the file once as it
// streams through. A file that is there but cannot be opened or read through is no file that
// reads as nothing: that throws std::filesystem::filesystem_error with `out` as it was, since a
// seed of null would let the page's first save replace what the file still holds.
// With `read_digest`, the digest of the bytes read is stored there when they were read whole (a
// document, or a file read whole for a repeated name) and that of no file for kNoFile; otherwise
// it is left as it was.
SeedSource append_seed_of_file(std::string& out, const std::filesystem::path& path,
                               ContentDigest* read_digest = nullptr);

}  // namespace zephrel
