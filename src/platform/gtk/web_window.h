#pragma once

// The program's window: a GTK toplevel holding one WebKit web view that may show only the
// assembled page.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <functional>
#include <string>

#include "platform/gtk/gui_thread.h"
#include "platform/gtk/script_bridge.h"
#include "core/shell.h"

namespace zephrel::gtk {

class WebWindow : public Window {
 public:
  // GUI thread. Creates the toplevel (title, size, minimum size) without showing it.
  // `on_destroyed` runs on the GUI thread once the toplevel is gone.
  WebWindow(GuiThread& gui, ScriptBridge& bridge, const WindowOptions& options, std::function<void()> on_destroyed);
  ~WebWindow() override;
  WebWindow(const WebWindow&) = delete;
  WebWindow& operator=(const WebWindow&) = delete;

  // GUI thread. Puts a web view of `context` into the window, starts loading the page and shows
  // the window.
  void show(WebKitWebContext* context);

  // Whether the window still exists. Any thread.
  bool is_open() const { return open_.load(); }

  std::optional<std::filesystem::path> open_dialog(const std::filesystem::path& start_folder,
                                                   const FileFilter& filter) override;
  std::optional<std::filesystem::path> save_dialog(const std::filesystem::path& start_folder,
                                                   const std::string& proposed_name) override;
  std::string language() override;
  void load_uri(const std::string& uri) override;
  ScriptValue evaluate(const std::string& script) override;
  void close() override;
  bool closing() const override { return closing_.load(); }

 private:
  GtkWindow* require_window() const;
  // GUI thread. Lets the page leave, then closes the window (see CLOSE_LIMIT_SECONDS).
  void begin_close();
  bool is_page(const char* uri) const;
  // GUI thread. Loads page_uri_, the opening sign shown until the page has painted.
  void load_page();
  void hide_opening_sign();

  static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
  static GtkWidget* on_create(WebKitWebView* view, WebKitNavigationAction* action, gpointer self);
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  static void on_page_shown(WebKitUserContentManager* manager, WebKitJavascriptResult* result, gpointer self);
  static gboolean on_opening_pulse(gpointer self);
  static gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent event, const char* uri, GError* error,
                                 gpointer self);
  static gboolean on_context_menu(WebKitWebView* view, WebKitContextMenu* menu, GdkEvent* event,
                                  WebKitHitTestResult* hit, gpointer self);
  static gboolean on_delete_event(GtkWidget* widget, GdkEvent* event, gpointer self);
  static void on_view_close(WebKitWebView* view, gpointer self);
  static void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                        gpointer self);
  static gboolean on_close_limit(gpointer self);
  static void on_destroy(GtkWidget* widget, gpointer self);
  static void on_evaluated(GObject* view, GAsyncResult* result, gpointer completion);

  GuiThread& gui_;
  ScriptBridge& bridge_;
  std::function<void()> on_destroyed_;
  std::string page_uri_;  // the only document the window shows; GUI thread
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;  // owned by window_
  GtkWidget* opening_sign_ = nullptr;  // over the view while its page loads; owned by window_
  GtkWidget* opening_bar_ = nullptr;   // in the sign; owned by window_
  guint opening_pulse_ = 0;            // while the sign shows: the timer that moves its bar; GUI thread
  bool page_committed_ = false;        // the page being loaded has replaced the last one; GUI thread
  std::atomic<bool> open_{false};
  guint close_limit_ = 0;  // while the page is leaving: when it is cut off; GUI thread
  std::atomic<bool> closing_{false};
};

}  // namespace zephrel::gtk
