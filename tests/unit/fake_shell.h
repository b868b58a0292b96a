#pragma once

// A window shell for unit tests of the command object: dialogs answer from a script, and every
// request to the window or the desktop is recorded.

#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/path_text.h"
#include "core/shell.h"

namespace zephrel::testing {

// One dialog as it was shown.
struct ShownDialog {
  enum class Kind { Open, Save } kind;
  std::filesystem::path start_folder;
  std::string proposed_name;  // save dialogs
  FileFilter filter;          // open dialogs
};

// The content of the file a file URI names ("" when it cannot be read), as a window would load it.
inline std::string read_page(const std::string& uri) {
  constexpr std::string_view scheme = "file://";
  if (!uri.starts_with(scheme)) return {};
  std::string path;
  for (std::size_t i = scheme.size(); i < uri.size(); ++i) {
    if (uri[i] == '%' && i + 2 < uri.size()) {
      path += static_cast<char>(std::stoi(uri.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      path += uri[i];
    }
  }
#ifdef _WIN32
  if (path.size() > 2 && path[0] == '/' && path[2] == ':') path.erase(0, 1);  // /C:/... is C:/...
#endif
  std::ifstream in(path_from_utf8(path), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class FakeWindow : public Window {
 public:
  // The answers of the next dialogs, in order; nothing means the user cancelled. A dialog with
  // no answer left fails the test loudly.
  std::deque<std::optional<std::filesystem::path>> answers;
  // Runs while a dialog is open, before it answers (to change the disk "while the user chooses").
  std::function<void()> while_open;

  std::vector<ShownDialog> dialogs;
  // Every load_uri, in order, with the page file's content at that moment.
  struct LoadedPage {
    std::string uri;
    std::string page;
  };
  std::vector<LoadedPage> loaded_pages;

  std::optional<std::filesystem::path> open_dialog(const std::filesystem::path& start_folder,
                                                   const FileFilter& filter) override {
    dialogs.push_back({ShownDialog::Kind::Open, start_folder, "", filter});
    return answer();
  }

  std::optional<std::filesystem::path> save_dialog(const std::filesystem::path& start_folder,
                                                   const std::string& proposed_name) override {
    dialogs.push_back({ShownDialog::Kind::Save, start_folder, proposed_name, {}});
    return answer();
  }

  // What language() gives.
  std::string page_lang = "en";
  std::string language() override { return page_lang; }

  // Set by FakeShell::create_window: told that its page is leaving, as a real window does.
  CallHandler* calls = nullptr;

  void load_uri(const std::string& uri) override {
    if (calls != nullptr) calls->page_leaving();
    loaded_pages.push_back({uri, read_page(uri)});
  }

  ScriptValue evaluate(const std::string&) override { throw std::runtime_error("FakeWindow: no page"); }

  void close() override { closed = true; }
  bool closed = false;

  // What closing() gives: a close has begun.
  bool is_closing = false;
  bool closing() const override { return is_closing; }

 private:
  std::optional<std::filesystem::path> answer() {
    if (while_open) while_open();
    if (answers.empty()) throw std::logic_error("FakeWindow: a dialog was shown that the test did not expect");
    auto next = answers.front();
    answers.pop_front();
    return next;
  }
};

class FakeShell : public Shell {
 public:
  // The window first_window() gives; reset it to have no window.
  std::unique_ptr<FakeWindow> window = std::make_unique<FakeWindow>();
  std::filesystem::path home;          // what user_home() gives
  bool home_unknown = false;           // user_home() throws
  bool refuse_open_folder = false;     // open_folder() throws

  std::vector<std::filesystem::path> opened_folders;
  std::vector<std::string> opened_urls;

  Window* first_window() override { return window.get(); }

  Window& create_window(const WindowOptions&, CallHandler& calls) override {
    window->calls = &calls;
    return *window;
  }
  void run(const std::filesystem::path&, std::function<void()>) override {
    throw std::logic_error("FakeShell: run is not used by the command object");
  }

  void open_folder(const std::filesystem::path& folder) override {
    if (refuse_open_folder) throw std::runtime_error("FakeShell: the desktop refused");
    opened_folders.push_back(folder);
  }

  void open_url(const std::string& url) override { opened_urls.push_back(url); }

  std::filesystem::path user_home() override {
    if (home_unknown) throw std::runtime_error("FakeShell: no home folder");
    return home;
  }

  void show_info(const std::string&, const std::string&) override {}
  void show_error(const std::string&, const std::string&) override {}
};

}  // namespace zephrel::testing
