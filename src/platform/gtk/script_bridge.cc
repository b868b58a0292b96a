#include "platform/gtk/script_bridge.h"

#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "core/page_calls.h"

namespace zephrel::gtk {
namespace {

// The isolated world that holds the message handler and the relay.
constexpr const char* WORLD = "zephrel-bridge";
constexpr const char* HANDLER = "zephrel";

// The host object's transport (page_calls.h), in the page's own (main) world: window.zephrelHost
// appears once the bridge script asks for it (a "zephrel-host-wanted" event on the document). It
// makes a MessageChannel and hands one end to the relay before any page script runs (below); the
// page never sees either end. Calls go to the relay as synchronous events on the relay's end, so
// that the relay sees who is calling (see RELAY); replies come back as messages on the host
// object's end, so that no page script can forge one or settle another caller's promise.
//
// The hand-over works whichever of the two scripts WebKit runs first: the host object offers its
// end in a cancelable event on the document, the relay takes it and cancels the event; a relay
// that comes second asks for it with a "ready" event. Once taken, nothing offers it again.
constexpr const char* TRANSPORT_SCRIPT = R"JS((receive) => {
  const apply = Reflect.apply, parse = JSON.parse;
  const dispatch = EventTarget.prototype.dispatchEvent;
  const listen = EventTarget.prototype.addEventListener;
  const unlisten = EventTarget.prototype.removeEventListener;
  const dataOf = Object.getOwnPropertyDescriptor(MessageEvent.prototype, 'data').get;
  const CustomEvent_ = CustomEvent, MessageEvent_ = MessageEvent;
  const doc = document;

  const channel = new MessageChannel();
  const mine = channel.port1, relay = channel.port2;
  let handedOver = false;
  const offer = () => {
    if (handedOver) return;
    const event = new MessageEvent_('zephrel-bridge-port', {cancelable: true, ports: [relay]});
    if (!apply(dispatch, doc, [event])) {
      handedOver = true;
      apply(unlisten, doc, ['zephrel-bridge-ready', offer, true]);
    }
  };
  apply(listen, doc, ['zephrel-bridge-ready', offer, true]);
  offer();

  mine.onmessage = (event) => {
    const data = apply(dataOf, event, []);
    if (typeof data === 'string') receive(parse(data));
  };
  return {
    // Each text in an event of its own, then the head: joined here, a record's text would be
    // copied once more on the page's thread.
    send: (head, texts) => {
      if (!handedOver) return false;
      for (let k = 0; k < texts.length; k++) {
        apply(dispatch, relay, [new CustomEvent_('zephrel-host-text', {detail: texts[k]})]);
      }
      apply(dispatch, relay, [new CustomEvent_('zephrel-host-call', {detail: head})]);
      return true;
    },
    // The host object appears when the bridge script asks for it, and it runs in the page's
    // start-up script: a page assembled without one has no host object.
    expose: (show) => {
      const wanted = () => {
        apply(unlisten, doc, ['zephrel-host-wanted', wanted, true]);
        show();
      };
      apply(listen, doc, ['zephrel-host-wanted', wanted, true]);
    },
  };
})JS";

// The relay, in the isolated world: the only script that can reach the message handler. It takes
// the host object's channel end once (see TRANSPORT_SCRIPT), hands each call on as its text with the
// page's language added (page_calls.h), and passes the host's reply text back.
//
// Only the top page's own code may call, so a page that has held a frame is refused from then on,
// until the window loads the page anew. A frame of the page's origin (one a script writes, say)
// reaches window.zephrelHost through its parent, and can call it through the parent's own
// functions (a timer, a bound call) or through a function it leaves behind in the parent after it
// is gone; no look at the caller tells these apart from the page: in WebKitGTK the stack of such a
// call carries the page's own address. The ledger page never makes a frame. Frames are seen by
// window.length at each call and by a watch on the document whose records are taken at each call,
// so one made and removed since the last call counts as well.
//
// The host's reply is the whole reply message already, so it goes back as it is.
constexpr const char* RELAY = R"JS((() => {
  'use strict';
  const handler = window.webkit.messageHandlers.zephrel;
  const FRAMES = 'iframe, frame, object, embed';
  let port = null;
  let framed = false;

  const holdsFrame = (node) => node.nodeType === Node.ELEMENT_NODE &&
      (node.matches(FRAMES) || node.querySelector(FRAMES) !== null);
  const seeFrames = (records) => {
    for (const record of records) {
      for (const node of record.addedNodes) {
        if (holdsFrame(node)) framed = true;
      }
    }
  };
  const watch = new MutationObserver(seeFrames);
  watch.observe(document, {childList: true, subtree: true});

  const answer = (text) => port.postMessage(text);
  const refuse = (id, error) => answer(JSON.stringify({zephrelReply: id, ok: false, error}));
  // A call comes as its texts, one event each, then its head (page_calls.h). Only the head is
  // parsed, never the texts, which at a save of 100,000 items are some 25 MB; they go on to the
  // host as they are, beside the head in one array, which the host joins.
  let texts = [];
  const onText = (event) => {
    texts.push(event.detail);
  };
  const readHead = (text) => {
    try {
      if (text[text.length - 1] !== '}') return null;
      const head = JSON.parse(text);
      if (head === null || typeof head !== 'object' || !Array.isArray(head.lengths)) return null;
      return head;
    } catch (e) {
      return null;
    }
  };
  const onCall = (event) => {
    const given = texts;
    texts = [];
    const text = event.detail;
    if (typeof text !== 'string') return;
    const head = readHead(text);
    const id = head === null ? Number((/^\{"id":([0-9]{1,15}),/.exec(text) || [])[1]) : head.id;
    if (!Number.isSafeInteger(id) || id < 0) return;
    if (head === null || typeof head.op !== 'string') return refuse(id, 'the call cannot be read');
    const op = head.op;
    seeFrames(watch.takeRecords());
    if (window.length !== 0) framed = true;
    if (framed) return refuse(id, 'the page has held a frame; only the page itself may call the host');
    const lengths = head.lengths.filter((length) => length !== null);
    if (lengths.length !== given.length) return refuse(id, op + ': the call cannot be read');
    for (let k = 0; k < given.length; k++) {
      if (typeof given[k] !== 'string' || given[k].length !== lengths[k]) {
        return refuse(id, op + ': the call cannot be read');
      }
      // A lone surrogate has no UTF-8 form: WebKit would hand the host an empty text in its place.
      if (!given[k].isWellFormed()) {
        return refuse(id, op + ': a text holds a character that UTF-8 cannot encode (a lone surrogate)');
      }
    }
    // The language goes into the head; the texts pass unread.
    const root = document.documentElement;
    const lang = JSON.stringify(root === null ? '' : String(root.lang));
    handler.postMessage([text.slice(0, -1) + ',"lang":' + lang + '}', ...given]).then(
      (reply) => answer(reply),
      (error) => refuse(id, String(error && error.message || error)));
  };
  const take = (event) => {
    if (port !== null || event.ports.length !== 1) return;
    port = event.ports[0];
    event.preventDefault();
    document.removeEventListener('zephrel-bridge-port', take, true);
    port.addEventListener('zephrel-host-text', onText);
    port.addEventListener('zephrel-host-call', onCall);
  };
  document.addEventListener('zephrel-bridge-port', take, true);
  document.dispatchEvent(new Event('zephrel-bridge-ready'));
})();
)JS";

// The call message (core/page_calls.h) that the relay sends as an array: the head, then the
// texts. Anything else gives "", which the call handler refuses as malformed. The texts are taken
// as bytes with their length: a text may hold U+0000, where a C string would end early.
std::string call_message_of(JSCValue* value) {
  if (!jsc_value_is_array(value)) return std::string();
  GObjectPtr<JSCValue> count(jsc_value_object_get_property(value, "length"));
  const gint32 parts = jsc_value_to_int32(count.get());
  std::vector<GBytesPtr> texts;
  std::size_t size = 0;
  for (gint32 k = 0; k < parts; ++k) {
    GObjectPtr<JSCValue> part(jsc_value_object_get_property_at_index(value, static_cast<guint>(k)));
    if (!jsc_value_is_string(part.get())) return std::string();
    texts.emplace_back(jsc_value_to_string_as_bytes(part.get()));
    if (!texts.back()) return std::string();
    size += g_bytes_get_size(texts.back().get()) + (k == 0 ? 1 : 0);
  }
  std::string message;
  message.reserve(size);
  for (std::size_t k = 0; k < texts.size(); ++k) {
    gsize length = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(texts[k].get(), &length));
    message.append(data == nullptr ? "" : data, data == nullptr ? 0 : length);
    if (k == 0) message += '\n';
  }
  return message;
}

}  // namespace

// A reply the page waits for. Created and destroyed on the GUI thread only.
struct ScriptBridge::PendingReply {
  ScriptMessageReplyPtr reply;
  GObjectPtr<JSCContext> context;
};

ScriptBridge::ScriptBridge(CallHandler& calls, GuiThread& gui)
    : calls_(calls), gui_(gui), host_object_(host_object_script(TRANSPORT_SCRIPT)) {}

ScriptBridge::~ScriptBridge() { disconnect(); }

void ScriptBridge::disconnect() {
  if (manager_) g_signal_handlers_disconnect_by_data(manager_.get(), this);
}

void ScriptBridge::install(WebKitUserContentManager* manager, const std::string& page_uri) {
  manager_ = ref_object(manager);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, HANDLER, WORLD);
  const std::string signal = std::string("script-message-with-reply-received::") + HANDLER;
  g_signal_connect(manager, signal.c_str(), G_CALLBACK(on_message), this);
  add_scripts(page_uri);
}

void ScriptBridge::add_scripts(const std::string& page_uri) {
  page_uri_ = page_uri;
  for (const UserScriptPtr& script : scripts_) webkit_user_content_manager_remove_script(manager_.get(), script.get());
  scripts_.clear();
  const char* allow[] = {page_uri.c_str(), nullptr};
  scripts_.emplace_back(webkit_user_script_new_for_world(RELAY, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, WORLD, allow,
                                                         nullptr));
  scripts_.emplace_back(webkit_user_script_new(host_object_.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr));
  for (const UserScriptPtr& script : scripts_) webkit_user_content_manager_add_script(manager_.get(), script.get());
}

void ScriptBridge::retire_page(const std::string& page_uri) {
  calls_.page_leaving();
  if (page_uri != page_uri_) add_scripts(page_uri);
}

void ScriptBridge::page_committed() { calls_.page_committed(); }

void ScriptBridge::page_lost() { calls_.page_lost(); }

gboolean ScriptBridge::on_message(WebKitUserContentManager*, JSCValue* message_value, WebKitScriptMessageReply* reply,
                                  gpointer data) {
  auto* self = static_cast<ScriptBridge*>(data);
  auto pending = std::make_shared<PendingReply>();
  pending->reply.reset(webkit_script_message_reply_ref(reply));
  pending->context = ref_object(jsc_value_get_context(message_value));

  // Only the bytes are taken out here, where the JSCValue lives; the message is read on the call
  // handler's worker, so that a save of megabytes does not hold the window.
  std::string message = call_message_of(message_value);
  // The outcome may come on the dispatcher's worker; WebKit objects are touched on the GUI
  // thread only. After the loop has stopped, posted replies run at the shell's drain.
  GuiThread& gui = self->gui_;
  self->calls_.submit_message(std::move(message), [&gui, pending = std::move(pending)](std::optional<std::uint64_t> id,
                                                                                       CallOutcome outcome) mutable {
    // A message without an id (the relay sends none such) is refused with an error, which the
    // relay answers with the call's own id.
    gui.post([pending = std::move(pending), outcome = std::move(outcome), id] {
      answer(*pending, id ? CallOutcome{true, reply_message(*id, outcome)} : outcome);
    });
  });
  return TRUE;
}

// `outcome.text`, when ok, is the reply message; otherwise the relay words the reply itself.
void ScriptBridge::answer(PendingReply& pending, const CallOutcome& outcome) {
  if (outcome.ok) {
    GObjectPtr<JSCValue> value(jsc_value_new_string(pending.context.get(), outcome.text.c_str()));
    webkit_script_message_reply_return_value(pending.reply.get(), value.get());
  } else {
    webkit_script_message_reply_return_error_message(pending.reply.get(), outcome.text.c_str());
  }
}

}  // namespace zephrel::gtk
