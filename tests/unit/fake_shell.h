#pragma once

// A window shell for unit tests of the command object: dialogs answer from a script, and every
// request to the window or the desktop is recorded.

#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/shell.h"

namespace zephrel::testing {

// One dialog as it was shown.
struct ShownDialog {
  enum class Kind { Open, Save } kind;
  std::filesystem::path start_folder;
  std::string proposed_name;  // save dialogs
  FileFilter filter;          // open dialogs
};

class FakeWindow : public Window {
 public:
  // The answers of the next dialogs, in order; nothing means the user cancelled. A dialog with
  // no answer left fails the test loudly.
  std::deque<std::optional<std::filesystem::path>> answers;
  // Runs while a dialog is open, before it answers (to change the disk "while the user chooses").
  std::function<void()> while_open;

  std::vector<ShownDialog> dialogs;
  // Every load_page, in order.
  struct LoadedPage {
    std::string uri;
    std::string startup_script;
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

  void load_page(const std::string& uri, const std::string& startup_script) override {
    if (calls != nullptr) calls->page_leaving();
    loaded_pages.push_back({uri, startup_script});
  }

  ScriptValue evaluate(const std::string&) override { throw std::runtime_error("FakeWindow: no page"); }

  void close() override { closed = true; }
  bool closed = false;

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
