// The window shell on Windows: a Win32 window holding a WebView2 control, whose page reaches the
// core's call handler through web messages (core/page_calls.h, call_message.h).
//
// Threads. run() makes the window's thread the GUI thread: COM (single-threaded apartment), the
// window procedure and every WebView2 call live there. Other threads (the dispatcher's worker,
// the self-test) hand work to it through post()/call(), which queue a task and wake the loop with
// a window message. Once the loop has ended, tasks run at once and find no web view.
//
// The page's calls: the host object (core/page_calls.h, its transport in call_message.cc) posts
// the call message as a string; the handler checks the message comes from the page we loaded,
// reads it with the core, hands the call to the call handler and, when the outcome comes back (on
// the worker), posts the reply message on the GUI thread.
//
// Navigation lock: only the assembled page (the file given to create_window or load_uri) loads
// in the window; any other navigation, and every new window, is cancelled, and a link the rule of
// core/desktop_link.h lets through goes to the desktop's default handler instead. Frames load
// nothing. The page is known by its file, never by its URI's text (page_address.h).
//
// A web process that dies takes the page with it: the call handler is told (page_lost) and
// loads the page anew. When the browser process itself goes, the web view is started again first.

#include <windows.h>
#include <shobjidl.h>
#include <shlobj.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

#include "core/desktop_link.h"
#include "core/shell.h"
#include "platform/webview2/call_message.h"
#include "platform/webview2/com_object.h"
#include "platform/webview2/page_address.h"
#include "platform/webview2/webview2_com.h"
#include "platform/win32/desktop.h"
#include "platform/win32/library.h"
#include "platform/win32/wide_text.h"

namespace zephrel {
namespace {

using webview2::ComPtr;
using webview2::EventRegistrationToken;
using webview2::make_handler;
using webview2::same_page;
using win32::utf8;
using win32::wide;

constexpr UINT RUN_TASKS = WM_APP + 1;
constexpr const wchar_t* WINDOW_CLASS = L"ZephrelWindow";
constexpr const wchar_t* SIGN_CLASS = L"ZephrelOpening";
constexpr UINT_PTR PULSE_TIMER = 1;

// The page's first frame can come seconds after the window's (a large ledger's seed is parsed
// before anything of the body paints): until then a child window over the web view shows a sign
// of work. A script added to every document says when the page has painted: after the load event
// and two animation frames, the second of which runs only once the first has been painted.
constexpr std::string_view PAINTED_MESSAGE = "zephrel-window:painted";
constexpr const char* PAINTED_WATCH = R"JS((() => {
  const webview = window.chrome && window.chrome.webview;
  if (!webview || window !== window.top) return;
  const post = webview.postMessage.bind(webview);
  const painted = () => requestAnimationFrame(() => requestAnimationFrame(() => post('zephrel-window:painted')));
  window.addEventListener('load', painted, {once: true});
})();
)JS";

// A string WebView2 hands over, freed with CoTaskMemFree.
std::string take_string(LPWSTR text) {
  if (text == nullptr) return {};
  std::string out = utf8(text);
  ::CoTaskMemFree(text);
  return out;
}

void check(HRESULT result, const char* what) {
  if (FAILED(result)) throw std::runtime_error(std::string(what) + " failed (HRESULT " + std::to_string(result) + ")");
}

class WebViewWindow;

class WebView2Shell : public Shell {
 public:
  Window* first_window() override;
  Window& create_window(const WindowOptions& options, CallHandler& calls) override;
  void run(const std::filesystem::path& profile_dir, std::function<void()> worker) override;
  void open_folder(const std::filesystem::path& folder) override { win32::open_folder(folder); }
  void open_url(const std::string& url) override { win32::open_url(url); }
  std::filesystem::path user_home() override { return win32::known_folder(FOLDERID_Profile); }
  void show_info(const std::string& caption, const std::string& text) override {
    message_box(caption, text, MB_ICONINFORMATION | MB_OK);
  }
  void show_error(const std::string& caption, const std::string& text) override {
    message_box(caption, text, MB_ICONERROR | MB_OK);
  }

 private:
  void message_box(const std::string& caption, const std::string& text, UINT type);

  std::unique_ptr<WebViewWindow> window_;
};

class WebViewWindow : public Window {
 public:
  WebViewWindow(const WindowOptions& options, CallHandler& calls)
      : options_(options), calls_(calls), page_uri_(options.url) {}

  // --- Window (any thread) ---

  std::optional<std::filesystem::path> open_dialog(const std::filesystem::path& start_folder,
                                                  const FileFilter& filter) override {
    return call<std::optional<std::filesystem::path>>(
        [&] { return show_dialog(CLSID_FileOpenDialog, start_folder, &filter, nullptr); });
  }

  std::optional<std::filesystem::path> save_dialog(const std::filesystem::path& start_folder,
                                                  const std::string& proposed_name) override {
    return call<std::optional<std::filesystem::path>>(
        [&] { return show_dialog(CLSID_FileSaveDialog, start_folder, nullptr, &proposed_name); });
  }

  std::string language() override {
    // The page's, as it came with the call now running; else the desktop's.
    std::string lang = calls_.running_call_language();
    if (!lang.empty()) return lang;
    return PRIMARYLANGID(::GetUserDefaultUILanguage()) == LANG_JAPANESE ? "ja" : "en";
  }

  void load_uri(const std::string& uri) override {
    call<bool>([&] {
      if (hwnd_ == nullptr) need_view();
      // The calls of the page being replaced are refused from here (core/dispatcher.h).
      calls_.page_leaving();
      page_uri_ = uri;
      awaiting_page_ = false;
      show_sign();
      // A web view that is still starting loads the page once its host object is in place.
      if (!connected_) return true;
      check(view_->Navigate(wide(uri).c_str()), "Navigate");
      return true;
    });
  }

  // A message box owned by the window and shown on its thread, so that it is modal to it; before
  // the loop runs or after it has ended, one without an owner on the calling thread.
  void message_box(const std::string& caption, const std::string& text, UINT type) {
    bool on_gui_thread = false;
    bool loop_running = false;
    {
      std::lock_guard hold(tasks_mutex_);
      on_gui_thread = task_target_ != nullptr && ::GetCurrentThreadId() == gui_thread_;
      loop_running = task_target_ != nullptr && !closed_;
    }
    if (on_gui_thread || !loop_running) {
      ::MessageBoxW(on_gui_thread ? hwnd_ : nullptr, wide(text).c_str(), wide(caption).c_str(), type);
      return;
    }
    call<bool>([&] {
      ::MessageBoxW(hwnd_, wide(text).c_str(), wide(caption).c_str(), type);
      return true;
    });
  }

  ScriptValue evaluate(const std::string& script) override {
    auto done = std::make_shared<std::promise<std::string>>();
    std::future<std::string> result = done->get_future();
    post([this, done, wrapped = webview2::wrap_for_evaluation(script)] {
      try {
        need_view();
        auto* handler = make_handler<webview2::ICoreWebView2ExecuteScriptCompletedHandler, HRESULT, LPCWSTR>(
            webview2::IID_ExecuteScriptCompletedHandler, [done](HRESULT status, LPCWSTR json) -> HRESULT {
              if (FAILED(status) || json == nullptr) {
                done->set_exception(std::make_exception_ptr(std::runtime_error("the script could not run")));
              } else {
                done->set_value(utf8(json));
              }
              return S_OK;
            });
        const HRESULT started = view_->ExecuteScript(wide(wrapped).c_str(), handler);
        handler->Release();
        check(started, "ExecuteScript");
      } catch (...) {
        done->set_exception(std::current_exception());
      }
    });
    const std::optional<webview2::EvaluationResult> value = webview2::read_evaluation(result.get());
    if (!value) throw std::runtime_error("the script's value could not be read");
    if (value->error) throw std::runtime_error("the script threw: " + *value->error);
    return ScriptValue{value->truthy, value->text};
  }

  bool closing() const override { return closing_.load(); }

  void close() override {
    closing_ = true;
    post([this] {
      if (hwnd_ != nullptr) ::DestroyWindow(hwnd_);
    });
  }

  // --- GUI thread ---

  // Creates the top-level window (shown by run()).
  void create(HINSTANCE instance) {
    WNDCLASSEXW type{};
    type.cbSize = sizeof type;
    type.lpfnWndProc = &WebViewWindow::procedure;
    type.hInstance = instance;
    type.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    type.hIcon = ::LoadIconW(instance, MAKEINTRESOURCEW(1));
    type.lpszClassName = WINDOW_CLASS;
    ::RegisterClassExW(&type);
    hwnd_ = ::CreateWindowExW(0, WINDOW_CLASS, wide(options_.title).c_str(), WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                              CW_USEDEFAULT, options_.width, options_.height, nullptr, nullptr, instance, this);
    if (hwnd_ == nullptr) throw std::runtime_error("cannot create the window");
    WNDCLASSEXW sign_type{};
    sign_type.cbSize = sizeof sign_type;
    sign_type.lpfnWndProc = &WebViewWindow::sign_procedure;
    sign_type.hInstance = instance;
    sign_type.hCursor = ::LoadCursorW(nullptr, IDC_APPSTARTING);
    sign_type.lpszClassName = SIGN_CLASS;
    ::RegisterClassExW(&sign_type);
    sign_label_ = language() == "ja" ? L"台帳を開いています…" : L"Opening the ledger…";
    RECT area{};
    ::GetClientRect(hwnd_, &area);
    // Without a sign the window still works: it is only a sign.
    sign_ = ::CreateWindowExW(0, SIGN_CLASS, L"", WS_CHILD, 0, 0, area.right, area.bottom, hwnd_, nullptr, instance,
                              this);
    show_sign();
    std::lock_guard hold(tasks_mutex_);
    task_target_ = hwnd_;
    gui_thread_ = ::GetCurrentThreadId();
  }

  // Starts the web view in `profile_dir`; the page loads once the shim is in place.
  void start_web_view(const std::filesystem::path& profile_dir) {
    profile_dir_ = profile_dir;
    // Loaded at run time, from the program's own folder only: the loader is a DLL shipped beside
    // the program, and without it the program still shows its messages.
    static HMODULE loader = win32::load_library_beside_program(L"WebView2Loader.dll");
    auto create_environment = reinterpret_cast<webview2::CreateEnvironmentFunction>(
        reinterpret_cast<void*>(::GetProcAddress(loader, "CreateCoreWebView2EnvironmentWithOptions")));
    if (create_environment == nullptr) throw std::runtime_error("WebView2Loader.dll has no environment function");

    auto* on_environment =
        make_handler<webview2::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT,
                     webview2::ICoreWebView2Environment*>(
            webview2::IID_EnvironmentCompletedHandler,
            [this](HRESULT status, webview2::ICoreWebView2Environment* environment) -> HRESULT {
              if (FAILED(status) || environment == nullptr || hwnd_ == nullptr) return fail_start("the web view", status);
              auto* on_controller =
                  make_handler<webview2::ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT,
                               webview2::ICoreWebView2Controller*>(
                      webview2::IID_ControllerCompletedHandler,
                      [this](HRESULT done, webview2::ICoreWebView2Controller* controller) -> HRESULT {
                        if (FAILED(done) || controller == nullptr) return fail_start("the web view's window", done);
                        controller_ = ComPtr<webview2::ICoreWebView2Controller>::share(controller);
                        if (FAILED(controller_->get_CoreWebView2(view_.put())) || !view_) {
                          return fail_start("the web view's page", E_FAIL);
                        }
                        resize();
                        // The web view's window came after the sign: the sign goes back on top.
                        if (sign_ != nullptr && ::IsWindowVisible(sign_)) show_sign();
                        if (::GetActiveWindow() == hwnd_) focus_page();
                        return connect();
                      });
              const HRESULT asked = environment->CreateCoreWebView2Controller(hwnd_, on_controller);
              on_controller->Release();
              return asked;
            });
    const HRESULT started = create_environment(nullptr, profile_dir_.c_str(), nullptr, on_environment);
    on_environment->Release();
    check(started, "CreateCoreWebView2EnvironmentWithOptions");
  }

  // After the loop: no web view any more; tasks queued later run at once and find none.
  void shut_down() {
    std::deque<std::function<void()>> left;
    {
      std::lock_guard hold(tasks_mutex_);
      closed_ = true;
      left.swap(tasks_);
    }
    view_ = {};
    if (controller_) controller_->Close();
    controller_ = {};
    for (auto& task : left) task();
  }

  const std::optional<std::string>& start_failure() const { return start_failure_; }

 private:
  // Runs `task` on the GUI thread (at once when the loop has ended).
  void post(std::function<void()> task) {
    {
      std::lock_guard hold(tasks_mutex_);
      if (!closed_) {
        tasks_.push_back(std::move(task));
        // A window destroyed meanwhile takes no message; shut_down() runs what is queued.
        ::PostMessageW(task_target_, RUN_TASKS, 0, 0);
        return;
      }
    }
    task();
  }

  // Runs `work` on the GUI thread and waits for its value (or its exception).
  template <typename T, typename Work>
  T call(Work work) {
    auto done = std::make_shared<std::promise<T>>();
    std::future<T> result = done->get_future();
    post([done, &work] {
      try {
        done->set_value(work());
      } catch (...) {
        done->set_exception(std::current_exception());
      }
    });
    return result.get();
  }

  void run_tasks() {
    std::deque<std::function<void()>> now;
    {
      std::lock_guard hold(tasks_mutex_);
      now.swap(tasks_);
    }
    for (auto& task : now) task();
  }

  void need_view() {
    if (view_) return;
    std::lock_guard hold(tasks_mutex_);
    throw std::runtime_error(closed_ ? "the window is closed" : "the web view is not ready yet");
  }

  HRESULT fail_start(const char* what, HRESULT status) {
    start_failure_ = std::string("cannot start ") + what + " (HRESULT " + std::to_string(status) + ")";
    if (hwnd_ != nullptr) ::DestroyWindow(hwnd_);
    return S_OK;
  }

  void resize() {
    if (!controller_ || hwnd_ == nullptr) return;
    RECT bounds{};
    ::GetClientRect(hwnd_, &bounds);
    controller_->put_Bounds(bounds);
    if (sign_ != nullptr) ::MoveWindow(sign_, 0, 0, bounds.right, bounds.bottom, TRUE);
  }

  // The sign over the web view, on top of it, pulsing until the page has painted.
  void show_sign() {
    if (sign_ == nullptr) return;
    // Until the new document has committed, a message of the page being left is not taken for it.
    page_committed_ = false;
    ::SetWindowPos(sign_, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
    ::SetTimer(sign_, PULSE_TIMER, 200, nullptr);
  }

  void hide_sign() {
    if (sign_ == nullptr) return;
    ::KillTimer(sign_, PULSE_TIMER);
    ::ShowWindow(sign_, SW_HIDE);
  }

  void drop_sign() {
    if (sign_ != nullptr) ::DestroyWindow(sign_);
    sign_ = nullptr;
  }

  // The line of text in the desktop's language (the page's is not known yet) and a block that
  // moves along a track at every pulse, drawn in the desktop's colours.
  void paint_sign(HDC dc) const {
    RECT area{};
    ::GetClientRect(sign_, &area);
    ::FillRect(dc, &area, ::GetSysColorBrush(COLOR_WINDOW));
    const int middle_x = (area.left + area.right) / 2;
    const int middle_y = (area.top + area.bottom) / 2;
    ::SetBkMode(dc, TRANSPARENT);
    ::SetTextColor(dc, ::GetSysColor(COLOR_WINDOWTEXT));
    const HGDIOBJ old_font = ::SelectObject(dc, ::GetStockObject(DEFAULT_GUI_FONT));
    RECT line{area.left, area.top, area.right, middle_y - 8};
    ::DrawTextW(dc, sign_label_, -1, &line, DT_CENTER | DT_BOTTOM | DT_SINGLELINE | DT_NOPREFIX);
    ::SelectObject(dc, old_font);
    constexpr int TRACK = 240, BLOCK = 60, STEP = 18;
    const RECT track{middle_x - TRACK / 2, middle_y + 4, middle_x + TRACK / 2, middle_y + 10};
    ::FillRect(dc, &track, ::GetSysColorBrush(COLOR_BTNFACE));
    const int travel = TRACK - BLOCK;
    const int at = (pulse_ * STEP) % (2 * travel);
    const int left = track.left + (at < travel ? at : 2 * travel - at);
    const RECT block{left, track.top, left + BLOCK, track.bottom};
    ::FillRect(dc, &block, ::GetSysColorBrush(COLOR_HIGHLIGHT));
  }

  // The window object a window of ours was created for (CreateWindowExW's last argument), kept in
  // the window's user data from its first message on.
  static WebViewWindow* window_of(HWND hwnd, UINT message, LPARAM lparam) {
    if (message == WM_NCCREATE) {
      auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
      ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    return reinterpret_cast<WebViewWindow*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  }

  static LRESULT CALLBACK sign_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    WebViewWindow* self = window_of(hwnd, message, lparam);
    if (self == nullptr) return ::DefWindowProcW(hwnd, message, wparam, lparam);
    switch (message) {
      case WM_ERASEBKGND:
        return 1;  // WM_PAINT covers it all
      case WM_PAINT: {
        PAINTSTRUCT paint{};
        const HDC dc = ::BeginPaint(hwnd, &paint);
        if (self->sign_ == hwnd) self->paint_sign(dc);
        ::EndPaint(hwnd, &paint);
        return 0;
      }
      case WM_TIMER:
        ++self->pulse_;
        ::InvalidateRect(hwnd, nullptr, FALSE);
        return 0;
      case WM_DESTROY:
        if (self->sign_ == hwnd) self->sign_ = nullptr;
        return 0;
      default: break;
    }
    return ::DefWindowProcW(hwnd, message, wparam, lparam);
  }

  // The keyboard goes to the page: the window itself has nothing to type into.
  void focus_page() {
    if (controller_) controller_->MoveFocus(webview2::MOVE_FOCUS_PROGRAMMATIC);
  }

  // A browser's tools have no place in this window: the developer tools, the browser's context
  // menu (back, reload, save as, print, inspect) and its keys (reload, find, print, zoom, F12).
  void turn_off_browser_features() {
    ComPtr<webview2::ICoreWebView2Settings> settings;
    if (FAILED(view_->get_Settings(settings.put())) || !settings) return;
    settings->put_AreDevToolsEnabled(FALSE);
    settings->put_AreDefaultContextMenusEnabled(FALSE);
    ComPtr<webview2::ICoreWebView2Settings3> keys;
    // Runtimes older than 1.0.864 lack the setting; they keep their keys.
    if (SUCCEEDED(settings->QueryInterface(webview2::IID_Settings3, reinterpret_cast<void**>(keys.put()))) && keys) {
      keys->put_AreBrowserAcceleratorKeysEnabled(FALSE);
    }
  }

  void on_process_failed(webview2::ICoreWebView2ProcessFailedEventArgs* args) {
    int kind = -1;
    if (FAILED(args->get_ProcessFailedKind(&kind))) return;
    if (kind == webview2::kRenderProcessExited) {
      // The page is gone; the call handler runs what it sent, then loads it anew (load_uri).
      calls_.page_lost();
    } else if (kind == webview2::kBrowserProcessExited) {
      // The whole web view is gone. It starts again, and loads the page once the call handler
      // has assembled it anew (load_uri), not before: the old one lacks what was saved since.
      if (hwnd_ == nullptr) return;
      connected_ = false;
      awaiting_page_ = true;
      view_ = {};
      if (controller_) controller_->Close();
      controller_ = {};
      calls_.page_lost();
      try {
        start_web_view(profile_dir_);
      } catch (const std::exception&) {
        fail_start("the web view again", E_FAIL);
      }
    }
    // Other processes (the GPU's, utilities) come back by themselves; an unresponsive page may
    // still answer.
  }

  // The page's host object, the call handler's messages, the navigation lock; then the page.
  HRESULT connect() {
    turn_off_browser_features();
    EventRegistrationToken token{};
    auto* on_message = make_handler<webview2::ICoreWebView2WebMessageReceivedEventHandler, webview2::ICoreWebView2*,
                                    webview2::ICoreWebView2WebMessageReceivedEventArgs*>(
        webview2::IID_WebMessageReceivedEventHandler,
        [this](webview2::ICoreWebView2*, webview2::ICoreWebView2WebMessageReceivedEventArgs* args) -> HRESULT {
          on_web_message(args);
          return S_OK;
        });
    view_->add_WebMessageReceived(on_message, &token);
    on_message->Release();

    auto* on_navigation = make_handler<webview2::ICoreWebView2NavigationStartingEventHandler, webview2::ICoreWebView2*,
                                       webview2::ICoreWebView2NavigationStartingEventArgs*>(
        webview2::IID_NavigationStartingEventHandler,
        [this](webview2::ICoreWebView2*, webview2::ICoreWebView2NavigationStartingEventArgs* args) -> HRESULT {
          LPWSTR uri = nullptr;
          args->get_Uri(&uri);
          const std::string target = take_string(uri);
          if (same_page(target, page_uri_)) return S_OK;
          args->put_Cancel(TRUE);
          hand_to_desktop(target);
          return S_OK;
        });
    view_->add_NavigationStarting(on_navigation, &token);
    on_navigation->Release();

    // The ledger page never makes a frame; a frame a script makes loads nothing at all.
    auto* on_frame = make_handler<webview2::ICoreWebView2NavigationStartingEventHandler, webview2::ICoreWebView2*,
                                  webview2::ICoreWebView2NavigationStartingEventArgs*>(
        webview2::IID_NavigationStartingEventHandler,
        [](webview2::ICoreWebView2*, webview2::ICoreWebView2NavigationStartingEventArgs* args) -> HRESULT {
          args->put_Cancel(TRUE);
          return S_OK;
        });
    view_->add_FrameNavigationStarting(on_frame, &token);
    on_frame->Release();

    auto* on_new_window = make_handler<webview2::ICoreWebView2NewWindowRequestedEventHandler, webview2::ICoreWebView2*,
                                       webview2::ICoreWebView2NewWindowRequestedEventArgs*>(
        webview2::IID_NewWindowRequestedEventHandler,
        [this](webview2::ICoreWebView2*, webview2::ICoreWebView2NewWindowRequestedEventArgs* args) -> HRESULT {
          LPWSTR uri = nullptr;
          args->get_Uri(&uri);
          // Handled without a new window: nothing opens inside the program.
          args->put_Handled(TRUE);
          hand_to_desktop(take_string(uri));
          return S_OK;
        });
    view_->add_NewWindowRequested(on_new_window, &token);
    on_new_window->Release();

    auto* on_commit = make_handler<webview2::ICoreWebView2ContentLoadingEventHandler, webview2::ICoreWebView2*,
                                   webview2::ICoreWebView2ContentLoadingEventArgs*>(
        webview2::IID_ContentLoadingEventHandler,
        [this](webview2::ICoreWebView2*, webview2::ICoreWebView2ContentLoadingEventArgs*) -> HRESULT {
          // Before the new document's scripts run: its calls are taken from here on.
          calls_.page_committed();
          page_committed_ = true;
          return S_OK;
        });
    view_->add_ContentLoading(on_commit, &token);
    on_commit->Release();

    auto* on_completed = make_handler<webview2::ICoreWebView2NavigationCompletedEventHandler, webview2::ICoreWebView2*,
                                      webview2::ICoreWebView2NavigationCompletedEventArgs*>(
        webview2::IID_NavigationCompletedEventHandler,
        [this](webview2::ICoreWebView2*, webview2::ICoreWebView2NavigationCompletedEventArgs* args) -> HRESULT {
          // A page that did not load will never say it painted: what the web view shows instead
          // is better than a sign of work that never ends.
          BOOL success = TRUE;
          if (SUCCEEDED(args->get_IsSuccess(&success)) && !success) hide_sign();
          return S_OK;
        });
    view_->add_NavigationCompleted(on_completed, &token);
    on_completed->Release();

    auto* on_failed = make_handler<webview2::ICoreWebView2ProcessFailedEventHandler, webview2::ICoreWebView2*,
                                   webview2::ICoreWebView2ProcessFailedEventArgs*>(
        webview2::IID_ProcessFailedEventHandler,
        [this](webview2::ICoreWebView2*, webview2::ICoreWebView2ProcessFailedEventArgs* args) -> HRESULT {
          on_process_failed(args);
          return S_OK;
        });
    view_->add_ProcessFailed(on_failed, &token);
    on_failed->Release();

    // The shim first, then the page: a document created before the script is registered would
    // come without its host object.
    auto* on_added = make_handler<webview2::ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, HRESULT,
                                  LPCWSTR>(webview2::IID_AddScriptCompletedHandler,
                                           [this](HRESULT status, LPCWSTR) -> HRESULT {
                                             if (FAILED(status)) return fail_start("the page's host object", status);
                                             connected_ = true;
                                             // After a restart, the page comes with load_uri.
                                             if (awaiting_page_) return S_OK;
                                             // The page's own file: its start-up script is in it.
                                             const HRESULT navigated = view_->Navigate(wide(page_uri_).c_str());
                                             if (FAILED(navigated)) return fail_start("the page", navigated);
                                             return S_OK;
                                           });
    auto* on_watch_added = make_handler<webview2::ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
                                        HRESULT, LPCWSTR>(webview2::IID_AddScriptCompletedHandler,
                                                          [this](HRESULT status, LPCWSTR) -> HRESULT {
                                                            if (FAILED(status)) drop_sign();
                                                            return S_OK;
                                                          });
    // Without the watch nothing would take the sign away: the window goes without it.
    if (FAILED(view_->AddScriptToExecuteOnDocumentCreated(wide(PAINTED_WATCH).c_str(), on_watch_added))) drop_sign();
    on_watch_added->Release();
    const HRESULT added = view_->AddScriptToExecuteOnDocumentCreated(wide(webview2::host_object()).c_str(), on_added);
    on_added->Release();
    return added;
  }

  void hand_to_desktop(const std::string& target) {
    if (std::optional<std::string> link = desktop_link(target)) win32::open_url(*link);
  }

  void on_web_message(webview2::ICoreWebView2WebMessageReceivedEventArgs* args) {
    LPWSTR source = nullptr;
    args->get_Source(&source);
    // Only the page we loaded; WebView2 sends nothing from frames here, and a page that
    // navigated elsewhere has been stopped by the lock.
    if (!same_page(take_string(source), page_uri_)) return;
    LPWSTR text = nullptr;
    if (FAILED(args->TryGetWebMessageAsString(&text))) return;
    std::string received = take_string(text);
    if (received == PAINTED_MESSAGE) {
      if (page_committed_) hide_sign();
      return;
    }
    calls_.submit_message(std::move(received), [this](std::optional<std::uint64_t> id, CallOutcome outcome) {
      if (!id) return;  // nobody to answer
      post([this, id = *id, outcome = std::move(outcome)] {
        if (view_) view_->PostWebMessageAsJson(wide(reply_message(id, outcome)).c_str());
      });
    });
  }

  static LRESULT CALLBACK procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    WebViewWindow* self = window_of(hwnd, message, lparam);
    if (self == nullptr) return ::DefWindowProcW(hwnd, message, wparam, lparam);
    switch (message) {
      case RUN_TASKS:
        self->run_tasks();
        return 0;
      case WM_SIZE:
        self->resize();
        return 0;
      case WM_MOVE:
      case WM_MOVING:
        // The web view places its pop-ups (a select's list, tooltips) by where the window is.
        if (self->controller_) self->controller_->NotifyParentWindowPositionChanged();
        break;
      case WM_ACTIVATE:
        if (LOWORD(wparam) != WA_INACTIVE && self->controller_) {
          self->focus_page();
          return 0;
        }
        break;
      case WM_GETMINMAXINFO: {
        // The minimum is for the page's area; the frame and caption come on top.
        RECT frame{0, 0, self->options_.min_width, self->options_.min_height};
        ::AdjustWindowRectEx(&frame, WS_OVERLAPPEDWINDOW, FALSE, 0);
        auto* limits = reinterpret_cast<MINMAXINFO*>(lparam);
        limits->ptMinTrackSize.x = frame.right - frame.left;
        limits->ptMinTrackSize.y = frame.bottom - frame.top;
        return 0;
      }
      case WM_CLOSE:
        self->closing_ = true;
        break;
      case WM_DESTROY:
        self->closing_ = true;
        self->hwnd_ = nullptr;
        ::PostQuitMessage(0);
        return 0;
      default: break;
    }
    return ::DefWindowProcW(hwnd, message, wparam, lparam);
  }

  std::optional<std::filesystem::path> show_dialog(const CLSID& kind, const std::filesystem::path& start_folder,
                                                  const FileFilter* filter, const std::string* proposed_name) {
    ComPtr<IFileDialog> dialog;
    check(::CoCreateInstance(kind, nullptr, CLSCTX_INPROC_SERVER, IID_IFileDialog,
                             reinterpret_cast<void**>(dialog.put())),
          "the file dialog");
    DWORD flags = 0;
    dialog->GetOptions(&flags);
    // File-system paths only; a save asks before an existing file is replaced.
    flags |= FOS_FORCEFILESYSTEM | (proposed_name != nullptr ? FOS_OVERWRITEPROMPT : FOS_FILEMUSTEXIST);
    dialog->SetOptions(flags);
    std::filesystem::path folder = start_folder;
    ComPtr<IShellItem> start;
    if (SUCCEEDED(::SHCreateItemFromParsingName(folder.make_preferred().c_str(), nullptr, IID_IShellItem,
                                                reinterpret_cast<void**>(start.put())))) {
      dialog->SetFolder(start.get());
    }
    std::wstring description, pattern;
    if (filter != nullptr) {
      description = wide(filter->description);
      pattern = wide(filter->pattern);
      const COMDLG_FILTERSPEC file_type{description.c_str(), pattern.c_str()};
      dialog->SetFileTypes(1, &file_type);
    }
    if (proposed_name != nullptr) dialog->SetFileName(wide(*proposed_name).c_str());
    const HRESULT shown = dialog->Show(hwnd_);
    if (shown == HRESULT_FROM_WIN32(ERROR_CANCELLED)) return std::nullopt;
    check(shown, "the file dialog");
    ComPtr<IShellItem> chosen;
    check(dialog->GetResult(chosen.put()), "the file dialog's choice");
    LPWSTR path = nullptr;
    check(chosen->GetDisplayName(SIGDN_FILESYSPATH, &path), "the chosen file's path");
    std::filesystem::path result(path);
    ::CoTaskMemFree(path);
    return result;
  }

  friend class WebView2Shell;

  WindowOptions options_;
  CallHandler& calls_;
  std::filesystem::path profile_dir_;
  HWND hwnd_ = nullptr;
  HWND sign_ = nullptr;  // the sign of work over the web view while a page loads
  const wchar_t* sign_label_ = L"";
  int pulse_ = 0;
  bool page_committed_ = false;  // the page shown since the sign came is the new one
  ComPtr<webview2::ICoreWebView2Controller> controller_;
  ComPtr<webview2::ICoreWebView2> view_;
  // GUI thread.
  std::string page_uri_;        // the one page the window may show
  bool connected_ = false;      // the host object is in place: pages may load
  bool awaiting_page_ = false;  // started again after its browser died: the page comes by load_uri
  std::optional<std::string> start_failure_;

  std::mutex tasks_mutex_;
  std::deque<std::function<void()>> tasks_;
  HWND task_target_ = nullptr;  // the window, also after it is destroyed
  DWORD gui_thread_ = 0;
  bool closed_ = false;
  std::atomic<bool> closing_{false};
};

Window* WebView2Shell::first_window() { return window_.get(); }

void WebView2Shell::message_box(const std::string& caption, const std::string& text, UINT type) {
  // The already-running message comes before any window: it has no owner.
  if (window_) {
    window_->message_box(caption, text, type);
  } else {
    win32::show_message(caption, text, type);
  }
}

Window& WebView2Shell::create_window(const WindowOptions& options, CallHandler& calls) {
  window_ = std::make_unique<WebViewWindow>(options, calls);
  return *window_;
}

void WebView2Shell::run(const std::filesystem::path& profile_dir, std::function<void()> worker) {
  if (!window_) throw std::logic_error("run() before create_window()");
  // WebView2 and the file dialogs need a single-threaded apartment on the GUI thread.
  const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  check(com, "CoInitializeEx");
  WebViewWindow& window = *window_;
  window.create(::GetModuleHandleW(nullptr));
  window.start_web_view(profile_dir);
  ::ShowWindow(window.hwnd_, SW_SHOWDEFAULT);

  std::thread worker_thread;
  if (worker) worker_thread = std::thread(std::move(worker));
  MSG message;
  while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
  // The window is gone. Every call taken has run and replied before the handler's finish()
  // returns; their replies (posted to a loop that no longer runs) find no web view. Then the
  // worker, whose window calls now fail at once, can end.
  window.calls_.finish();
  window.shut_down();
  if (worker_thread.joinable()) worker_thread.join();
  ::CoUninitialize();
  if (window.start_failure()) throw std::runtime_error(*window.start_failure());
}

}  // namespace

std::unique_ptr<Shell> make_shell() { return std::make_unique<WebView2Shell>(); }

}  // namespace zephrel
