#pragma once

// The page's calls and the host's replies as they travel through WebView2's web messages, which
// carry no reply of their own: each call has an id, and its reply names it.
//
//   call  (page → host, a string message):  {"id":7,"op":"save_file","args":["a.csv",null]}
//   reply (host → page, PostWebMessageAsJson): {"zephrelReply":7,"ok":true,"value":<JSON>}
//                                          or {"zephrelReply":7,"ok":false,"error":"<text>"}
//
// The shim writes calls with JSON.stringify in exactly this shape; anything else is no call.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/call_handler.h"

namespace zephrel::webview2 {

struct CallMessage {
  std::uint64_t id = 0;
  // Nothing when the message had an id but no operation name or argument list (a malformed call,
  // which is answered as one).
  std::optional<PageCall> call;
};

// The call in `text`, or nothing when it carries no usable id (then nobody could be answered).
// Arguments that are not strings come as nothing; the argument count is kept as sent.
std::optional<CallMessage> parse_call_message(std::string_view text);

// The reply to call `id`. `outcome.text` is the result's JSON text when ok (spliced in as it is),
// else the error message.
std::string reply_message(std::uint64_t id, const CallOutcome& outcome);

// The page's host object, window.zephrelHost, with `operations` (names and arities, as the call
// handler gives them): the script added at every document's creation.
std::string make_shim(const std::vector<OperationSignature>& operations);

// The script evaluate() runs in place of `script`: the script's value is taken apart in the page,
// and an exception comes back as a value too (ExecuteScript itself reports a thrown script as
// null, like a script whose value is null).
std::string wrap_for_evaluation(std::string_view script);

// What the wrapped script gave (ExecuteScript's JSON text of it): the value's truthiness and its
// text when it is a string, or the exception's message in `error`.
struct EvaluationResult {
  bool truthy = false;
  std::optional<std::string> text;
  std::optional<std::string> error;
};
std::optional<EvaluationResult> read_evaluation(std::string_view json);

// `text` as a JSON string literal (quotes included), with every character that JSON or a script
// could misread escaped.
std::string json_quote(std::string_view text);

}  // namespace zephrel::webview2
