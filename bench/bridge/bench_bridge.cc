// Bridge benchmark: the round trip of a small call (info) from the page through the script
// interface to the command object and back, against the floor of a bare round trip through the
// same WebKit message channel: a handler in the page's own world that replies at once on the GUI
// thread. Both run in one page, in alternating batches, so a busy machine slows both alike.
//
// The call path is the program's own (ScriptBridge: shim, relay in its own world, the dispatcher's worker,
// Api); only the window around the web view is a plain one.
//
// Usage (needs a display): xvfb-run -a bench_bridge
// Prints the median time per call of each and their ratio.

#include <string>

#include "bench_host.h"
#include "core/file_uri.h"

namespace {

using namespace zephrel;
using namespace zephrel::gtk;

std::string g_info_json;  // what info() gives, handed back by the bare handler too

gboolean on_bare(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer) {
  GObjectPtr<JSCValue> value(jsc_value_new_string(jsc_value_get_context(message), g_info_json.c_str()));
  webkit_script_message_reply_return_value(reply, value.get());
  return TRUE;
}

}  // namespace

int main() {
  bench::BenchHost host;
  g_info_json = run_operation(host.api, "info", {});
  const std::string page = file_uri(BENCH_PAGE);
  host.run(host.dispatcher, page, page, [](WebKitUserContentManager* content) {
    bench::add_handler(content, "bare", G_CALLBACK(on_bare), nullptr);
  });
  return 0;
}
