// Save benchmark: what one large write_data costs the page's main thread and the host's GUI
// thread, through the program's own call path (ScriptBridge, the dispatcher's worker, Api on a
// temporary data folder), against the bare WebKit channel carrying the same text to a handler
// that only takes its bytes out and answers true. Rounds alternate between the two.
//
// Usage (needs a display): xvfb-run -a bench_save RECORD_FILE [ROUNDS]
// RECORD_FILE is the text saved, e.g. a ledger from bench/ledgers.py:
//   python3 -c 'import sys; sys.path.insert(0, "bench"); import ledgers;
//               open("/tmp/l100k.json", "wb").write(ledgers.ledger("string", items=100000))'
// Prints one JSON line: per kind the medians and every round's figures.
//   page_ms        the call's synchronous part on the page's main thread
//   round_trip_ms  from the call to its answer, on the page
//   gui_block_ms   the longest stretch the host's GUI loop did not turn (a 1 ms ticker)
//   on_message_ms  from the message's arrival at the host to the call handed to the handler
//   worker_ms      from the hand-over to the reply (the worker: queue, reading, the operation)

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/api.h"
#include "core/dispatcher.h"
#include "core/file_uri.h"
#include "core/locations.h"
#include "core/record_keeper.h"
#include "core/shell.h"
#include "platform/gtk/glib_ptr.h"
#include "platform/gtk/gui_thread.h"
#include "platform/gtk/script_bridge.h"

namespace {

using namespace zephrel;
using namespace zephrel::gtk;

std::string g_record;
std::atomic<gint64> g_enter{0}, g_handed{0}, g_replied{0};
gint64 g_last_tick = 0, g_max_gap = 0;

double ms(gint64 from, gint64 to) { return from == 0 || to == 0 ? -1 : (to - from) / 1000.0; }

// The dispatcher, with the moments a call is handed over and answered noted.
class TimedCalls : public CallHandler {
 public:
  explicit TimedCalls(CallHandler& calls) : calls_(calls) {}
  void submit(std::optional<PageCall> call, Reply reply) override {
    g_handed = g_get_monotonic_time();
    calls_.submit(std::move(call), [reply = std::move(reply)](CallOutcome outcome) {
      g_replied = g_get_monotonic_time();
      reply(std::move(outcome));
    });
  }
  void submit_message(std::string message, MessageReply reply) override {
    g_handed = g_get_monotonic_time();
    calls_.submit_message(std::move(message),
                          [reply = std::move(reply)](std::optional<std::uint64_t> id, CallOutcome outcome) {
                            g_replied = g_get_monotonic_time();
                            reply(id, std::move(outcome));
                          });
  }
  void page_leaving() override { calls_.page_leaving(); }
  void page_committed() override { calls_.page_committed(); }
  void page_lost() override { calls_.page_lost(); }
  void finish() override { calls_.finish(); }
  std::string running_call_language() const override { return calls_.running_call_language(); }

 private:
  CallHandler& calls_;
};

gboolean on_tick(gpointer) {
  const gint64 now = g_get_monotonic_time();
  if (g_last_tick != 0) g_max_gap = std::max(g_max_gap, now - g_last_tick);
  g_last_tick = now;
  return G_SOURCE_CONTINUE;
}

// Runs first among the handlers of the program's channel and lets the bridge's run after it.
gboolean on_arrival(WebKitUserContentManager*, JSCValue*, WebKitScriptMessageReply*, gpointer) {
  g_enter = g_get_monotonic_time();
  return FALSE;
}

gboolean on_bare(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer) {
  g_enter = g_get_monotonic_time();
  GBytes* bytes = jsc_value_to_string_as_bytes(message);
  gsize size = 0;
  g_bytes_get_data(bytes, &size);
  g_bytes_unref(bytes);
  g_handed = g_replied = g_get_monotonic_time();
  GObjectPtr<JSCValue> value(jsc_value_new_boolean(jsc_value_get_context(message), size > 0));
  webkit_script_message_reply_return_value(reply, value.get());
  return TRUE;
}

gboolean on_record(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer) {
  GObjectPtr<JSCValue> value(
      jsc_value_new_string_from_bytes(jsc_value_get_context(message), g_bytes_new_static(g_record.data(), g_record.size())));
  webkit_script_message_reply_return_value(reply, value.get());
  return TRUE;
}

// The figures since the last mark, then a fresh start.
gboolean on_mark(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer) {
  std::ostringstream out;
  out << "{\"gui_block_ms\":" << g_max_gap / 1000.0 << ",\"on_message_ms\":" << ms(g_enter, g_handed)
      << ",\"worker_ms\":" << ms(g_handed, g_replied) << "}";
  g_enter = g_handed = g_replied = 0;
  g_max_gap = 0;
  g_last_tick = g_get_monotonic_time();
  GObjectPtr<JSCValue> value(jsc_value_new_string(jsc_value_get_context(message), out.str().c_str()));
  webkit_script_message_reply_return_value(reply, value.get());
  return TRUE;
}

gboolean on_report(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply*, gpointer window) {
  GCharPtr text(jsc_value_to_string(message));
  std::printf("%s\n", text.get());
  std::fflush(stdout);
  gtk_widget_destroy(GTK_WIDGET(window));
  return FALSE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer bridge) {
  if (event == WEBKIT_LOAD_COMMITTED) static_cast<ScriptBridge*>(bridge)->page_committed();
}

void add_handler(WebKitUserContentManager* content, const char* name, GCallback callback, gpointer data) {
  webkit_user_content_manager_register_script_message_handler_with_reply(content, name, nullptr);
  g_signal_connect(content, (std::string("script-message-with-reply-received::") + name).c_str(), callback, data);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_save RECORD_FILE [ROUNDS]\n");
    return 2;
  }
  {
    std::ifstream in(argv[1], std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    g_record = text.str();
  }
  std::unique_ptr<Shell> shell = make_shell();
  GCharPtr temp(g_dir_make_tmp("zephrel-bench-XXXXXX", nullptr));
  const std::filesystem::path folder = temp.get();
  const Locations locations = make_locations(folder / "home", folder);
  RecordKeeper records(locations, *shell);
  Api api(locations, *shell, records);

  GuiThread gui;
  Dispatcher dispatcher(api, records);
  TimedCalls calls(dispatcher);
  ScriptBridge bridge(calls, gui);
  GObjectPtr<WebKitWebContext> context(webkit_web_context_new_ephemeral());
  GObjectPtr<WebKitSettings> settings(webkit_settings_new());
  webkit_settings_set_hardware_acceleration_policy(settings.get(), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  GObjectPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  std::string page = file_uri(BENCH_SAVE_PAGE);
  g_signal_connect(content.get(), "script-message-with-reply-received::zephrel", G_CALLBACK(on_arrival), nullptr);
  bridge.install(content.get(), page);
  add_handler(content.get(), "bare", G_CALLBACK(on_bare), nullptr);
  add_handler(content.get(), "record", G_CALLBACK(on_record), nullptr);
  add_handler(content.get(), "mark", G_CALLBACK(on_mark), nullptr);
  add_handler(content.get(), "report", G_CALLBACK(on_report), window);
  g_timeout_add(1, on_tick, nullptr);

  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context.get(),
                                            "user-content-manager", content.get(), "settings", settings.get(), nullptr));
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), &bridge);
  gtk_container_add(GTK_CONTAINER(window), view);
  const std::string address = page + "?rounds=" + (argc > 2 ? argv[2] : "7");
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), address.c_str());
  gtk_widget_show_all(window);

  gtk_main();
  gui.stop();
  calls.finish();
  gui.drain();
  std::filesystem::remove_all(folder);
  return 0;
}
