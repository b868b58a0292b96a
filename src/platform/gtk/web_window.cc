#include "platform/gtk/web_window.h"

#include <exception>
#include <memory>
#include <stdexcept>
#include <utility>

#include "core/desktop_link.h"
#include "platform/gtk/desktop.h"
#include "platform/gtk/glib_ptr.h"

namespace zephrel::gtk {
namespace {

constexpr const char* CLOSED = "the window is closed";
// How long a closing page may keep the window before it is cut off. Only a page that does not
// answer at all gets there: the leaving save of a 100,000-item (28 MB) ledger kept its page for
// 7 to 22 s on a 2-core machine at loads of 10 to 21 (the most with four busy loops beside it).
// Cutting off a page that is still working loses its last change; waiting on one that never
// answers costs only time, so the margin is wide.
constexpr guint CLOSE_LIMIT_SECONDS = 120;

// The file a file URI names, without its fragment; empty for anything else.
std::string file_of(const char* uri) {
  if (uri == nullptr) return {};
  std::string text(uri);
  text = text.substr(0, text.find('#'));
  // Compared as paths rather than as texts: the web view may spell a URI's escapes differently
  // from the one it was given.
  GCharPtr path(g_filename_from_uri(text.c_str(), nullptr, nullptr));
  return path ? std::string(path.get()) : std::string();
}

// Context-menu entries a browser needs and this window does not: they would navigate away from
// the page, open windows, download or inspect.
bool is_browser_entry(WebKitContextMenuAction action) {
  switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_GO_BACK:
    case WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD:
    case WEBKIT_CONTEXT_MENU_ACTION_STOP:
    case WEBKIT_CONTEXT_MENU_ACTION_RELOAD:
    case WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK:
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_AUDIO_TO_DISK:
      return true;
    default:
      return false;
  }
}

bool is_separator(WebKitContextMenuItem* item) { return webkit_context_menu_item_is_separator(item); }

// The page's first frame can come seconds after the window's (a large ledger's seed is parsed
// before anything of the body paints): until then the window shows its own sign of work. A
// script in a world of its own says when the loaded page has painted: after the load event (the
// page draws its first rows while it loads) and two animation frames, the second of which runs
// only once the first has been painted. It works for any page, also one that never says so.
constexpr const char* WINDOW_WORLD = "zephrel-window";
constexpr const char* SHOWN_HANDLER = "zephrelShown";
constexpr const char* SHOWN_WATCH = R"JS((() => {
  const handler = window.webkit.messageHandlers.zephrelShown;
  const painted = () => requestAnimationFrame(() => requestAnimationFrame(() => handler.postMessage('')));
  window.addEventListener('load', painted, {once: true});
})();
)JS";

// What the window shows while its page loads: a line of text, in the desktop's language (the
// page's is not known yet), and a bar that pulses five times a second (a spinner, redrawn at
// every frame, cost 0.4 to 0.6 s of processor time in an empty ledger's start of about 2 s).
GtkWidget* make_opening_sign(const std::string& language, GtkWidget** bar) {
  const bool japanese = language.rfind("ja", 0) == 0;
  GtkWidget* sign = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
  gtk_widget_set_name(sign, "zephrel-opening");
  GObjectPtr<GtkCssProvider> css(gtk_css_provider_new());
  gtk_css_provider_load_from_data(css.get(), "#zephrel-opening { background-color: @theme_base_color; }", -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(sign), GTK_STYLE_PROVIDER(css.get()),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  GtkWidget* label = gtk_label_new(japanese ? "台帳を開いています…" : "Opening the ledger…");
  *bar = gtk_progress_bar_new();
  gtk_progress_bar_set_pulse_step(GTK_PROGRESS_BAR(*bar), 0.1);
  gtk_widget_set_size_request(*bar, 240, -1);
  gtk_widget_set_halign(*bar, GTK_ALIGN_CENTER);
  gtk_widget_set_valign(label, GTK_ALIGN_END);
  gtk_widget_set_valign(*bar, GTK_ALIGN_START);
  gtk_box_pack_start(GTK_BOX(sign), label, TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(sign), *bar, TRUE, TRUE, 0);
  return sign;
}

// GTK wants an absolute folder; a relative data folder is resolved as every file operation
// resolves it, against the working directory.
void set_start_folder(GtkFileChooser* chooser, const std::filesystem::path& folder) {
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(folder, error);
  gtk_file_chooser_set_current_folder(chooser, (error ? folder : absolute).c_str());
}

// The file dialogs speak the page's language (the user chose it there), else the desktop's.
struct DialogLabels {
  const char* open_title;
  const char* open;
  const char* save_title;
  const char* save;
  const char* cancel;
};
constexpr DialogLabels ENGLISH{"Open", "_Open", "Save", "_Save", "_Cancel"};
constexpr DialogLabels JAPANESE{"開く", "開く(_O)", "保存", "保存(_S)", "キャンセル(_C)"};

const DialogLabels& labels_for(const std::string& language) {
  return language.rfind("ja", 0) == 0 ? JAPANESE : ENGLISH;
}

// The language the page sent with the call now running, else the desktop's.
std::string window_language(const std::string& page_language) {
  if (!page_language.empty()) return page_language;
  const char* const* names = g_get_language_names();
  return names[0] != nullptr ? std::string(names[0]) : std::string();
}

// What a link the page follows hands the desktop (the rule of open_url), or nothing.
std::optional<std::string> link_for_desktop(const char* target) {
  if (target == nullptr) return std::nullopt;
  return desktop_link(target);
}

std::optional<std::filesystem::path> run_file_chooser(GtkFileChooserNative* dialog) {
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog)) != GTK_RESPONSE_ACCEPT) return std::nullopt;
  GCharPtr chosen(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog)));
  if (!chosen) return std::nullopt;
  return std::filesystem::path(chosen.get());
}

}  // namespace

WebWindow::WebWindow(GuiThread& gui, ScriptBridge& bridge, const WindowOptions& options,
                     std::function<void()> on_destroyed)
    : gui_(gui),
      bridge_(bridge),
      on_destroyed_(std::move(on_destroyed)),
      page_uri_(options.url) {
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window_), options.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window_), options.width, options.height);
  GdkGeometry hints{};
  hints.min_width = options.min_width;
  hints.min_height = options.min_height;
  gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &hints, GDK_HINT_MIN_SIZE);
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete_event), this);
  open_ = true;
}

WebWindow::~WebWindow() {
  if (window_ != nullptr) gtk_widget_destroy(window_);
}

void WebWindow::show(WebKitWebContext* context) {
  GObjectPtr<WebKitSettings> settings(webkit_settings_new());
  // Software rendering draws this page just as well and keeps the web process much smaller.
  webkit_settings_set_hardware_acceleration_policy(settings.get(), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  webkit_settings_set_enable_developer_extras(settings.get(), FALSE);
  // A window a script opens never appears; letting the request through is what brings its web
  // or mail target to the desktop (on_create), as a link the user clicks would.
  webkit_settings_set_javascript_can_open_windows_automatically(settings.get(), TRUE);

  GObjectPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
  bridge_.install(context, content.get(), page_uri_);
  webkit_user_content_manager_register_script_message_handler_in_world(content.get(), SHOWN_HANDLER, WINDOW_WORLD);
  g_signal_connect(content.get(), (std::string("script-message-received::") + SHOWN_HANDLER).c_str(),
                   G_CALLBACK(on_page_shown), this);
  UserScriptPtr watch(webkit_user_script_new_for_world(SHOWN_WATCH, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, WINDOW_WORLD,
                                                       nullptr, nullptr));
  webkit_user_content_manager_add_script(content.get(), watch.get());

  auto* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                       content.get(), "settings", settings.get(), nullptr));
  view_ = WEBKIT_WEB_VIEW(view);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), this);
  g_signal_connect(view, "create", G_CALLBACK(on_create), this);
  g_signal_connect(view, "close", G_CALLBACK(on_view_close), this);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
  g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), this);
  // The sign lies over the web view rather than in its place: a web view that is not shown gets
  // no animation frames, and its page would never say that it has painted.
  GtkWidget* overlay = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(overlay), view);
  opening_sign_ = make_opening_sign(window_language(""), &opening_bar_);
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay), opening_sign_);
  gtk_container_add(GTK_CONTAINER(window_), overlay);

  load_page();
  gtk_widget_show_all(window_);
}

GtkWindow* WebWindow::require_window() const {
  if (window_ == nullptr) throw std::runtime_error(CLOSED);
  return GTK_WINDOW(window_);
}

bool WebWindow::is_page(const char* uri) const {
  const std::string file = file_of(uri);
  return !file.empty() && file == file_of(page_uri_.c_str());
}

std::optional<std::filesystem::path> WebWindow::open_dialog(const std::filesystem::path& start_folder,
                                                            const FileFilter& filter) {
  return gui_.call([&]() -> std::optional<std::filesystem::path> {
    const DialogLabels& labels = labels_for(window_language(bridge_.running_call_language()));
    GtkWindow* parent = require_window();
    GObjectPtr<GtkFileChooserNative> dialog(gtk_file_chooser_native_new(
        labels.open_title, parent, GTK_FILE_CHOOSER_ACTION_OPEN, labels.open, labels.cancel));
    GtkFileFilter* file_filter = gtk_file_filter_new();  // owned by the dialog once added
    gtk_file_filter_set_name(file_filter, (filter.description + " (" + filter.pattern + ")").c_str());
    gtk_file_filter_add_pattern(file_filter, filter.pattern.c_str());
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog.get()), file_filter);
    gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(dialog.get()), FALSE);
    set_start_folder(GTK_FILE_CHOOSER(dialog.get()), start_folder);
    return run_file_chooser(dialog.get());
  });
}

std::optional<std::filesystem::path> WebWindow::save_dialog(const std::filesystem::path& start_folder,
                                                            const std::string& proposed_name) {
  return gui_.call([&]() -> std::optional<std::filesystem::path> {
    const DialogLabels& labels = labels_for(window_language(bridge_.running_call_language()));
    GtkWindow* parent = require_window();
    GObjectPtr<GtkFileChooserNative> dialog(gtk_file_chooser_native_new(
        labels.save_title, parent, GTK_FILE_CHOOSER_ACTION_SAVE, labels.save, labels.cancel));
    gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(dialog.get()), TRUE);
    set_start_folder(GTK_FILE_CHOOSER(dialog.get()), start_folder);
    gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dialog.get()), proposed_name.c_str());
    return run_file_chooser(dialog.get());
  });
}

std::string WebWindow::language() { return window_language(bridge_.running_call_language()); }

void WebWindow::load_page() {
  // Until the new page has painted; a message from the page being left is not taken for it.
  if (opening_sign_ != nullptr) {
    gtk_widget_show(opening_sign_);
    if (opening_pulse_ == 0) opening_pulse_ = g_timeout_add(200, on_opening_pulse, this);
  }
  page_committed_ = false;
  // The file's bytes go to the web view in one piece, under the page's own address (so its
  // origin and storage are those of the file). Fed from the file loader in pieces, WebKit's HTML
  // parser slows down far more than the text grows over a start-up script of many megabytes (a
  // minute and more at 100,000 items); in one piece it reads it in a few seconds. The mapping
  // stays valid while WebKit reads it: the page file is only ever replaced by a rename.
  GCharPtr file(g_filename_from_uri(page_uri_.c_str(), nullptr, nullptr));
  GMappedFile* mapped = file ? g_mapped_file_new(file.get(), FALSE, nullptr) : nullptr;
  if (mapped == nullptr) {
    // Unreadable now: the file loader says so in the window as well as it can.
    webkit_web_view_load_uri(view_, page_uri_.c_str());
    return;
  }
  GBytes* bytes = g_mapped_file_get_bytes(mapped);
  g_mapped_file_unref(mapped);
  webkit_web_view_load_bytes(view_, bytes, "text/html", "UTF-8", page_uri_.c_str());
  g_bytes_unref(bytes);
}

void WebWindow::load_uri(const std::string& uri) {
  gui_.call([&] {
    if (view_ == nullptr) throw std::runtime_error(CLOSED);
    page_uri_ = uri;
    bridge_.retire_page(uri);
    load_page();
  });
}

ScriptValue WebWindow::evaluate(const std::string& script) {
  return gui_.await<ScriptValue>([this, &script](std::shared_ptr<Completion<ScriptValue>> completion) {
    if (view_ == nullptr) {
      completion->set_error(std::make_exception_ptr(std::runtime_error(CLOSED)));
      return;
    }
    // The script runs in the page's own world, where the page's globals live.
    webkit_web_view_evaluate_javascript(view_, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, on_evaluated, new std::shared_ptr<Completion<ScriptValue>>(completion));
  });
}

void WebWindow::on_evaluated(GObject* view, GAsyncResult* result, gpointer data) {
  std::unique_ptr<std::shared_ptr<Completion<ScriptValue>>> completion(
      static_cast<std::shared_ptr<Completion<ScriptValue>>*>(data));
  GError* raw_error = nullptr;
  GObjectPtr<JSCValue> value(webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &raw_error));
  GErrorPtr error(raw_error);
  ScriptValue script_value;
  if (!value) {
    // A value that cannot travel back (a promise, a function, a DOM node) is an object, and so
    // truthy; only a script that threw is a failure.
    if (!g_error_matches(error.get(), WEBKIT_JAVASCRIPT_ERROR, WEBKIT_JAVASCRIPT_ERROR_INVALID_RESULT)) {
      const std::string message = error ? error->message : "the script failed";
      (*completion)->set_error(std::make_exception_ptr(std::runtime_error(message)));
      return;
    }
    script_value.truthy = true;
  } else if (jsc_value_is_string(value.get())) {
    GCharPtr text(jsc_value_to_string(value.get()));
    script_value.text = text ? std::string(text.get()) : std::string();
    script_value.truthy = !script_value.text->empty();
  } else {
    script_value.truthy = jsc_value_to_boolean(value.get());
  }
  (*completion)->set_value(std::move(script_value));
}

void WebWindow::close() {
  gui_.call([this] { begin_close(); });
}

void WebWindow::begin_close() {
  if (window_ == nullptr || close_limit_ != 0) return;
  closing_ = true;
  if (view_ == nullptr) {
    gtk_widget_destroy(window_);
    return;
  }
  // Every close goes through the page: its unload handlers send the change that is not saved yet,
  // and the window goes only once the page has let go of it (on_view_close), so that call has
  // arrived and is queued; the calls taken run to their end before the program does (Shell::run).
  // Building that last save takes seconds at 100,000 items on a busy machine: no fixed grace
  // would fit every ledger, so only a page that never lets go is cut off, at the limit.
  close_limit_ = g_timeout_add_seconds(CLOSE_LIMIT_SECONDS, on_close_limit, this);
  webkit_web_view_try_close(view_);
}

gboolean WebWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer data) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* self = static_cast<WebWindow*>(data);
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));

  // The window shows the assembled page and nothing else (loads and reloads of it pass). The
  // decision does not say which frame navigates, so a frame that asks for the page itself gets it
  // too — without the bridge, which goes to the top frame only.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && self->is_page(uri)) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  webkit_policy_decision_ignore(decision);
  // Web and mail links go where open_url would send them; whether a handler took them does not
  // matter, as with open_url.
  if (const auto link = link_for_desktop(uri)) launch_default_handler(*link, nullptr);
  return TRUE;
}

GtkWidget* WebWindow::on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer) {
  // window.open() asks here rather than in decide-policy. No window is ever made; a web or mail
  // target goes to the desktop as a link would.
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const auto link = link_for_desktop(uri);
  if (link) launch_default_handler(*link, nullptr);
  return nullptr;
}

void WebWindow::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* self = static_cast<WebWindow*>(data);
  if (event != WEBKIT_LOAD_COMMITTED) return;
  self->page_committed_ = true;
  self->bridge_.page_committed();
}

void WebWindow::on_page_shown(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer data) {
  auto* self = static_cast<WebWindow*>(data);
  if (self->page_committed_) self->hide_opening_sign();
}

gboolean WebWindow::on_load_failed(WebKitWebView*, WebKitLoadEvent, const char*, GError*, gpointer data) {
  // WebKit's own error page says what went wrong; the sign would only hide it.
  static_cast<WebWindow*>(data)->hide_opening_sign();
  return FALSE;
}

void WebWindow::hide_opening_sign() {
  if (opening_sign_ != nullptr) gtk_widget_hide(opening_sign_);
  // A pulsing bar animates on the window's frame clock, hidden or not: out of pulse mode, the
  // window stops waking sixty times a second while it sits idle.
  if (opening_bar_ != nullptr) gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(opening_bar_), 0.0);
  if (opening_pulse_ != 0) g_source_remove(opening_pulse_);
  opening_pulse_ = 0;
}

gboolean WebWindow::on_opening_pulse(gpointer data) {
  gtk_progress_bar_pulse(GTK_PROGRESS_BAR(static_cast<WebWindow*>(data)->opening_bar_));
  return G_SOURCE_CONTINUE;
}

gboolean WebWindow::on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                                    gpointer) {
  for (int i = static_cast<int>(webkit_context_menu_get_n_items(menu)) - 1; i >= 0; --i) {
    WebKitContextMenuItem* item = webkit_context_menu_get_item_at_position(menu, i);
    if (is_browser_entry(webkit_context_menu_item_get_stock_action(item))) webkit_context_menu_remove(menu, item);
  }
  // Separators left at the ends or side by side.
  for (int i = static_cast<int>(webkit_context_menu_get_n_items(menu)) - 1; i >= 0; --i) {
    WebKitContextMenuItem* item = webkit_context_menu_get_item_at_position(menu, i);
    const int count = static_cast<int>(webkit_context_menu_get_n_items(menu));
    const bool at_end = i == 0 || i == count - 1;
    if (is_separator(item) &&
        (at_end || is_separator(webkit_context_menu_get_item_at_position(menu, i + 1)))) {
      webkit_context_menu_remove(menu, item);
    }
  }
  return webkit_context_menu_get_n_items(menu) == 0;  // nothing left: show no menu
}

gboolean WebWindow::on_delete_event(GtkWidget*, GdkEvent*, gpointer data) {
  // The user's close, a signal's and logout's alike. A second request while the page is leaving
  // changes nothing: cutting the page off then would lose the very change it is sending (a
  // session's end brings SIGTERM and SIGHUP together; an impatient user clicks twice).
  static_cast<WebWindow*>(data)->begin_close();
  return TRUE;
}

void WebWindow::on_view_close(WebKitWebView* view, gpointer data) {
  auto* self = static_cast<WebWindow*>(data);
  if (self->window_ == nullptr) return;
  // WebKit says "close" without waiting for the page's unload handlers to end: with a handler
  // that ran for 5 s, it came 0.4 s after the request, and destroying the view then would lose
  // the handler's call (at 100,000 items the leaving save is seconds of work). The bridge's
  // script runs on the page's thread only after the handlers, and answers once their calls have
  // gone out, behind them. So the window goes once the page's last call has arrived, however
  // long the page takes; the close's limit still ends a page that never answers.
  ScriptBridge::when_calls_sent(
      view,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        if (JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result,
                                                                                   nullptr)) {
          g_object_unref(value);
        }
        auto* self = static_cast<WebWindow*>(data);
        if (self->window_ != nullptr) gtk_widget_destroy(self->window_);
      },
      self);
}

void WebWindow::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto* self = static_cast<WebWindow*>(data);
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API || self->window_ == nullptr) return;
  if (self->close_limit_ != 0) {
    // Gone while the window closed: nothing more will come from it.
    gtk_widget_destroy(self->window_);
    return;
  }
  // A crash or a kill would leave a blank window. The page is loaded anew from the record file,
  // after the calls the dead page sent (which the call handler still runs).
  self->bridge_.page_lost();
}

gboolean WebWindow::on_close_limit(gpointer data) {
  auto* self = static_cast<WebWindow*>(data);
  self->close_limit_ = 0;
  if (self->window_ != nullptr) gtk_widget_destroy(self->window_);
  return G_SOURCE_REMOVE;
}

void WebWindow::on_destroy(GtkWidget*, gpointer data) {
  auto* self = static_cast<WebWindow*>(data);
  if (self->close_limit_ != 0) {
    g_source_remove(self->close_limit_);
    self->close_limit_ = 0;
  }
  if (self->opening_pulse_ != 0) g_source_remove(self->opening_pulse_);
  self->opening_pulse_ = 0;
  self->window_ = nullptr;
  self->view_ = nullptr;
  self->opening_sign_ = nullptr;
  self->opening_bar_ = nullptr;
  self->open_ = false;
  if (self->on_destroyed_) self->on_destroyed_();
}

}  // namespace zephrel::gtk
