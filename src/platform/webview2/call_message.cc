#include "platform/webview2/call_message.h"

#include <variant>

#include "core/json_value.h"
#include "core/page_calls.h"
#include "core/record_reader.h"

namespace zephrel::webview2 {
namespace {

// The host object's transport (core/page_calls.h) over WebView2's web messages, for the top
// document only: frames get no host object, and the host also checks each message's source
// document. Replies are taken only from trusted events (the host's own): a page script that
// dispatches a forged message event on chrome.webview settles no promise. Each call leaves with
// the page's <html lang> added to its head, read through built-ins taken before any page script
// runs.
constexpr std::string_view TRANSPORT_SCRIPT = R"JS((receive) => {
  const webview = window.chrome && window.chrome.webview;
  if (!webview || window !== window.top) return null;
  const apply = Reflect.apply, stringify = JSON.stringify, join = Array.prototype.join;
  const slice = String.prototype.slice, String_ = String;
  const post = webview.postMessage, listen = webview.addEventListener;
  const rootOf = Object.getOwnPropertyDescriptor(Document.prototype, 'documentElement').get;
  const langOf = Object.getOwnPropertyDescriptor(HTMLElement.prototype, 'lang').get;
  const doc = document;
  apply(listen, webview, ['message', (event) => {
    if (event.isTrusted === true) receive(event.data);
  }]);
  return {
    send: (head, texts) => {
      const root = apply(rootOf, doc, []);
      const lang = stringify(root === null ? '' : String_(apply(langOf, root, [])));
      apply(post, webview, [apply(slice, head, [0, -1]) + ',"lang":' + lang + '}\n' + apply(join, texts, [''])]);
      return true;
    },
    expose: (show) => show(),
  };
})JS";

}  // namespace

std::string host_object() { return host_object_script(TRANSPORT_SCRIPT); }

std::string wrap_for_evaluation(std::string_view script) {
  // Indirect eval: the script runs in the page's global scope, as a script of its own would, and
  // its completion value is the value of its last expression.
  return "(() => { try { const v = (0, eval)(" + script_quote(script) +
         "); return (v ? '1' : '0') + (typeof v === 'string' ? 's' + v : 'n'); }"
         " catch (e) { let m; try { m = String(e); } catch (_) { m = 'the script threw'; } return 'x' + m; } })()";
}

std::optional<EvaluationResult> read_evaluation(std::string_view json) {
  const std::optional<json::Value> value = parse_json_value(json);
  const std::string* text = value ? std::get_if<std::string>(&value->v) : nullptr;
  if (text == nullptr || text->empty()) return std::nullopt;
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

}  // namespace zephrel::webview2
