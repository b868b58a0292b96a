#include "core/page_calls.h"

#include <charconv>
#include <cstring>
#include <stdexcept>
#include <variant>

#include "core/json_value.h"
#include "core/operations.h"
#include "core/record_reader.h"
#include "core/seed_writer.h"
#include "core/utf8.h"

namespace zephrel {
namespace {

// A whole number that fits 64 bits, as the reader holds integers ("42"), or nothing.
std::optional<std::uint64_t> whole_number(const json::Value* value) {
  if (value == nullptr) return std::nullopt;
  const auto* integer = std::get_if<json::Integer>(&value->v);
  if (integer == nullptr) return std::nullopt;
  const std::string& digits = integer->digits;
  std::uint64_t number = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return number;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The id of a text that is no JSON but begins as a call does, {"id":<digits>: a malformed call
// that can still be answered.
std::optional<std::uint64_t> leading_id(std::string_view text) {
  std::size_t at = 0;
  const auto take = [&](std::string_view word) {
    while (at < text.size() && is_space(text[at])) ++at;
    if (text.substr(at, word.size()) != word) return false;
    at += word.size();
    return true;
  };
  if (!take("{") || !take("\"id\"") || !take(":")) return std::nullopt;
  while (at < text.size() && is_space(text[at])) ++at;
  std::uint64_t number = 0;
  const auto [end, error] = std::from_chars(text.data() + at, text.data() + text.size(), number);
  if (error != std::errc()) return std::nullopt;
  return number;
}

// The reader keeps an escaped lone surrogate in its three-byte form (ED A0..BF xx), which is no
// UTF-8; from here on a text must be, so it becomes U+FFFD.
std::string without_lone_surrogates(std::string text) {
  for (std::size_t at = 0; (at = text.find('\xED', at)) != std::string::npos; ++at) {
    const auto next = static_cast<unsigned char>(at + 1 < text.size() ? text[at + 1] : 0);
    if (next >= 0xA0 && next <= 0xBF && at + 2 < text.size()) text.replace(at, 3, "\xEF\xBF\xBD");
  }
  return text;
}

// The bytes of the first `units` UTF-16 code units of `text` (a character beyond U+FFFF counts
// two), or nothing when `text` is shorter, is no well-formed UTF-8 there, or the count ends inside
// a character.
std::optional<std::size_t> utf16_prefix(std::string_view text, std::uint64_t units) {
  // Each code unit takes at least one byte.
  if (units > text.size()) return std::nullopt;
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  const char* at = begin;
  while (units > 0) {
    // Most of a record is ASCII: eight bytes at a time where they are.
    if (units >= 8) {
      std::uint64_t eight;
      std::memcpy(&eight, at, 8);  // in range: at least `units` bytes remain
      if ((eight & 0x8080808080808080u) == 0) {
        at += 8;
        units -= 8;
        continue;
      }
    }
    const std::size_t length = utf8::sequence_length(at, end);
    if (length == 0) return std::nullopt;
    const std::uint64_t taken = length == 4 ? 2 : 1;
    if (taken > units) return std::nullopt;
    at += length;
    units -= taken;
    if (units > static_cast<std::uint64_t>(end - at)) return std::nullopt;
  }
  return static_cast<std::size_t>(at - begin);
}

const std::string* text_of(const json::Value* value) {
  return value == nullptr ? nullptr : std::get_if<std::string>(&value->v);
}

// The host object, with TRANSPORT and OPERATIONS filled in (host_object_script).
constexpr std::string_view HOST_OBJECT = R"JS((() => {
  'use strict';
  const apply = Reflect.apply, stringify = JSON.stringify;
  const defineProperty = Object.defineProperty, freeze = Object.freeze, create = Object.create;
  const map = Array.prototype.map, isArray = Array.isArray;
  const String_ = String, Promise_ = Promise, Error_ = Error;

  const pending = create(null);
  let last = 0;
  const receive = (reply) => {
    if (reply === null || typeof reply !== 'object' || typeof reply.zephrelReply !== 'number') return;
    const call = pending[reply.zephrelReply];
    if (call === undefined) return;
    delete pending[reply.zephrelReply];
    if (reply.ok === true) call.resolve(reply.value);
    else call.reject(new Error_(String_(reply.error)));
  };
  const transport = (TRANSPORT)(receive);
  if (transport === null) return;
  // The call's texts go out as they are, beside its head (page_calls.h): escaped into a JSON
  // string, a record of 100,000 items held the page for most of a second at every save. A text
  // given as a list of strings goes out as those parts, never joined on the page's thread.
  const send = (op, args) => new Promise_((resolve, reject) => {
    const id = ++last;
    const texts = [];
    const append = (list, text) => defineProperty(list, list.length,
        {value: text, writable: true, enumerable: true, configurable: true});
    const lengths = apply(map, args, [(arg) => {
      if (typeof arg === 'string') {
        append(texts, arg);
        return arg.length;
      }
      if (!isArray(arg)) return null;
      const parts = [];
      let length = 0;
      for (let k = 0; k < arg.length; k++) {
        const part = arg[k];
        if (typeof part !== 'string') return null;
        append(parts, part);
        length += part.length;
      }
      for (let k = 0; k < parts.length; k++) append(texts, parts[k]);
      return length;
    }]);
    pending[id] = {resolve, reject};
    if (!transport.send(stringify({id, op, lengths}), texts)) {
      delete pending[id];
      reject(new Error_('the host is not connected'));
    }
  });
  const host = create(Object.prototype);
  for (const [name, arity] of OPERATIONS) {
    const method = {[name](...args) { return send(name, args); }}[name];
    defineProperty(method, 'length', {value: arity});
    host[name] = method;
  }
  transport.expose(() => defineProperty(window, 'zephrelHost', {value: freeze(host), enumerable: true}));
})();
)JS";

}  // namespace

std::optional<CallMessage> parse_call_message(std::string_view text) {
  const std::size_t head_end = text.find('\n');
  const std::optional<json::Value> head =
      head_end == std::string_view::npos ? std::nullopt : parse_json_value(text.substr(0, head_end));
  if (!head) {
    const std::optional<std::uint64_t> id = leading_id(text);
    if (!id) return std::nullopt;
    return CallMessage{*id, std::nullopt};
  }
  if (!head->is_object()) return std::nullopt;
  const std::optional<std::uint64_t> id = whole_number(head->find("id"));
  if (!id) return std::nullopt;
  CallMessage message{*id, std::nullopt};
  const std::string* op = text_of(head->find("op"));
  const json::Value* lengths = head->find("lengths");
  const auto* list = lengths == nullptr ? nullptr : std::get_if<json::Array>(&lengths->v);
  if (op == nullptr || list == nullptr) return message;
  PageCall call{without_lone_surrogates(*op), {}, {}};
  std::string_view rest = text.substr(head_end + 1);
  for (const json::Value& length : *list) {
    if (std::holds_alternative<json::Null>(length.v)) {
      call.args.emplace_back(std::nullopt);
      continue;
    }
    const std::optional<std::uint64_t> units = whole_number(&length);
    if (!units) return message;
    const std::optional<std::size_t> size = utf16_prefix(rest, *units);
    if (!size) return message;
    call.args.emplace_back(std::string(rest.substr(0, *size)));
    rest.remove_prefix(*size);
  }
  if (!rest.empty()) return message;
  if (const std::string* lang = text_of(head->find("lang"))) call.lang = without_lone_surrogates(*lang);
  message.call = std::move(call);
  return message;
}

std::string reply_message(std::uint64_t id, const CallOutcome& outcome) {
  std::string out = "{\"zephrelReply\":" + std::to_string(id);
  if (outcome.ok) {
    out += ",\"ok\":true,\"value\":";
    out += outcome.text;
  } else {
    out += ",\"ok\":false,\"error\":";
    out += script_quote(outcome.text);
  }
  out += '}';
  return out;
}

std::string host_object_script(std::string_view transport) {
  // Names are plain identifiers, so a quoted name can neither end its string nor the script.
  std::string list = "[";
  for (const Operation& operation : page_operations()) {
    for (char c : operation.name) {
      if (!(c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) {
        throw std::logic_error("an operation name that is no identifier: " + std::string(operation.name));
      }
    }
    if (list.size() > 1) list += ", ";
    list += "['" + std::string(operation.name) + "', " + std::to_string(operation.arity) + "]";
  }
  list += "]";
  std::string script(HOST_OBJECT);
  for (const auto& [marker, text] : {std::pair<std::string_view, std::string_view>{"TRANSPORT", transport},
                                     std::pair<std::string_view, std::string_view>{"OPERATIONS", list}}) {
    script.replace(script.find(marker), marker.size(), text);
  }
  return script;
}

std::string script_quote(std::string_view text) {
  const std::string quoted = json_quote(text);
  std::string out;
  out.reserve(quoted.size() + 8);
  for (std::size_t at = 0; at < quoted.size(); ++at) {
    // "</script>" cannot end a script that carries the text, nor "<!--" start a comment; U+2028
    // and U+2029 end a line in older script parsers.
    if (quoted[at] == '<') {
      out += "\\u003c";
    } else if (quoted.compare(at, 3, "\xE2\x80\xA8") == 0 || quoted.compare(at, 3, "\xE2\x80\xA9") == 0) {
      out += quoted[at + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      at += 2;
    } else {
      out += quoted[at];
    }
  }
  return out;
}

}  // namespace zephrel
