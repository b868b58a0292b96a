// The window shell on GTK 3 with WebKitGTK: the GUI loop, the desktop's default handlers and the
// message boxes. The window lives in web_window.cc, the page's script interface in
// script_bridge.cc.

#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <malloc.h>
#include <pthread.h>
#include <signal.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <exception>
#include <memory>
#include <stdexcept>
#include <atomic>
#include <thread>

#include "core/shell.h"
#include "platform/gtk/desktop.h"
#include "platform/gtk/display_lost.h"
#include "platform/gtk/glib_ptr.h"
#include "platform/gtk/gui_thread.h"
#include "platform/gtk/script_bridge.h"
#include "platform/gtk/web_window.h"
#include "platform/window_icons.h"

namespace zephrel {
namespace gtk {
namespace {

// The program name and icon name the desktop entry (data/zephrel.desktop, installed under the
// application's id) refers to.
constexpr const char* PROGRAM_NAME = "zephrel";
constexpr const char* ICON_NAME = "zephrel";

void message_box(GtkMessageType type, const char* icon, const std::string& caption, const std::string& text) {
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, type, GTK_BUTTONS_OK, "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), caption.c_str());
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
  // GTK 3.24 draws message dialogs without their icon unless it is set by hand.
  GtkWidget* image = gtk_image_new_from_icon_name(icon, GTK_ICON_SIZE_DIALOG);
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gtk_message_dialog_set_image(GTK_MESSAGE_DIALOG(dialog), image);
  G_GNUC_END_IGNORE_DEPRECATIONS
  gtk_widget_show(image);
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
}

class GtkShell : public Shell {
 public:
  GtkShell() = default;
  ~GtkShell() override {
    // The window goes before the bridge that its page talks to.
    window_.reset();
    bridge_.reset();
  }

  Window* first_window() override { return window_ && window_->is_open() ? window_.get() : nullptr; }

  Window& create_window(const WindowOptions& options, CallHandler& calls) override {
    if (window_) throw std::logic_error("the shell has one window only");
    calls_ = &calls;
    bridge_ = std::make_unique<ScriptBridge>(calls, gui_);
    window_ = std::make_unique<WebWindow>(gui_, *bridge_, options, [this] {
      if (loop_) g_main_loop_quit(loop_.get());
    });
    return *window_;
  }

  void run(const std::filesystem::path& profile_dir, std::function<void()> worker) override {
    if (!window_) throw std::logic_error("run() needs a window");
    // Logout, shutdown and Ctrl+C close the window as the user's close does, so the page's
    // unload handlers still send their last change before the program ends. Until run() returns:
    // a signal during the last calls below does not cut them short.
    CloseOnSignals close_on_signals;
    // Logout may take the display away first; the page cannot be reached then, but the calls
    // already taken (a save being written) still run to their end before the program ends.
    DisplayLossHandler display_loss([this] {
      gui_.stop();
      calls_->finish();
    });
    // WebKit's own processes resolve the folder, so it goes to them absolute.
    const std::filesystem::path profile = std::filesystem::absolute(profile_dir);
    const std::filesystem::path cache = profile / "cache";
    GObjectPtr<WebKitWebsiteDataManager> data(WEBKIT_WEBSITE_DATA_MANAGER(
        g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", profile.c_str(),
                     "base-cache-directory", cache.c_str(), nullptr)));
    GObjectPtr<WebKitWebContext> context(webkit_web_context_new_with_website_data_manager(data.get()));

    loop_.reset(g_main_loop_new(nullptr, FALSE));
    window_->show(context.get());
    // The self-test's thread, started once the loop turns so that its first request to the
    // window finds a running loop. (The page's calls run on the dispatcher's worker, which the
    // call handler owns.)
    std::thread side;
    if (worker) gui_.post([&] { side = std::thread(run_worker, std::move(worker)); });

    if (window_->is_open()) g_main_loop_run(loop_.get());

    // The window is gone; the steps below end the other threads without losing a save.
    // 1. Work that needs the window (a dialog, a load, an evaluation) now fails at once with "the
    //    window is closed" instead of waiting for a loop that no longer turns. Without this, step
    //    2 could wait forever on a queued restore or export.
    gui_.stop();
    // 2. The calls already taken run to their end: the page's unload handlers send the last
    //    change as the window closes, and it must reach the disk. Their replies are posted to
    //    this thread.
    calls_->finish();
    // The handler may go once run() returns; nothing reaches it from here on.
    bridge_->disconnect();
    // 3. First drain: the replies of step 2 are delivered, and their WebKit objects released, on
    //    the thread they belong to, before we wait for the self-test.
    gui_.drain();
    // 4. The self-test sees the window closed (step 1) and ends.
    if (side.joinable()) side.join();
    // 5. Second drain: what the self-test scheduled between step 3 and its end (work it gave up
    //    waiting for) is released here. Only then may the shell, and the view, go.
    gui_.drain();
    loop_.reset();
  }

  void open_folder(const std::filesystem::path& folder) override {
    // GIO resolves a relative path against the working folder, as every file operation does.
    GObjectPtr<GFile> file(g_file_new_for_path(folder.c_str()));
    GCharPtr uri_text(g_file_get_uri(file.get()));
    const std::string uri = uri_text.get();
    gui_.call([&] {
      std::string reason;
      if (!launch_default_handler(uri, &reason)) throw std::runtime_error(reason);
    });
  }

  void open_url(const std::string& url) override {
    try {
      gui_.call([&] { launch_default_handler(url, nullptr); });
    } catch (const std::exception&) {
      // The window is closed; nobody waits for this link any more.
    }
  }

  std::filesystem::path user_home() override {
    const char* home = g_get_home_dir();
    if (home == nullptr || *home == '\0') throw std::runtime_error("the home folder is unknown");
    return home;
  }

  void show_info(const std::string& caption, const std::string& text) override {
    gui_.call([&] { message_box(GTK_MESSAGE_INFO, "dialog-information", caption, text); });
  }

  void show_error(const std::string& caption, const std::string& text) override {
    gui_.call([&] { message_box(GTK_MESSAGE_ERROR, "dialog-error", caption, text); });
  }

 private:
  struct LoopUnref {
    void operator()(GMainLoop* loop) const { g_main_loop_unref(loop); }
  };

  // SIGTERM, SIGINT and SIGHUP close the windows (close_all) for as long as it lives; made and
  // stopped on the GUI thread before the web view starts its helper processes. At logout the
  // session's end stops every process of the session with SIGTERM followed at once by SIGHUP
  // (systemd's session scopes), and a terminal that goes away sends SIGHUP: left at its default,
  // SIGHUP would end the program before the page has sent its last change.
  //
  // The helpers are started from the GUI thread and inherit its signal mask, so the signals are
  // blocked there: one sent to the whole process group (Ctrl+C in a terminal) or to every process
  // of the session then does not end the page before it has sent its last change; the helpers
  // end with the program. A thread of its own waits for them instead, and GLib's handler takes
  // any that reaches a thread where they are not blocked (desktop.cc unblocks them briefly).
  class CloseOnSignals {
   public:
    CloseOnSignals() {
      on_term_ = g_unix_signal_add(SIGTERM, close_all, nullptr);
      on_int_ = g_unix_signal_add(SIGINT, close_all, nullptr);
      on_hup_ = g_unix_signal_add(SIGHUP, close_all, nullptr);
      sigemptyset(&signals_);
      sigaddset(&signals_, SIGTERM);
      sigaddset(&signals_, SIGINT);
      sigaddset(&signals_, SIGHUP);
      pthread_sigmask(SIG_BLOCK, &signals_, &previous_);
      // Started after the block, so it has them blocked too, as sigwait wants.
      waiter_ = std::thread([this] {
        for (;;) {
          int signal = 0;
          if (sigwait(&signals_, &signal) != 0) continue;
          if (stopping_) return;
          g_idle_add(close_all_once, nullptr);
        }
      });
    }
    ~CloseOnSignals() { stop(); }
    CloseOnSignals(const CloseOnSignals&) = delete;
    CloseOnSignals& operator=(const CloseOnSignals&) = delete;

    void stop() {
      if (!waiter_.joinable()) return;
      stopping_ = true;
      pthread_kill(waiter_.native_handle(), SIGTERM);
      waiter_.join();
      g_source_remove(on_term_);
      g_source_remove(on_int_);
      g_source_remove(on_hup_);
      pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }

   private:
    static gboolean close_all_once(gpointer) {
      close_all(nullptr);
      return G_SOURCE_REMOVE;
    }

    guint on_term_ = 0;
    guint on_int_ = 0;
    guint on_hup_ = 0;
    sigset_t signals_;
    sigset_t previous_;
    std::atomic<bool> stopping_{false};
    std::thread waiter_;
  };

  // GUI thread. Every toplevel gets the close request a window manager sends: an open dialog is
  // cancelled, and the program's window lets its page go first. Further signals change nothing
  // while the page is leaving (web_window.cc says why).
  static gboolean close_all(gpointer) {
    GList* toplevels = gtk_window_list_toplevels();
    // Held while closing: one window's close may destroy another in the list.
    for (GList* item = toplevels; item != nullptr; item = item->next) g_object_ref(item->data);
    for (GList* item = toplevels; item != nullptr; item = item->next) {
      GtkWindow* window = GTK_WINDOW(item->data);
      if (gtk_window_get_window_type(window) == GTK_WINDOW_TOPLEVEL && gtk_widget_get_visible(GTK_WIDGET(window))) {
        gtk_window_close(window);
      }
    }
    g_list_free_full(toplevels, g_object_unref);
    return G_SOURCE_CONTINUE;
  }

  static void run_worker(std::function<void()> worker) {
    try {
      worker();
    } catch (const std::exception& error) {
      // The worker stops where it failed; the window stays until the user closes it.
      std::fprintf(stderr, "Zephrel: %s\n", error.what());
    } catch (...) {
      std::fprintf(stderr, "Zephrel: the worker failed\n");
    }
  }

  GuiThread gui_;
  CallHandler* calls_ = nullptr;
  std::unique_ptr<ScriptBridge> bridge_;
  std::unique_ptr<WebWindow> window_;
  std::unique_ptr<GMainLoop, LoopUnref> loop_;
};

// The installed icon by name, so the theme can restyle it; else the copies built into the program,
// so that even an uninstalled build shows its icon.
void set_default_icon() {
  if (gtk_icon_theme_has_icon(gtk_icon_theme_get_default(), ICON_NAME)) {
    gtk_window_set_default_icon_name(ICON_NAME);
    return;
  }
  GList* icons = nullptr;
  for (const auto& png : window_icons::kPngs) {
    GObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new_with_type("png", nullptr));
    if (!loader) break;
    const bool written = gdk_pixbuf_loader_write(loader.get(), png.data, png.size, nullptr);
    if (!gdk_pixbuf_loader_close(loader.get(), nullptr) || !written) continue;
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
    if (pixbuf != nullptr) icons = g_list_append(icons, g_object_ref(pixbuf));
  }
  gtk_window_set_default_icon_list(icons);
  g_list_free_full(icons, g_object_unref);
}

// GTK picks the X input method module by default under ja, ko, th and zh locales. With no input
// method server named in XMODIFIERS it gains nothing over the built-in one, and with it the web view
// took keys without repainting (a dialog opened by a key showed only after a resize). A module
// chosen by the user (GTK_IM_MODULE or the desktop's setting) is left alone.
void prefer_simple_input_method() {
  if (!GDK_IS_X11_DISPLAY(gdk_display_get_default())) return;
  const char* chosen = g_getenv("GTK_IM_MODULE");
  const char* server = g_getenv("XMODIFIERS");
  if ((chosen != nullptr && *chosen != '\0') || (server != nullptr && *server != '\0')) return;
  GtkSettings* settings = gtk_settings_get_default();
  gchar* module = nullptr;
  g_object_get(settings, "gtk-im-module", &module, nullptr);
  const bool unset = module == nullptr || *module == '\0';
  g_free(module);
  if (unset) g_object_set(settings, "gtk-im-module", "gtk-im-context-simple", nullptr);
}

}  // namespace
}  // namespace gtk

std::unique_ptr<Shell> make_shell() {
  // Every block of a megabyte or more (a record text or the assembled page: ~26 MB each at 100,000
  // items) gets a mapping of its own, given back when it is freed. By default glibc raises that bar
  // to the size of the last such block freed; the next record read (the folder watch reads one
  // every few seconds) then lands in a thread's arena and stays resident there after it is freed.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
  // The desktop knows the program by this name (WM_CLASS "zephrel", "Zephrel"; the desktop entry's
  // StartupWMClass and Icon), whatever its executable is called.
  g_set_prgname(gtk::PROGRAM_NAME);
  g_set_application_name("Zephrel");
  if (!gtk_init_check(nullptr, nullptr)) throw std::runtime_error("cannot open the display");
  gtk::prefer_simple_input_method();
  gtk::set_default_icon();
  return std::make_unique<gtk::GtkShell>();
}

}  // namespace zephrel
