#pragma once

// Where the program's files are, fixed once at start and never changed: the data folder and
// what lies in it, the resource folder (`res`), and the web view's profile.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zephrel {

struct Locations {
  std::filesystem::path HOME;        // the data folder
  std::filesystem::path DATA_FILE;   // HOME/data.json, the record file
  std::filesystem::path BACKUP_DIR;  // HOME/backups, daily backups and pre-restore snapshots
  std::filesystem::path APP_DIR;     // HOME/app, the assembled page
  std::filesystem::path WV_DIR;      // the web view's profile (never touched by the host): HOME/webview
                                     // from make_locations; the program puts it on this computer
                                     // instead (profile_folder_on_this_computer, shared_folder.h)
  std::filesystem::path resource_dir;  // where zephrel.html and bridge.js lie
};

// Gives the value of an environment variable; an empty value counts as not set.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;

// The process environment, empty values dropped.
std::optional<std::string> process_env(const char* name);

// Whether a folder stands at a path (the program passes the file system's answer).
using FolderTest = std::function<bool(const std::filesystem::path&)>;

// The data folder:
//   ZEPHREL_HOME when set, used unchanged (no sub-folder added);
//   otherwise <base>/Zephrel, where <base> is APPDATA when set, else `user_home`.
// Earlier versions put the default in XDG_DATA_HOME (when absolute) or <user_home>/.local/share;
// while <user_home>/Zephrel does not exist and such a folder does (by `is_folder`), that folder
// is the data folder, so that an update never opens on an empty ledger beside the user's records.
std::filesystem::path data_folder(const EnvLookup& variable, const std::filesystem::path& user_home,
                                  const FolderTest& is_folder = nullptr);

// All locations for the data folder `home`, and the resource folder.
Locations make_locations(const std::filesystem::path& home, const std::filesystem::path& resource_dir);

// The path of resource `name`: the resource folder joined with the name. Does not look whether
// the file exists.
std::filesystem::path res(const Locations& locations, std::string_view name);

}  // namespace zephrel
