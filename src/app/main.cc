// Start-up: the data folder, the single-instance lock, the assembled page and the window.

#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <utility>

#include "app/command_line.h"
#include "app/selftest.h"
#include "core/api.h"
#include "core/atomic_write.h"
#include "core/console.h"
#include "core/constants.h"
#include "core/dispatcher.h"
#include "core/file_system.h"
#include "core/file_uri.h"
#include "core/folder_watch.h"
#include "core/instance_lock.h"
#include "core/locations.h"
#include "core/page_assembly.h"
#include "core/path_text.h"
#include "core/record_keeper.h"
#include "core/shared_folder.h"
#include "core/shell.h"

namespace zephrel {
namespace {

constexpr const char* ALREADY_RUNNING = "Zephrel is already running.\nZephrelはすでに起動しています。";

// The folder of the running program when zephrel.html lies beside it (a build tree, an unpacked
// copy), else the installed resource folder, found from the program's folder by the way the build
// installs them (../share/zephrel for the usual layout).
std::filesystem::path resource_folder() {
  std::filesystem::path folder;
  try {
    folder = os::program_file().parent_path();
  } catch (const std::filesystem::filesystem_error&) {
    folder = std::filesystem::current_path();
  }
  std::error_code error;
  if (std::filesystem::exists(folder / "zephrel.html", error)) return folder;
  return (folder / ZEPHREL_RESOURCES_FROM_BIN).lexically_normal();
}

// An error's text on one line, for stderr and the error box alike.
std::string one_line(std::string text) {
  for (char& c : text) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return text;
}

int start(Shell& shell) {
  const auto is_folder = [](const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::is_directory(path, error);
  };
  Locations places = make_locations(data_folder(process_env, shell.user_home(), is_folder), resource_folder());
  // The data folder may be shared by several computers at once; the web view's profile is not.
  places.WV_DIR = profile_folder_on_this_computer(process_env, shell.user_home(), places.HOME);
  const Locations& locations = places;

  std::unique_ptr<InstanceLock> lock;
  if (already_running(lock)) {
    shell.show_info(std::string(APP_NAME), ALREADY_RUNNING);
    return 0;
  }

  create_folders(locations.HOME);
  RecordKeeper records(locations, shell);
  Api api(locations, shell, records);
  // The page's calls reach `api` through here, on the dispatcher's worker thread.
  Dispatcher calls(api, records);
  // Keeps an unreadable record file before the page exists that could save over it.
  ContentDigest read;
  const std::filesystem::path page = build_start_page(locations, system_local_time, &read);
  records.record_file_read(read);
  Window& window = shell.create_window(
      WindowOptions{
          .title = std::string(APP_NAME),
          .url = file_uri(page),
          .width = 1180,
          .height = 860,
          .min_width = 420,
          .min_height = 560,
      },
      calls);

  // Another computer's saves into a shared data folder show while this one is idle.
  RecordFileWatch watch(std::chrono::seconds(5), [&records] { records.look_for_changes_elsewhere(); });
  // At once where the system tells of changes (a local or synced folder); the poll stays for
  // shares where it does not. The program's own saves are told too: a look finds in them what
  // it last wrote, and offers nothing.
  const std::string record_name = utf8_text(locations.DATA_FILE.filename());
  const std::unique_ptr<FolderWatch> monitor =
      watch_folder(locations.HOME, [&watch, record_name](const std::filesystem::path& entry) {
        const std::string name = utf8_text(entry);
        if (name.empty() || name == record_name || is_conflict_copy_name(name, record_name)) watch.look_soon();
      });
  if (process_env("ZEPHREL_SELFTEST")) {
    shell.run(locations.WV_DIR, [&window] { selftest::run(window); });
  } else {
    shell.run(locations.WV_DIR, nullptr);
  }
  // run() has waited for the page's calls to end; the lock goes last, when `lock` does.
  return 0;
}

}  // namespace
}  // namespace zephrel

int main(int argc, char** argv) {
  using namespace zephrel;
  if (argc > 1) os::use_parent_console();
  if (const auto status = answer_command_line(argc, argv, std::cout, std::cerr)) return *status;
  std::unique_ptr<Shell> shell;
  try {
    shell = make_shell();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "Zephrel cannot start: %s\n", one_line(error.what()).c_str());
    return 1;
  }
  try {
    return start(*shell);
  } catch (const std::exception& error) {
    const std::string message = "Zephrel cannot start: " + one_line(error.what());
    std::fprintf(stderr, "%s\n", message.c_str());
    // A self-test runs unattended: a box would wait for an OK that nobody gives.
    if (process_env("ZEPHREL_SELFTEST")) return 1;
    try {
      shell->show_error(std::string(APP_NAME), message);
    } catch (const std::exception&) {
      // The message is on stderr already.
    }
    return 1;
  }
}
