#include "platform/webview2/call_message.h"

#include <cstdio>

namespace zephrel::webview2 {
namespace {

// A reader for the one shape the shim writes: an object of "id" (a whole number), "op" (a string)
// and "args" (an array of strings and nulls). JSON.stringify turns every other argument into null
// before the message is sent, so nothing else need be understood.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  void skip_space() {
    while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r')) {
      ++at_;
    }
  }

  bool take(char c) {
    skip_space();
    if (at_ < text_.size() && text_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }

  bool take_word(std::string_view word) {
    skip_space();
    if (text_.substr(at_, word.size()) != word) return false;
    at_ += word.size();
    return true;
  }

  bool at_end() {
    skip_space();
    return at_ == text_.size();
  }

  std::optional<std::uint64_t> number() {
    skip_space();
    std::uint64_t value = 0;
    const std::size_t start = at_;
    while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') {
      const auto digit = static_cast<std::uint64_t>(text_[at_] - '0');
      if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
      value = value * 10 + digit;
      ++at_;
    }
    if (at_ == start) return std::nullopt;
    return value;
  }

  std::optional<std::string> string() {
    if (!take('"')) return std::nullopt;
    std::string out;
    while (at_ < text_.size()) {
      const char c = text_[at_++];
      if (c == '"') return out;
      if (static_cast<unsigned char>(c) < 0x20) return std::nullopt;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (at_ >= text_.size()) return std::nullopt;
      const char e = text_[at_++];
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          std::optional<unsigned> unit = hex4();
          if (!unit) return std::nullopt;
          unsigned code = *unit;
          // A surrogate pair is one character; a lone surrogate becomes U+FFFD, since the text
          // must be valid UTF-8 from here on.
          if (code >= 0xD800 && code <= 0xDBFF && text_.substr(at_, 2) == "\\u") {
            const std::size_t back = at_;
            at_ += 2;
            std::optional<unsigned> low = hex4();
            if (low && *low >= 0xDC00 && *low <= 0xDFFF) {
              code = 0x10000 + ((code - 0xD800) << 10) + (*low - 0xDC00);
            } else {
              at_ = back;
              code = 0xFFFD;
            }
          } else if (code >= 0xD800 && code <= 0xDFFF) {
            code = 0xFFFD;
          }
          append_utf8(out, code);
          break;
        }
        default:
          return std::nullopt;
      }
    }
    return std::nullopt;
  }

 private:
  std::optional<unsigned> hex4() {
    if (at_ + 4 > text_.size()) return std::nullopt;
    unsigned value = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = text_[at_++];
      value <<= 4;
      if (c >= '0' && c <= '9') value |= static_cast<unsigned>(c - '0');
      else if (c >= 'a' && c <= 'f') value |= static_cast<unsigned>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') value |= static_cast<unsigned>(c - 'A' + 10);
      else return std::nullopt;
    }
    return value;
  }

  static void append_utf8(std::string& out, unsigned code) {
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      out += static_cast<char>(0xE0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (code >> 18));
      out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

std::optional<std::vector<TextArg>> read_args(Reader& in) {
  if (!in.take('[')) return std::nullopt;
  std::vector<TextArg> args;
  if (in.take(']')) return args;
  do {
    if (in.take_word("null")) {
      args.emplace_back(std::nullopt);
    } else if (std::optional<std::string> text = in.string()) {
      args.emplace_back(std::move(*text));
    } else {
      return std::nullopt;
    }
  } while (in.take(','));
  if (!in.take(']')) return std::nullopt;
  return args;
}

}  // namespace

std::optional<CallMessage> parse_call_message(std::string_view text) {
  Reader in(text);
  if (!in.take('{') || !in.take_word("\"id\"") || !in.take(':')) return std::nullopt;
  const std::optional<std::uint64_t> id = in.number();
  if (!id) return std::nullopt;
  CallMessage message{*id, std::nullopt};
  if (!in.take(',') || !in.take_word("\"op\"") || !in.take(':')) return message;
  std::optional<std::string> op = in.string();
  if (!op || !in.take(',') || !in.take_word("\"args\"") || !in.take(':')) return message;
  std::optional<std::vector<TextArg>> args = read_args(in);
  if (!args || !in.take('}') || !in.at_end()) return message;
  message.call = PageCall{std::move(*op), std::move(*args)};
  return message;
}

std::string json_quote(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      // "</script>" cannot end a script that carries the text, nor "<!--" start a comment.
      case '<': out += "\\u003c"; break;
      default:
        if (c < 0x20) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
          out += escaped;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  // U+2028 and U+2029 end a line in older script parsers.
  for (std::size_t at = 0; (at = out.find("\xE2\x80", at)) != std::string::npos;) {
    if (at + 2 < out.size() && (out[at + 2] == '\xA8' || out[at + 2] == '\xA9')) {
      out.replace(at, 3, out[at + 2] == '\xA8' ? "\\u2028" : "\\u2029");
    } else {
      at += 2;
    }
  }
  out += '"';
  return out;
}

// window.zephrelHost over WebView2's web messages. Every built-in it uses is taken before any page
// script runs, so a page that patches its globals cannot reach into others' calls. Replies are
// taken only from trusted events (the host's own): a page script that dispatches a forged message
// event on chrome.webview settles no promise. Frames get no host object; the host also checks
// each message's source document. OPERATIONS becomes the [name, arity] pairs; each method's
// length is its arity.
constexpr std::string_view kShim = R"JS((() => {
  'use strict';
  const webview = window.chrome && window.chrome.webview;
  if (!webview || window !== window.top) return;
  const apply = Reflect.apply, stringify = JSON.stringify;
  const defineProperty = Object.defineProperty, freeze = Object.freeze, create = Object.create;
  const post = webview.postMessage, listen = webview.addEventListener;
  const map = Array.prototype.map, String_ = String, Promise_ = Promise, Error_ = Error;
  const pending = create(null);
  let last = 0;
  apply(listen, webview, ['message', (event) => {
    if (event.isTrusted !== true) return;
    const reply = event.data;
    if (reply === null || typeof reply !== 'object' || typeof reply.zephrelReply !== 'number') return;
    const call = pending[reply.zephrelReply];
    if (call === undefined) return;
    delete pending[reply.zephrelReply];
    if (reply.ok === true) call.resolve(reply.value);
    else call.reject(new Error_(String_(reply.error)));
  }]);
  const send = (op, args) => new Promise_((resolve, reject) => {
    const id = ++last;
    pending[id] = {resolve, reject};
    const sent = apply(map, args, [(arg) => (typeof arg === 'string' ? arg : null)]);
    apply(post, webview, [stringify({id, op, args: sent})]);
  });
  const host = create(Object.prototype);
  for (const [name, arity] of OPERATIONS) {
    const method = {[name](...args) { return send(name, args); }}[name];
    defineProperty(method, 'length', {value: arity});
    host[name] = method;
  }
  defineProperty(window, 'zephrelHost', {value: freeze(host), enumerable: true});
})();
)JS";

std::string make_shim(const std::vector<OperationSignature>& operations) {
  std::string list = "[";
  for (const OperationSignature& operation : operations) {
    if (list.size() > 1) list += ", ";
    list += "[" + json_quote(operation.name) + ", " + std::to_string(operation.arity) + "]";
  }
  list += "]";
  std::string shim(kShim);
  const std::string_view marker = "OPERATIONS";
  shim.replace(shim.find(marker), marker.size(), list);
  return shim;
}

std::string wrap_for_evaluation(std::string_view script) {
  // Indirect eval: the script runs in the page's global scope, as a script of its own would, and
  // its completion value is the value of its last expression.
  return "(() => { try { const v = (0, eval)(" + json_quote(script) +
         "); return (v ? '1' : '0') + (typeof v === 'string' ? 's' + v : 'n'); }"
         " catch (e) { let m; try { m = String(e); } catch (_) { m = 'the script threw'; } return 'x' + m; } })()";
}

std::optional<EvaluationResult> read_evaluation(std::string_view json) {
  Reader in(json);
  std::optional<std::string> text = in.string();
  if (!text || !in.at_end() || text->empty()) return std::nullopt;
  EvaluationResult result;
  if ((*text)[0] == 'x') {
    result.error = text->substr(1);
    return result;
  }
  if (text->size() < 2 || ((*text)[0] != '0' && (*text)[0] != '1') || ((*text)[1] != 's' && (*text)[1] != 'n')) {
    return std::nullopt;
  }
  result.truthy = (*text)[0] == '1';
  if ((*text)[1] == 's') result.text = text->substr(2);
  return result;
}

std::string reply_message(std::uint64_t id, const CallOutcome& outcome) {
  std::string out = "{\"zephrelReply\":" + std::to_string(id);
  if (outcome.ok) {
    out += ",\"ok\":true,\"value\":";
    out += outcome.text;
  } else {
    out += ",\"ok\":false,\"error\":";
    out += json_quote(outcome.text);
  }
  out += '}';
  return out;
}

}  // namespace zephrel::webview2
