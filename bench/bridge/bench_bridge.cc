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

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "core/api.h"
#include "core/dispatcher.h"
#include "core/file_uri.h"
#include "core/locations.h"
#include "core/record_keeper.h"
#include "platform/gtk/glib_ptr.h"
#include "platform/gtk/gui_thread.h"
#include "platform/gtk/script_bridge.h"
#include "core/shell.h"

namespace {

using namespace zephrel;
using namespace zephrel::gtk;

std::string g_info_json;  // what info() gives, handed back by the bare handler too

gboolean on_bare(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer) {
  GObjectPtr<JSCValue> value(jsc_value_new_string(jsc_value_get_context(message), g_info_json.c_str()));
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

}  // namespace

int main() {
  std::unique_ptr<Shell> shell = make_shell();
  GCharPtr temp(g_dir_make_tmp("zephrel-bench-XXXXXX", nullptr));
  const std::filesystem::path folder = temp.get();
  const Locations locations = make_locations(folder / "home", folder);
  RecordKeeper records(locations, *shell);
  Api api(locations, *shell, records);
  g_info_json = zephrel::run_operation(api, "info", {});

  GuiThread gui;
  Dispatcher calls(api, records);
  ScriptBridge bridge(calls, gui);
  GObjectPtr<WebKitWebContext> context(webkit_web_context_new_ephemeral());
  GObjectPtr<WebKitSettings> settings(webkit_settings_new());
  webkit_settings_set_hardware_acceleration_policy(settings.get(), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  GObjectPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1180, 860);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  const std::string page = file_uri(BENCH_PAGE);
  bridge.install(content.get(), page);
  webkit_user_content_manager_register_script_message_handler_with_reply(content.get(), "bare", nullptr);
  g_signal_connect(content.get(), "script-message-with-reply-received::bare", G_CALLBACK(on_bare), nullptr);
  webkit_user_content_manager_register_script_message_handler_with_reply(content.get(), "report", nullptr);
  g_signal_connect(content.get(), "script-message-with-reply-received::report", G_CALLBACK(on_report), window);

  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context.get(),
                                            "user-content-manager", content.get(), "settings", settings.get(), nullptr));
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), &bridge);
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), page.c_str());
  gtk_widget_show_all(window);

  gtk_main();
  gui.stop();
  calls.finish();
  gui.drain();
  std::filesystem::remove_all(folder);
  return 0;
}
