#pragma once

// The window shell and the desktop, as the rest of the program sees them. The core declares it;
// each platform implements it in its own folder (src/platform/gtk, src/platform/webview2), and
// nothing outside that folder includes a GUI or desktop header.
//
// Threads: run() runs the GUI loop on the calling (main) thread. Every other method may be
// called from any thread; an implementation marshals the work to its GUI thread and waits for it.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/call_handler.h"

namespace zephrel {

// What a page script's last expression gave back.
struct ScriptValue {
  bool truthy = false;              // JavaScript truthiness of the value
  std::optional<std::string> text;  // set when the value is a string
};

struct FileFilter {
  std::string description;  // "JSON"
  std::string pattern;      // "*.json"
};

class Window {
 public:
  virtual ~Window() = default;

  // A modal open dialog on this window, started in `start_folder`, with one filter. Gives the
  // chosen path, or nothing when the user cancelled. Waits until the dialog is closed.
  virtual std::optional<std::filesystem::path> open_dialog(const std::filesystem::path& start_folder,
                                                          const FileFilter& filter) = 0;

  // A modal save dialog on this window, started in `start_folder` with `proposed_name` filled in;
  // it asks before an existing file is replaced. Gives the chosen path, or nothing when cancelled.
  virtual std::optional<std::filesystem::path> save_dialog(const std::filesystem::path& start_folder,
                                                          const std::string& proposed_name) = 0;

  // The language the window speaks to the user in: its page's <html lang> (which the user chooses
  // there) as it came with the call now running (CallHandler::running_call_language), else the
  // desktop's; a tag such as "ja" or "en-US". The file dialogs use it, and so does every message
  // the host words for the page. Never waits for the page.
  virtual std::string language() = 0;

  // Loads the page at `uri`, the file URI of the assembled page, into the window in place of the
  // current page; the page's address, origin and storage are those of `uri`. The window tells its
  // call handler page_leaving() before the load starts and page_committed() once the new page has
  // committed, so the calls of the page being replaced are refused (dispatcher.h).
  virtual void load_uri(const std::string& uri) = 0;

  // Evaluates `script` in the current page and gives its last value. Throws std::runtime_error
  // when the script throws or the window is gone.
  virtual ScriptValue evaluate(const std::string& script) = 0;

  // Closes the window as the user's close does: the page leaves first (its unload handlers run and
  // the calls they make are taken), then the window goes and the GUI loop returns. Returns at
  // once, without waiting for the page.
  virtual void close() = 0;

  // Whether a close has begun (the user's, a signal's, close()): the page is on its way out and
  // sends nothing more than what its unload handlers sent. Any thread.
  virtual bool closing() const = 0;
};

struct WindowOptions {
  std::string title;
  std::string url;  // loaded as load_uri loads it
  int width = 0;
  int height = 0;
  int min_width = 0;
  int min_height = 0;
};

class Shell {
 public:
  virtual ~Shell() = default;

  // The first window in the list of open windows, or nullptr when there is none.
  virtual Window* first_window() = 0;

  // Creates the window. Its page gets a host object with `calls`' operations, whose calls go to
  // `calls`; the window tells `calls` when a page commits (the first one included). `calls` must
  // outlive run(). The window is shown when the loop runs.
  virtual Window& create_window(const WindowOptions& options, CallHandler& calls) = 0;

  // Runs the GUI loop until the window is closed. The web view keeps its storage (local storage
  // among it) in `profile_dir`. `worker`, when given, runs once on a thread of its own beside
  // the loop. Before it returns, the window's call handler has been finished (every call taken
  // has run and replied) and the worker has returned.
  virtual void run(const std::filesystem::path& profile_dir, std::function<void()> worker) = 0;

  // Shows the data folder with the desktop's default action. Throws when the desktop refuses.
  virtual void open_folder(const std::filesystem::path& folder) = 0;

  // Hands `url` to the desktop's default handler (browser, mail program). Never throws: whether
  // a handler was found does not matter to the caller.
  virtual void open_url(const std::string& url) = 0;

  // The user's home folder. Throws when it cannot be determined.
  virtual std::filesystem::path user_home() = 0;

  // A modal information box with one OK button; returns when it is dismissed.
  virtual void show_info(const std::string& caption, const std::string& text) = 0;

  // A modal error box with one OK button (when a display is there); returns when it is dismissed.
  virtual void show_error(const std::string& caption, const std::string& text) = 0;
};

// The shell of this platform. Throws when it cannot start (no display).
std::unique_ptr<Shell> make_shell();

}  // namespace zephrel
