#include "platform/gtk/script_bridge.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <string_view>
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
// the host object's channel end once (see TRANSPORT_SCRIPT), hands each call on with the page's
// language added (page_calls.h), and passes the host's reply text back.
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
// A call's texts do not travel in the script message: WebKit copies a message into a script
// value in the host and back out, on the host's GUI thread (about a second for a 100,000-item
// record). They go first, as the bodies of POSTs to the texts scheme (TEXTS_SCHEME below), in
// slices, which WebKit hands over as bytes and the host reads on a thread of its own; the message
// then carries the head and the numbers the slices were posted under. The page's security policy keeps its own
// scripts from that scheme (connect-src 'none'); this world is not bound by it. Calls leave in the
// order they were made: each waits until the one before it has gone out.
//
// The host's reply is the whole reply message already, so it goes back as it is.
constexpr const char* RELAY = R"JS(((textsAt) => {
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
  const post = (id, parts) => handler.postMessage(parts).then(
      (reply) => answer(reply),
      (error) => refuse(id, String(error && error.message || error)));
  let sent = Promise.resolve();  // the last call to go out
  let posted = 0;                // slices posted so far; the next one's number
  const SLICE = 1 << 20;         // UTF-16 code units in a slice of a call's texts
  // A call comes as its texts, one event each, then its head (page_calls.h). Only the head is
  // parsed, never the texts, which at a save of 100,000 items are some 25 MB.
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
    // A text given in parts comes as those parts in turn: together they hold what the lengths say.
    let want = 0;
    for (const length of head.lengths) {
      if (length === null) continue;
      if (!Number.isSafeInteger(length) || length < 0) return refuse(id, op + ': the call cannot be read');
      want += length;
    }
    let held = 0;
    for (const part of given) {
      if (typeof part !== 'string') return refuse(id, op + ': the call cannot be read');
      held += part.length;
      // A lone surrogate has no UTF-8 form: WebKit would hand the host an empty text in its place.
      // (Parts are checked one by one: a character split between two of them counts as two.)
      if (!part.isWellFormed()) {
        return refuse(id, op + ': a text holds a character that UTF-8 cannot encode (a lone surrogate)');
      }
    }
    if (held !== want) return refuse(id, op + ': the call cannot be read');
    // The language goes into the head; the texts pass unread.
    const root = document.documentElement;
    const lang = JSON.stringify(root === null ? '' : String(root.lang));
    const message = text.slice(0, -1) + ',"lang":' + lang + '}';
    if (given.length === 0) {
      sent = sent.then(() => { post(id, [message]); });
      return;
    }
    // The texts go in slices, each joined from its pieces, encoded and posted in a task of its
    // own: encoded whole, a record of 100,000 items held the page for a quarter of a second, and
    // joined whole, for a tenth. Each slice is encoded alone, so none ends between the two halves
    // of a character beyond U+FFFF (it takes the second half too).
    const slices = [[]];  // each: the pieces of the texts it holds, in order
    let room = SLICE;
    for (const part of given) {
      for (let at = 0; at < part.length;) {
        if (room <= 0) {
          slices.push([]);
          room = SLICE;
        }
        let end = Math.min(part.length, at + room);
        const before = part.charCodeAt(end - 1);
        if (end < part.length && before >= 0xd800 && before <= 0xdbff) end += 1;
        slices[slices.length - 1].push(at === 0 && end === part.length ? part : part.slice(at, end));
        room -= end - at;
        at = end;
      }
    }
    const numbers = [];
    let chain = sent;
    for (const pieces of slices) {
      const number = posted++;
      numbers.push(number);
      const body = () => (pieces.length === 1 ? pieces[0] : pieces.join(''));
      chain = chain.then(() => fetch(textsAt + number, {method: 'POST', body: body()}))
          .then((response) => {
            if (!response.ok) throw new Error(String(response.status));
          });
    }
    sent = chain.then(() => { post(id, [message, ...numbers]); })
        .catch(() => refuse(id, op + ': the call could not reach the host'));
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
  // For the window's close (CALLS_SENT): settles once every call made so far has gone out.
  globalThis.zephrelCallsSent = () => sent;
}))JS";

// Run in the relay's world as the window closes: answers once the calls the page has made so far
// have gone out, so that the answer reaches the host behind them. One turn of the page's task
// queue first lets through a call still crossing to the relay.
constexpr const char* CALLS_SENT = R"JS(
  await new Promise((resolve) => setTimeout(resolve, 0));
  if (typeof zephrelCallsSent === 'function') await zephrelCallsSent();
  return 0;
)JS";

// Where the relay posts a call's texts: "zephrel-texts://host/<secret>/<number>". Only the relay
// knows the secret, so a text that reaches the host there is one the relay sent.
constexpr const char* TEXTS_SCHEME = "zephrel-texts";

std::string new_secret() {
  std::random_device random;
  std::string secret;
  for (int k = 0; k < 4; ++k) {
    char part[9];
    std::snprintf(part, sizeof part, "%08x", static_cast<unsigned>(random()));
    secret += part;
  }
  return secret;
}

// The number of a texts request to this bridge, or nothing for any other request.
std::optional<std::uint64_t> texts_number(WebKitURISchemeRequest* request, const std::string& secret) {
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  const char* path = webkit_uri_scheme_request_get_path(request);
  if (method == nullptr || std::strcmp(method, "POST") != 0 || path == nullptr) return std::nullopt;
  const std::string prefix = "/" + secret + "/";
  const std::string_view rest = std::string_view(path).substr(std::min(prefix.size(), std::strlen(path)));
  if (std::string_view(path).substr(0, prefix.size()) != prefix || rest.empty() || rest.size() > 15) {
    return std::nullopt;
  }
  std::uint64_t number = 0;
  for (const char c : rest) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return number;
}

// Runs on a thread of GLib's pool: the body, read whole. The stream is BodyRead's, which outlives
// this (it goes when the result has been taken, on the GUI thread).
void read_body(GTask* task, gpointer, gpointer stream, GCancellable*) {
  auto body = std::make_unique<std::string>();
  constexpr gsize CHUNK = 1 << 20;
  GError* raw_error = nullptr;
  for (;;) {
    const std::size_t had = body->size();
    body->resize(had + CHUNK);
    gsize got = 0;
    const gboolean ok =
        g_input_stream_read_all(G_INPUT_STREAM(stream), body->data() + had, CHUNK, &got, nullptr, &raw_error);
    body->resize(had + got);
    if (!ok) {
      g_task_return_error(task, raw_error);
      return;
    }
    if (got < CHUNK) break;
  }
  g_task_return_pointer(task, body.release(), [](gpointer text) { delete static_cast<std::string*>(text); });
}

void finish_refused(WebKitURISchemeRequest* request) {
  GErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, "refused"));
  webkit_uri_scheme_request_finish_error(request, error.get());
}

void finish_taken(WebKitURISchemeRequest* request) {
  GObjectPtr<GInputStream> empty(g_memory_input_stream_new());
  GObjectPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(empty.get(), 0));
  webkit_uri_scheme_response_set_content_type(response.get(), "text/plain");
  // The relay's origin is the page's; the answer is empty, so any origin may read it.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", "*");
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace

// The texts the relay has posted and whose call has not come yet. GUI thread only; shared with
// the reads under way and with WebKit's scheme handler, which may outlive the bridge.
struct ScriptBridge::Texts {
  // Slices held at most: the relay posts one call's slices before its head (1M code units each,
  // so a record of up to 512M); a page that posts and never calls gets no more held.
  static constexpr std::size_t MOST_HELD = 512;
  std::string secret = new_secret();
  std::map<std::uint64_t, std::string> held;
  bool open = true;
};

namespace {

// A body being read. The stream holds WebKit's copy of the request's body, whose count of
// references is not thread-safe: it is let go here, on the GUI thread, never by the reading thread.
struct BodyRead {
  std::shared_ptr<ScriptBridge::Texts> texts;
  std::uint64_t number;
  GObjectPtr<WebKitURISchemeRequest> request;
  GObjectPtr<GInputStream> stream;
};

void on_body_read(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<BodyRead> read(static_cast<BodyRead*>(data));
  GError* raw_error = nullptr;
  std::unique_ptr<std::string> body(
      static_cast<std::string*>(g_task_propagate_pointer(G_TASK(result), &raw_error)));
  GErrorPtr error(raw_error);
  ScriptBridge::Texts& texts = *read->texts;
  if (!body || !texts.open || texts.held.size() >= ScriptBridge::Texts::MOST_HELD ||
      texts.held.count(read->number) != 0) {
    finish_refused(read->request.get());
    return;
  }
  texts.held.emplace(read->number, std::move(*body));
  finish_taken(read->request.get());
}

void on_texts_request(WebKitURISchemeRequest* request, gpointer data) {
  const auto& texts = *static_cast<std::shared_ptr<ScriptBridge::Texts>*>(data);
  const std::optional<std::uint64_t> number = texts->open ? texts_number(request, texts->secret) : std::nullopt;
  GInputStream* body = number ? webkit_uri_scheme_request_get_http_body(request) : nullptr;
  if (body == nullptr) {
    finish_refused(request);
    return;
  }
  // Read off the GUI thread: a record's texts are megabytes.
  auto* read = new BodyRead{texts, *number, ref_object(request), GObjectPtr<GInputStream>(body)};
  GTask* task = g_task_new(nullptr, nullptr, on_body_read, read);
  g_task_set_task_data(task, body, nullptr);
  g_task_run_in_thread(task, read_body);
  g_object_unref(task);
}

// The call message (core/page_calls.h) from what the relay sends: the array [head] for a call
// without texts, [head, number...] for one whose texts were posted in slices under those numbers,
// in order. Anything else, or a slice that is not held, gives "", which the call handler refuses
// as malformed.
std::string call_message_of(JSCValue* value, ScriptBridge::Texts& texts) {
  if (!jsc_value_is_array(value)) return std::string();
  GObjectPtr<JSCValue> count(jsc_value_object_get_property(value, "length"));
  const gint32 parts = jsc_value_to_int32(count.get());
  if (parts < 1) return std::string();
  GObjectPtr<JSCValue> head(jsc_value_object_get_property_at_index(value, 0));
  if (!jsc_value_is_string(head.get())) return std::string();
  GCharPtr head_text(jsc_value_to_string(head.get()));
  std::vector<std::map<std::uint64_t, std::string>::iterator> slices;
  std::size_t size = std::strlen(head_text.get()) + 1;
  bool whole = true;
  for (gint32 k = 1; k < parts; ++k) {
    GObjectPtr<JSCValue> number(jsc_value_object_get_property_at_index(value, static_cast<guint>(k)));
    const double n = jsc_value_is_number(number.get()) ? jsc_value_to_double(number.get()) : -1;
    const auto found = n >= 0 && n < 1e15 ? texts.held.find(static_cast<std::uint64_t>(n)) : texts.held.end();
    if (found == texts.held.end() || static_cast<double>(found->first) != n ||
        std::find(slices.begin(), slices.end(), found) != slices.end()) {
      whole = false;
      continue;
    }
    slices.push_back(found);
    size += found->second.size();
  }
  std::string message;
  if (whole) {
    message.reserve(size);
    message += head_text.get();
    message += '\n';
    for (const auto& slice : slices) message += slice->second;
  }
  // Taken or not, the slices named are done with.
  for (const auto& slice : slices) texts.held.erase(slice);
  return message;
}

}  // namespace

// A reply the page waits for. Created and destroyed on the GUI thread only.
struct ScriptBridge::PendingReply {
  ScriptMessageReplyPtr reply;
  GObjectPtr<JSCContext> context;
};

ScriptBridge::ScriptBridge(CallHandler& calls, GuiThread& gui)
    : calls_(calls),
      gui_(gui),
      host_object_(host_object_script(TRANSPORT_SCRIPT)),
      texts_(std::make_shared<Texts>()) {}

ScriptBridge::~ScriptBridge() { disconnect(); }

void ScriptBridge::disconnect() {
  if (manager_) g_signal_handlers_disconnect_by_data(manager_.get(), this);
  texts_->open = false;
  texts_->held.clear();
}

void ScriptBridge::install(WebKitWebContext* context, WebKitUserContentManager* manager, const std::string& page_uri) {
  webkit_web_context_register_uri_scheme(context, TEXTS_SCHEME, on_texts_request,
                                         new std::shared_ptr<Texts>(texts_),
                                         [](gpointer texts) { delete static_cast<std::shared_ptr<Texts>*>(texts); });
  // A fetch from the relay to the scheme is a cross-origin request, answered like one.
  webkit_security_manager_register_uri_scheme_as_cors_enabled(webkit_web_context_get_security_manager(context),
                                                               TEXTS_SCHEME);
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
  const std::string relay = std::string(RELAY) + "(" +
                            script_quote(std::string(TEXTS_SCHEME) + "://host/" + texts_->secret + "/") + ");\n";
  scripts_.emplace_back(webkit_user_script_new_for_world(relay.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, WORLD, allow,
                                                         nullptr));
  scripts_.emplace_back(webkit_user_script_new(host_object_.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr));
  for (const UserScriptPtr& script : scripts_) webkit_user_content_manager_add_script(manager_.get(), script.get());
}

void ScriptBridge::retire_page(const std::string& page_uri) {
  calls_.page_leaving();
  // Texts of the page being left whose calls have not come: they never will be taken.
  texts_->held.clear();
  if (page_uri != page_uri_) add_scripts(page_uri);
}

void ScriptBridge::page_committed() { calls_.page_committed(); }

void ScriptBridge::when_calls_sent(WebKitWebView* view, GAsyncReadyCallback done, gpointer data) {
  webkit_web_view_call_async_javascript_function(view, CALLS_SENT, -1, nullptr, WORLD, nullptr, nullptr, done, data);
}

void ScriptBridge::page_lost() { calls_.page_lost(); }

gboolean ScriptBridge::on_message(WebKitUserContentManager*, JSCValue* message_value, WebKitScriptMessageReply* reply,
                                  gpointer data) {
  auto* self = static_cast<ScriptBridge*>(data);
  auto pending = std::make_shared<PendingReply>();
  pending->reply.reset(webkit_script_message_reply_ref(reply));
  pending->context = ref_object(jsc_value_get_context(message_value));

  // Only the bytes are taken out here, where the JSCValue lives; the message is read on the call
  // handler's worker, so that a save of megabytes does not hold the window.
  std::string message = call_message_of(message_value, *self->texts_);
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
