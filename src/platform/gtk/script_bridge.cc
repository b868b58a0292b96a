#include "platform/gtk/script_bridge.h"

#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace zephrel::gtk {
namespace {

// The isolated world that holds the message handler and the relay.
constexpr const char* kWorld = "zephrel-bridge";
constexpr const char* kHandler = "zephrel";

// The page's side, in the page's own (main) world. It holds no secret: anything the page could
// do with it, the page could do anyway. Arguments that are not strings travel as null, which the
// host reads as "not text"; the number of arguments travels as given, so a missing one is seen.
// OPERATIONS is replaced by the call handler's [name, arity] pairs; each method's length is its
// arity.
constexpr const char* kShim = R"JS((() => {
  'use strict';
  const target = window;
  const dispatch = EventTarget.prototype.dispatchEvent;
  const Event = CustomEvent, stringify = JSON.stringify, parse = JSON.parse;
  const defineProperty = Object.defineProperty, freeze = Object.freeze;
  const pending = new Map();
  let last = 0;
  target.addEventListener('zephrel-host-reply', (event) => {
    if (typeof event.detail !== 'string') return;
    const reply = parse(event.detail);
    const call = pending.get(reply.id);
    if (call === undefined) return;
    pending.delete(reply.id);
    if (reply.ok) call.resolve(reply.value);
    else call.reject(new Error(reply.error));
  });
  const call = (op, args) => new Promise((resolve, reject) => {
    const id = ++last;
    pending.set(id, {resolve, reject});
    const sent = args.map((arg) => (typeof arg === 'string' ? arg : null));
    dispatch.call(target, new Event('zephrel-host-call', {detail: stringify({id, op, args: sent})}));
  });
  const host = {};
  for (const [name, arity] of OPERATIONS) {
    const method = {[name](...args) { return call(name, args); }}[name];
    defineProperty(method, 'length', {value: arity});
    host[name] = method;
  }
  defineProperty(window, 'zephrelHost', {value: freeze(host), enumerable: true});
})();
)JS";

// The shim with the operations filled in. Names are plain identifiers, so they need no quoting
// beyond the quotes put around them; anything else is a programming error.
std::string make_shim(const std::vector<OperationSignature>& operations) {
  std::string list = "[";
  for (const OperationSignature& operation : operations) {
    for (char c : operation.name) {
      if (!(c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) {
        throw std::logic_error("an operation name that is no identifier: " + std::string(operation.name));
      }
    }
    if (list.size() > 1) list += ", ";
    list += "['" + std::string(operation.name) + "', " + std::to_string(operation.arity) + "]";
  }
  list += "]";
  std::string shim = kShim;
  const std::string marker = "OPERATIONS";
  shim.replace(shim.find(marker), marker.size(), list);
  return shim;
}

// The relay, in the isolated world: the only script that can reach the message handler. Calls
// and replies cross between the worlds as JSON text in the detail of DOM events (strings are
// shared between worlds; objects are not). The host's result is JSON text already, so it is
// spliced into the reply rather than parsed and written again.
constexpr const char* kRelay = R"JS((() => {
  'use strict';
  const handler = window.webkit.messageHandlers.zephrel;
  const answer = (text) => window.dispatchEvent(new CustomEvent('zephrel-host-reply', {detail: text}));
  window.addEventListener('zephrel-host-call', (event) => {
    if (typeof event.detail !== 'string') return;
    let call;
    try { call = JSON.parse(event.detail); } catch (e) { return; }
    const id = call.id;
    if (!Number.isSafeInteger(id) || typeof call.op !== 'string' || !Array.isArray(call.args)) return;
    handler.postMessage({op: call.op, args: call.args}).then(
      (json) => answer('{"id":' + id + ',"ok":true,"value":' + json + '}'),
      (error) => answer(JSON.stringify({id, ok: false, error: String(error && error.message || error)})));
  });
})();
)JS";

// A JS property of `object`, or nullptr when the object is no object.
GObjectPtr<JSCValue> property(JSCValue* object, const char* name) {
  if (!jsc_value_is_object(object)) return nullptr;
  return GObjectPtr<JSCValue>(jsc_value_object_get_property(object, name));
}

// As bytes with their length: a string may hold U+0000, where a C string would end early and
// turn, say, "{...}\0junk" into a valid document.
std::string to_std_string(JSCValue* value) {
  GBytes* bytes = jsc_value_to_string_as_bytes(value);
  if (bytes == nullptr) return std::string();
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  std::string text(data == nullptr ? "" : data, data == nullptr ? 0 : size);
  g_bytes_unref(bytes);
  return text;
}

}  // namespace

// A reply the page waits for. Created and destroyed on the GUI thread only.
struct ScriptBridge::PendingReply {
  ScriptMessageReplyPtr reply;
  GObjectPtr<JSCContext> context;
};

ScriptBridge::ScriptBridge(CallHandler& calls, GuiThread& gui)
    : calls_(calls), gui_(gui), shim_(make_shim(calls.operations())) {}

ScriptBridge::~ScriptBridge() {
  if (manager_) g_signal_handlers_disconnect_by_data(manager_.get(), this);
}

void ScriptBridge::install(WebKitUserContentManager* manager, const std::string& page_uri) {
  manager_ = ref_object(manager);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, kHandler, kWorld);
  const std::string signal = std::string("script-message-with-reply-received::") + kHandler;
  g_signal_connect(manager, signal.c_str(), G_CALLBACK(on_message), this);
  add_scripts(page_uri);
}

void ScriptBridge::add_scripts(const std::string& page_uri) {
  page_uri_ = page_uri;
  webkit_user_content_manager_remove_all_scripts(manager_.get());
  const char* allow[] = {page_uri.c_str(), nullptr};
  WebKitUserScript* scripts[] = {
      webkit_user_script_new_for_world(kRelay, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kWorld, allow, nullptr),
      webkit_user_script_new(shim_.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr),
  };
  for (WebKitUserScript* script : scripts) {
    webkit_user_content_manager_add_script(manager_.get(), script);
    webkit_user_script_unref(script);
  }
}

void ScriptBridge::retire_page(const std::string& page_uri) {
  calls_.page_leaving();
  if (page_uri != page_uri_) add_scripts(page_uri);
}

void ScriptBridge::page_committed() { calls_.page_committed(); }

gboolean ScriptBridge::on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                                  gpointer data) {
  auto* self = static_cast<ScriptBridge*>(data);
  auto pending = std::make_shared<PendingReply>();
  pending->reply.reset(webkit_script_message_reply_ref(reply));
  pending->context = ref_object(jsc_value_get_context(message));

  std::optional<PageCall> call;
  GObjectPtr<JSCValue> op = property(message, "op");
  GObjectPtr<JSCValue> args = property(message, "args");
  if (op && jsc_value_is_string(op.get()) && args && jsc_value_is_array(args.get())) {
    call.emplace();
    call->op = to_std_string(op.get());
    const int count = jsc_value_to_int32(property(args.get(), "length").get());
    for (int i = 0; i < count; ++i) {
      GObjectPtr<JSCValue> arg(jsc_value_object_get_property_at_index(args.get(), i));
      if (jsc_value_is_string(arg.get())) {
        call->args.emplace_back(to_std_string(arg.get()));
      } else {
        call->args.emplace_back(std::nullopt);
      }
    }
  }
  // The outcome may come on the dispatcher's worker; WebKit objects are touched on the GUI
  // thread only. After the loop has stopped, posted replies run at the shell's drain.
  GuiThread& gui = self->gui_;
  self->calls_.submit(std::move(call), [&gui, pending = std::move(pending)](CallOutcome outcome) mutable {
    gui.post([pending = std::move(pending), outcome = std::move(outcome)] { answer(*pending, outcome); });
  });
  return TRUE;
}

void ScriptBridge::answer(PendingReply& pending, const CallOutcome& outcome) {
  if (outcome.ok) {
    GObjectPtr<JSCValue> value(jsc_value_new_string(pending.context.get(), outcome.text.c_str()));
    webkit_script_message_reply_return_value(pending.reply.get(), value.get());
  } else {
    webkit_script_message_reply_return_error_message(pending.reply.get(), outcome.text.c_str());
  }
}

}  // namespace zephrel::gtk
