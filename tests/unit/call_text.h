#pragma once

// A page call's message as the host object writes it (core/page_calls.h), and the wait for its
// answer, for tests.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <source_location>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/call_handler.h"

namespace zephrel::testing {

// The length of well-formed UTF-8 `text` in UTF-16 code units, as JavaScript counts it.
inline std::size_t utf16_length(std::string_view text) {
  std::size_t units = 0;
  for (unsigned char c : text) {
    if ((c & 0xC0) != 0x80) units += c >= 0xF0 ? 2 : 1;
  }
  return units;
}

// The message of a call: its head (with "lang" when `lang` is not null), a line break, the texts.
inline std::string call_text(std::uint64_t id, std::string_view op, const std::vector<TextArg>& args,
                             const char* lang = nullptr) {
  std::string head = "{\"id\":" + std::to_string(id) + ",\"op\":\"" + std::string(op) + "\",\"lengths\":[";
  std::string texts;
  for (std::size_t k = 0; k < args.size(); ++k) {
    if (k > 0) head += ',';
    head += args[k] ? std::to_string(utf16_length(*args[k])) : "null";
    if (args[k]) texts += *args[k];
  }
  head += ']';
  if (lang != nullptr) head += ",\"lang\":\"" + std::string(lang) + "\"";
  return head + "}\n" + texts;
}

// What `future` gets, waited for at most a minute (a call held back by a dialog that a test never
// lets go is never answered). Past that the test fails and its program ends at once: the
// dispatcher's worker is stuck, and the fixture's end, which finishes the dispatcher, would wait
// for it forever.
template <typename Future>
auto answer_of(Future&& future, std::source_location where = std::source_location::current()) {
  if (future.wait_for(std::chrono::minutes(1)) != std::future_status::ready) {
    ADD_FAILURE_AT(where.file_name(), static_cast<int>(where.line())) << "no answer within a minute";
    std::fflush(nullptr);
    std::_Exit(EXIT_FAILURE);
  }
  return future.get();
}

}  // namespace zephrel::testing
