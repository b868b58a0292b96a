#pragma once

// The transport of the page's calls in WebKitGTK. The host object and the messages are the core's
// (core/page_calls.h); this file only carries them.
//
// How a call travels:
//   page (main world)  zephrelHost.op(...) -> synchronous events on the relay's end of a private
//                      MessageChannel: one per text of the call, then its head
//   relay (own world)  posts the texts, if any, in slices to the host's texts scheme (read on a
//                      thread of the host's, held under their numbers); adds the page's <html lang>
//                      to the head -> script message "zephrel" with reply, [head, numbers...]
//                      -> GUI thread (on_message), which joins head and texts and hands the
//                      call's message to the handler unread
//   call handler       -> the core's dispatcher: reads the message on its worker, one call at a
//                      time in arrival order
//   GUI thread         -> the reply message's text
//   relay -> a message on the channel -> the caller's promise resolves or rejects with an Error.
//
// Only our own page reaches the host: the message handler lives in an isolated script world, so
// neither the page nor any frame inside it sees window.webkit; the relay and the page's shim are
// injected into the top frame only, and only into the assembled page's URI; the channel's ends
// change hands before any page script runs; and a page that has held a frame is refused (the
// relay's comment in script_bridge.cc says why). The texts scheme takes a body only at an address
// that holds a secret of the relay's, and the page's security policy keeps the page's own scripts
// from it.

#include <webkit2/webkit2.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/call_handler.h"
#include "platform/gtk/glib_ptr.h"
#include "platform/gtk/gui_thread.h"

namespace zephrel::gtk {

// WebKit's side of the page's calls: the scripts that carry the page's host object, the message
// handler that hands each call to the call handler (core/dispatcher.h: queue, worker, the page
// rule), and the reply, delivered on the GUI thread.
class ScriptBridge {
 public:
  ScriptBridge(CallHandler& calls, GuiThread& gui);
  ~ScriptBridge();
  ScriptBridge(const ScriptBridge&) = delete;
  ScriptBridge& operator=(const ScriptBridge&) = delete;

  // GUI thread. Gives the page at `page_uri`, when shown through `manager` in `context`, its
  // script interface. Once per context: the context gets the scheme the texts come by.
  void install(WebKitWebContext* context, WebKitUserContentManager* manager, const std::string& page_uri);

  // GUI thread. The window is about to load `page_uri` in place of the current page.
  void retire_page(const std::string& page_uri);

  // GUI thread. Calls `done` (a webkit_web_view_call_async_javascript_function callback) once
  // every call the page in `view` has made so far has reached on_message.
  static void when_calls_sent(WebKitWebView* view, GAsyncReadyCallback done, gpointer data);

  // GUI thread. The main frame committed a new document.
  void page_committed();

  // The page's web process died (CallHandler::page_lost).
  void page_lost();

  // GUI thread. Hands no more messages to the call handler (the window is gone and the handler
  // finished); a message WebKit still delivers is answered by WebKit itself.
  void disconnect();

  // The language the page sent with the call now running, or "" (CallHandler).
  std::string running_call_language() const { return calls_.running_call_language(); }

  // The texts of calls that the relay has posted (script_bridge.cc).
  struct Texts;

 private:
  struct PendingReply;

  static gboolean on_message(WebKitUserContentManager* manager, JSCValue* message,
                             WebKitScriptMessageReply* reply, gpointer self);
  void add_scripts(const std::string& page_uri);
  static void answer(PendingReply& reply, const CallOutcome& outcome);

  CallHandler& calls_;
  GuiThread& gui_;
  GObjectPtr<WebKitUserContentManager> manager_;
  std::string page_uri_;
  std::string host_object_;  // the page's host object (core/page_calls.h) on this bridge's transport
  // The relay and the shim as added to manager_, so that a new page address replaces exactly
  // these.
  std::vector<UserScriptPtr> scripts_;
  std::shared_ptr<Texts> texts_;
};

}  // namespace zephrel::gtk
