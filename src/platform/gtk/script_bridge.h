#pragma once

// The page's script interface: window.zephrelHost with the command object's six operations.
//
// How a call travels:
//   page (main world)  zephrelHost.op(...) -> DOM event with the call as JSON text
//   relay (own world)  -> script message "zephrel" with reply -> GUI thread (on_message)
//   call worker        -> Api::call, one call at a time in arrival order
//   GUI thread         -> the reply: the result's JSON text, or an error message
//   relay -> DOM event -> the page's promise resolves with the value or rejects with an Error.
//
// Only our own page reaches the host: the message handler lives in an isolated script world, so
// neither the page nor any frame inside it sees window.webkit; the relay and the page's shim are
// injected into the top frame only, and only into the assembled page's URI.

#include <webkit2/webkit2.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/api.h"
#include "platform/gtk/glib_ptr.h"
#include "platform/gtk/gui_thread.h"

namespace zephrel::gtk {

class ScriptBridge {
 public:
  ScriptBridge(Api& api, GuiThread& gui);
  ~ScriptBridge();
  ScriptBridge(const ScriptBridge&) = delete;
  ScriptBridge& operator=(const ScriptBridge&) = delete;

  // GUI thread. Gives the page at `page_uri`, when shown through `manager`, its script interface.
  void install(WebKitUserContentManager* manager, const std::string& page_uri);

  // GUI thread. The window is about to load `page_uri` in place of the current page: calls that
  // the current page sent and that have not run yet, and calls that arrive before the new page
  // commits, are refused.
  void retire_page(const std::string& page_uri);

  // GUI thread. The main frame committed a new document; its calls are taken from now on.
  void page_committed();

  // Starts the call worker.
  void start();

  // Takes no more calls, runs the queued ones to their end and stops the worker. Their replies
  // are posted to the GUI thread as usual.
  void finish();

 private:
  struct PendingReply;
  struct Call {
    std::string op;
    std::vector<TextArg> args;
    std::uint64_t generation = 0;
    std::shared_ptr<PendingReply> reply;
  };
  struct Outcome {
    bool ok = false;
    std::string text;  // the result's JSON text, or the failure message
  };

  static gboolean on_message(WebKitUserContentManager* manager, JSCValue* message,
                             WebKitScriptMessageReply* reply, gpointer self);
  void add_scripts(const std::string& page_uri);
  void work();
  Outcome execute(const Call& call);
  static void answer(PendingReply& reply, const Outcome& outcome);

  Api& api_;
  GuiThread& gui_;
  GObjectPtr<WebKitUserContentManager> manager_;
  std::string page_uri_;

  // Bumped on the GUI thread when a page is retired; read by the worker before each call.
  std::atomic<std::uint64_t> generation_{0};
  bool accepting_ = false;  // GUI thread only

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Call> queue_;
  bool finishing_ = false;
  std::thread worker_;
};

}  // namespace zephrel::gtk
