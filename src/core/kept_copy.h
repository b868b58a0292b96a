#pragma once

// Reading back the copy of a record file that could not be read (backups.h,
// unreadable_copy_name), for a restore.

#include <optional>
#include <string_view>

namespace zephrel {

// The record document within `bytes`, read leniently, as the page's own import reads a file:
//   - a UTF-8 byte-order mark in front is dropped;
//   - CR LF between the tokens is white space, as any JSON white space is;
//   - anything after one whole JSON value is dropped.
// Gives the bytes of the document part, exactly as they stand in `bytes` (never re-serialised),
// when they pass the validity rule (record_reader.h); nothing otherwise. Never throws.
std::optional<std::string_view> lenient_record_document(std::string_view bytes);

}  // namespace zephrel
