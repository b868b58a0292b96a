// The record reader on arbitrary bytes: it never crashes, the quick check agrees with the full
// reader, the seed written straight from the text is the seed of the tree, a valid document's JSON text reads back as a document that writes the same text (so the
// seed the page gets stands for what was stored), and the seed inside the start-up script is, for
// the HTML tokenizer, plain script data that the script's own end tag ends.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/page_assembly.h"
#include "core/record_reader.h"
#include "core/seed_writer.h"

namespace {

[[noreturn]] void fail(const char* what, std::string_view input) {
  std::fprintf(stderr, "fuzz_record_reader: %s (input of %zu bytes)\n", what, input.size());
  std::abort();
}

bool starts_with_ignoring_case(std::string_view text, std::string_view lower) {
  if (text.size() < lower.size()) return false;
  for (std::size_t k = 0; k < lower.size(); ++k) {
    const char c = text[k] >= 'A' && text[k] <= 'Z' ? static_cast<char>(text[k] + 32) : text[k];
    if (c != lower[k]) return false;
  }
  return true;
}

// The JSON text as the seed must carry it: "</" as "<\/", the '<' of "<!--" and "<script" (any
// case) as \u003c. The text holds '<' only inside strings, where both forms read back as '<'.
std::string escape_for_script(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '<') {
      out += text[i];
    } else if (text.substr(i + 1).starts_with("/")) {
      out += "<\\";
    } else if (text.substr(i + 1).starts_with("!--") || starts_with_ignoring_case(text.substr(i + 1), "script")) {
      out += "\\u003c";
    } else {
      out += '<';
    }
  }
  return out;
}

// The HTML tokenizer's states for the content of a script element (the script data states and
// their escaped and double-escaped forms), as the HTML standard defines them.
enum class State {
  kData,
  kLessThan,
  kEndTagOpen,
  kEndTagName,
  kEscapeStart,
  kEscapeStartDash,
  kEscaped,
  kEscapedDash,
  kEscapedDashDash,
  kEscapedLessThan,
  kEscapedEndTagOpen,
  kEscapedEndTagName,
  kDoubleEscapeStart,
  kDoubleEscaped,
  kDoubleEscapedDash,
  kDoubleEscapedDashDash,
  kDoubleEscapedLessThan,
  kDoubleEscapeEnd,
};

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }
bool ends_tag_name(char c) { return c == '\t' || c == '\n' || c == '\f' || c == ' ' || c == '/' || c == '>'; }

struct ScriptEnd {
  std::size_t offset = std::string_view::npos;  // where the end tag that ends the element begins
  bool left_plain_data = false;                 // an escaped or double-escaped state was entered
};

// Runs the tokenizer over `content`, the text after the "<script>" start tag, up to the end tag
// that ends the element (an appropriate end tag: "</script" in any case, then white space, '/'
// or '>').
ScriptEnd find_script_end(std::string_view content) {
  ScriptEnd end;
  State state = State::kData;
  std::string buffer;        // the temporary buffer
  std::size_t tag_open = 0;  // where the current "</" began
  std::size_t i = 0;
  while (i < content.size()) {
    const char c = content[i];
    bool reconsume = false;
    switch (state) {
      case State::kData:
        if (c == '<') state = State::kLessThan;
        break;
      case State::kLessThan:
        if (c == '/') {
          buffer.clear();
          tag_open = i - 1;
          state = State::kEndTagOpen;
        } else if (c == '!') {
          state = State::kEscapeStart;
        } else {
          state = State::kData;
          reconsume = true;
        }
        break;
      case State::kEndTagOpen:
      case State::kEscapedEndTagOpen: {
        const State fallback = state == State::kEndTagOpen ? State::kData : State::kEscaped;
        if (is_alpha(c)) {
          state = state == State::kEndTagOpen ? State::kEndTagName : State::kEscapedEndTagName;
        } else {
          state = fallback;
        }
        reconsume = true;
        break;
      }
      case State::kEndTagName:
      case State::kEscapedEndTagName: {
        if (is_alpha(c)) {
          buffer += lower(c);
        } else if (ends_tag_name(c) && buffer == "script") {
          end.offset = tag_open;
          return end;
        } else {
          state = state == State::kEndTagName ? State::kData : State::kEscaped;
          reconsume = true;
        }
        break;
      }
      case State::kEscapeStart:
        if (c == '-') {
          state = State::kEscapeStartDash;
        } else {
          state = State::kData;
          reconsume = true;
        }
        break;
      case State::kEscapeStartDash:
        if (c == '-') {
          state = State::kEscapedDashDash;
        } else {
          state = State::kData;
          reconsume = true;
        }
        break;
      case State::kEscaped:
        if (c == '-') state = State::kEscapedDash;
        else if (c == '<') state = State::kEscapedLessThan;
        break;
      case State::kEscapedDash:
        if (c == '-') state = State::kEscapedDashDash;
        else if (c == '<') state = State::kEscapedLessThan;
        else state = State::kEscaped;
        break;
      case State::kEscapedDashDash:
        if (c == '-') {
        } else if (c == '<') {
          state = State::kEscapedLessThan;
        } else if (c == '>') {
          state = State::kData;
        } else {
          state = State::kEscaped;
        }
        break;
      case State::kEscapedLessThan:
        if (c == '/') {
          buffer.clear();
          tag_open = i - 1;
          state = State::kEscapedEndTagOpen;
        } else if (is_alpha(c)) {
          buffer.clear();
          state = State::kDoubleEscapeStart;
          reconsume = true;
        } else {
          state = State::kEscaped;
          reconsume = true;
        }
        break;
      case State::kDoubleEscapeStart:
      case State::kDoubleEscapeEnd: {
        const bool starting = state == State::kDoubleEscapeStart;
        if (ends_tag_name(c)) {
          const bool script = buffer == "script";
          state = starting ? (script ? State::kDoubleEscaped : State::kEscaped)
                           : (script ? State::kEscaped : State::kDoubleEscaped);
        } else if (is_alpha(c)) {
          buffer += lower(c);
        } else {
          state = starting ? State::kEscaped : State::kDoubleEscaped;
          reconsume = true;
        }
        break;
      }
      case State::kDoubleEscaped:
        if (c == '-') state = State::kDoubleEscapedDash;
        else if (c == '<') state = State::kDoubleEscapedLessThan;
        break;
      case State::kDoubleEscapedDash:
        if (c == '-') state = State::kDoubleEscapedDashDash;
        else if (c == '<') state = State::kDoubleEscapedLessThan;
        else state = State::kDoubleEscaped;
        break;
      case State::kDoubleEscapedDashDash:
        if (c == '-') {
        } else if (c == '<') {
          state = State::kDoubleEscapedLessThan;
        } else if (c == '>') {
          state = State::kData;
        } else {
          state = State::kDoubleEscaped;
        }
        break;
      case State::kDoubleEscapedLessThan:
        if (c == '/') {
          buffer.clear();
          state = State::kDoubleEscapeEnd;
        } else {
          state = State::kDoubleEscaped;
          reconsume = true;
        }
        break;
    }
    if (state >= State::kEscaped) end.left_plain_data = true;
    if (!reconsume) ++i;
  }
  return end;
}

// What the tokenizer must make of the start-up script around `seed`: one element, ended by its
// own end tag, with the tokenizer in plain script data all the way.
void check_script_element(const std::string& seed, std::string_view input) {
  constexpr std::string_view START_TAG = "<script>";
  constexpr std::string_view END_TAG = "</script>\n";
  const std::string script = zephrel::startup_script(seed, "window.__NATIVE = {};");
  if (!script.starts_with(START_TAG) || !script.ends_with(END_TAG)) fail("the start-up script changed its frame", input);
  const std::string_view content = std::string_view(script).substr(START_TAG.size());
  const ScriptEnd end = find_script_end(content);
  if (end.offset != content.size() - END_TAG.size()) fail("the seed ends its script element early or late", input);
  if (end.left_plain_data) fail("the seed moves the HTML tokenizer out of plain script data", input);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  zephrel::ParseError error;
  const auto document = zephrel::parse_record_document(input, &error);
  if (zephrel::is_record_document(input) != document.has_value()) fail("is_record_document disagrees", input);
  std::string direct = "x";
  zephrel::append_seed_text(direct, input);
  if (direct != "x" + zephrel::seed_text(document)) fail("the seed from the text differs from the tree's", input);
  if (!document) {
    if (error.message.empty()) fail("invalid without a reason", input);
    return 0;
  }

  const std::string text = zephrel::to_json_text(*document);
  const auto again = zephrel::parse_record_document(text, &error);
  if (!again) fail(("the written text does not read back: " + error.message).c_str(), input);
  if (zephrel::to_json_text(*again) != text) fail("the written text changes on a second round", input);
  if (text.find('\n') != std::string::npos) fail("the written text is not one line", input);
  const std::string seed = zephrel::seed_text(document);
  if (seed != escape_for_script(text)) fail("seed_text is not the text escaped for a script element", input);
  check_script_element(seed, input);
  return 0;
}
