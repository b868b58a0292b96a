#pragma once

// What the bridge benchmarks share: the program's own call path (ScriptBridge, the dispatcher's
// worker, Api on a temporary data folder) under a plain window with one web view, and the page's
// report that ends the run.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "core/api.h"
#include "core/call_handler.h"
#include "core/dispatcher.h"
#include "core/locations.h"
#include "core/record_keeper.h"
#include "core/shell.h"
#include "platform/gtk/glib_ptr.h"
#include "platform/gtk/gui_thread.h"
#include "platform/gtk/script_bridge.h"

namespace zephrel::bench {

// A handler on the web view's message channel under `name`, with a reply.
inline void add_handler(WebKitUserContentManager* content, const char* name, GCallback callback, gpointer data) {
  webkit_user_content_manager_register_script_message_handler_with_reply(content, name, nullptr);
  g_signal_connect(content, (std::string("script-message-with-reply-received::") + name).c_str(), callback, data);
}

struct BenchHost {
  std::unique_ptr<Shell> shell = make_shell();
  std::filesystem::path folder = temporary_folder();
  Locations locations = make_locations(folder / "home", folder);
  RecordKeeper records{locations, *shell};
  Api api{locations, *shell, records};
  gtk::GuiThread gui;
  Dispatcher dispatcher{api, records};

  ~BenchHost() { std::filesystem::remove_all(folder); }

  // Shows `address` (under the bridge's page address `page`) through `calls` until the page sends
  // its figures to the "report" handler, which prints them. `add` registers the benchmark's own
  // handlers before the bridge's.
  void run(CallHandler& calls, const std::string& page, const std::string& address,
           const std::function<void(WebKitUserContentManager*)>& add) {
    gtk::ScriptBridge bridge(calls, gui);
    gtk::GObjectPtr<WebKitWebContext> context(webkit_web_context_new_ephemeral());
    gtk::GObjectPtr<WebKitSettings> settings(webkit_settings_new());
    webkit_settings_set_hardware_acceleration_policy(settings.get(), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    gtk::GObjectPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1180, 860);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

    add(content.get());
    bridge.install(context.get(), content.get(), page);
    add_handler(content.get(), "report", G_CALLBACK(on_report), window);

    GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context.get(), "user-content-manager",
                                              content.get(), "settings", settings.get(), nullptr));
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), &bridge);
    gtk_container_add(GTK_CONTAINER(window), view);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), address.c_str());
    gtk_widget_show_all(window);

    gtk_main();
    gui.stop();
    calls.finish();
    gui.drain();
  }

 private:
  static std::filesystem::path temporary_folder() {
    gtk::GCharPtr temp(g_dir_make_tmp("zephrel-bench-XXXXXX", nullptr));
    return temp.get();
  }

  static gboolean on_report(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply*, gpointer window) {
    gtk::GCharPtr text(jsc_value_to_string(message));
    std::printf("%s\n", text.get());
    std::fflush(stdout);
    gtk_widget_destroy(GTK_WIDGET(window));
    return FALSE;
  }

  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer bridge) {
    if (event == WEBKIT_LOAD_COMMITTED) static_cast<gtk::ScriptBridge*>(bridge)->page_committed();
  }
};

}  // namespace zephrel::bench
