// The floor for the bridge benchmark: a bare WebKitGTK window whose page calls a script-message
// handler that replies at once on the GUI thread. No isolated world, no relay, no worker thread,
// no command object — only the message channel that the host's bridge is built on.
//
// Usage: bench_bare_host PAGE PROFILE_DIR
// The page measures and posts its figures to the "report" handler; they are printed on stdout as
// JSON text and the program ends.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <string>

namespace {

gboolean on_call(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer) {
  // The same kind of answer the host gives: the result's JSON text, as a string.
  JSCValue* value = jsc_value_new_string(jsc_value_get_context(message),
                                         "{\"path\": \"/home/user/Zephrel\", \"version\": \"0.3.0\"}");
  webkit_script_message_reply_return_value(reply, value);
  g_object_unref(value);
  return TRUE;
}

gboolean on_report(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply*, gpointer window) {
  char* text = jsc_value_to_string(message);
  std::printf("%s\n", text);
  std::fflush(stdout);
  g_free(text);
  gtk_widget_destroy(GTK_WIDGET(window));
  return FALSE;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s PAGE PROFILE_DIR\n", argv[0]);
    return 2;
  }
  gtk_init(&argc, &argv);
  const std::string profile = argv[2];
  const std::string cache = profile + "/cache";
  auto* data = WEBKIT_WEBSITE_DATA_MANAGER(g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory",
                                                        profile.c_str(), "base-cache-directory", cache.c_str(), nullptr));
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  WebKitUserContentManager* content = webkit_user_content_manager_new();

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1180, 860);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  webkit_user_content_manager_register_script_message_handler_with_reply(content, "bare", nullptr);
  g_signal_connect(content, "script-message-with-reply-received::bare", G_CALLBACK(on_call), nullptr);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "report", nullptr);
  g_signal_connect(content, "script-message-with-reply-received::report", G_CALLBACK(on_report), window);

  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                            content, "settings", settings, nullptr));
  gtk_container_add(GTK_CONTAINER(window), view);
  GFile* page = g_file_new_for_commandline_arg(argv[1]);
  char* uri = g_file_get_uri(page);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), uri);
  g_free(uri);
  g_object_unref(page);
  gtk_widget_show_all(window);
  gtk_main();

  g_object_unref(content);
  g_object_unref(settings);
  g_object_unref(context);
  g_object_unref(data);
  return 0;
}
