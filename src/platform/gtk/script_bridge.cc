#include "platform/gtk/script_bridge.h"

#include <exception>
#include <utility>

namespace zephrel::gtk {
namespace {

// The isolated world that holds the message handler and the relay.
constexpr const char* kWorld = "zephrel-bridge";
constexpr const char* kHandler = "zephrel";
constexpr const char* kReloading = "the page is being reloaded";

// The page's side, in the page's own (main) world. It holds no secret: anything the page could
// do with it, the page could do anyway. Arguments that are not strings travel as null, which the
// host reads as "not text"; the number of arguments travels as given, so a missing one is seen.
constexpr const char* kShim = R"JS((() => {
  'use strict';
  const target = window;
  const dispatch = EventTarget.prototype.dispatchEvent;
  const Event = CustomEvent, stringify = JSON.stringify, parse = JSON.parse;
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
  const host = {
    write_data(...args) { return call('write_data', args); },
    info(...args) { return call('info', args); },
    open_folder(...args) { return call('open_folder', args); },
    open_url(...args) { return call('open_url', args); },
    save_file(...args) { return call('save_file', args); },
    pick_backup(...args) { return call('pick_backup', args); },
  };
  Object.defineProperty(window, 'zephrelHost', {value: Object.freeze(host), enumerable: true});
})();
)JS";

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

ScriptBridge::ScriptBridge(Api& api, GuiThread& gui) : api_(api), gui_(gui) {}

ScriptBridge::~ScriptBridge() {
  finish();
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
      webkit_user_script_new(kShim, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                             allow, nullptr),
  };
  for (WebKitUserScript* script : scripts) {
    webkit_user_content_manager_add_script(manager_.get(), script);
    webkit_user_script_unref(script);
  }
}

void ScriptBridge::retire_page(const std::string& page_uri) {
  ++generation_;
  accepting_ = false;
  if (page_uri != page_uri_) add_scripts(page_uri);
}

void ScriptBridge::page_committed() { accepting_ = true; }

void ScriptBridge::start() { worker_ = std::thread([this] { work(); }); }

void ScriptBridge::finish() {
  {
    std::lock_guard lock(mutex_);
    finishing_ = true;
  }
  wake_.notify_all();
  if (worker_.joinable()) worker_.join();
}

gboolean ScriptBridge::on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                                  gpointer data) {
  auto* self = static_cast<ScriptBridge*>(data);
  auto pending = std::make_shared<PendingReply>();
  pending->reply.reset(webkit_script_message_reply_ref(reply));
  pending->context = ref_object(jsc_value_get_context(message));

  if (!self->accepting_) {
    answer(*pending, {false, kReloading});
    return TRUE;
  }
  GObjectPtr<JSCValue> op = property(message, "op");
  GObjectPtr<JSCValue> args = property(message, "args");
  if (!op || !jsc_value_is_string(op.get()) || !args || !jsc_value_is_array(args.get())) {
    answer(*pending, {false, "malformed call"});
    return TRUE;
  }
  Call call{to_std_string(op.get()), {}, self->generation_.load(), std::move(pending)};
  const int count = jsc_value_to_int32(property(args.get(), "length").get());
  for (int i = 0; i < count; ++i) {
    GObjectPtr<JSCValue> arg(jsc_value_object_get_property_at_index(args.get(), i));
    if (jsc_value_is_string(arg.get())) {
      call.args.emplace_back(to_std_string(arg.get()));
    } else {
      call.args.emplace_back(std::nullopt);
    }
  }
  {
    std::lock_guard lock(self->mutex_);
    self->queue_.push_back(std::move(call));
  }
  self->wake_.notify_one();
  return TRUE;
}

void ScriptBridge::work() {
  for (;;) {
    Call call;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return !queue_.empty() || finishing_; });
      if (queue_.empty()) return;
      call = std::move(queue_.front());
      queue_.pop_front();
    }
    Outcome outcome = execute(call);
    gui_.post([reply = std::move(call.reply), outcome = std::move(outcome)] { answer(*reply, outcome); });
  }
}

ScriptBridge::Outcome ScriptBridge::execute(const Call& call) {
  // Checked here rather than when the reply goes out: a save queued by a page that a restore has
  // replaced must not run at all, or it would write the old records over the restored ones.
  if (call.generation != generation_.load()) return {false, kReloading};
  try {
    return {true, api_.call(call.op, call.args)};
  } catch (const std::exception& error) {
    return {false, error.what()};
  } catch (...) {
    return {false, "the operation failed"};
  }
}

void ScriptBridge::answer(PendingReply& pending, const Outcome& outcome) {
  if (outcome.ok) {
    GObjectPtr<JSCValue> value(jsc_value_new_string(pending.context.get(), outcome.text.c_str()));
    webkit_script_message_reply_return_value(pending.reply.get(), value.get());
  } else {
    // Exception texts may carry file names in any encoding; the page gets valid UTF-8.
    GCharPtr message(g_utf8_make_valid(outcome.text.c_str(), -1));
    webkit_script_message_reply_return_error_message(pending.reply.get(), message.get());
  }
}

}  // namespace zephrel::gtk
