#pragma once

// What the WebView2 shell adds to the core's page calls (core/page_calls.h) and evaluations: the
// host object's transport over web messages, which carry no reply of their own (each call has an
// id and its reply names it; the reply goes back with PostWebMessageAsJson), and the wrapping of
// a script evaluated in the page.

#include <optional>
#include <string>
#include <string_view>

#include "core/page_calls.h"

namespace zephrel::webview2 {

// The page's host object, window.zephrelHost, over web messages: the script added at every
// document's creation.
std::string host_object();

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

}  // namespace zephrel::webview2
