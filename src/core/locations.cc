/*
 * Settles where the program's files lie, by path arithmetic alone apart from the folder test the
 * caller passes in. The folder data_folder picks is what make_locations takes as `home`, and res
 * then joins names onto the result. Nothing here creates a folder.
 */
#include "core/locations.h"

#include "core/constants.h"
#include "core/environment.h"
#include "core/path_text.h"

namespace zephrel {

std::optional<std::string> process_env(const char* name) {
  std::optional<std::string> value = os::environment_variable(name);
  if (value && value->empty()) return std::nullopt;
  return value;
}

std::filesystem::path data_folder(const EnvLookup& variable, const std::filesystem::path& user_home,
                                  const FolderTest& is_folder) {
  // The values are UTF-8 text; a path made straight from a std::string would read them through
  // the ANSI code page on Windows.
  if (auto home = variable("ZEPHREL_HOME")) return path_from_utf8(*home);
  if (auto appdata = variable("APPDATA")) return path_from_utf8(*appdata) / std::string(APP_NAME);
  const std::filesystem::path folder = user_home / std::string(APP_NAME);
  // Without a test the earlier places are not considered; with one, a folder already at the new
  // place wins over an earlier one.
  if (is_folder && !is_folder(folder)) {
    std::filesystem::path earlier_base = user_home / ".local" / "share";
    // A relative value is passed over: with "data" and a `user_home` of /home/u, the base stays
    // /home/u/.local/share.
    if (auto xdg = variable("XDG_DATA_HOME"); xdg && path_from_utf8(*xdg).is_absolute())
      earlier_base = path_from_utf8(*xdg);
    const std::filesystem::path earlier = earlier_base / std::string(APP_NAME);
    if (is_folder(earlier)) return earlier;
  }
  // Also the answer when neither folder exists, as on a first start.
  return folder;
}

Locations make_locations(const std::filesystem::path& home, const std::filesystem::path& resource_dir) {
  return Locations{
      .HOME = home,
      .DATA_FILE = home / "data.json",
      .BACKUP_DIR = home / "backups",
      .APP_DIR = home / "app",
      .WV_DIR = home / "webview",
      .resource_dir = resource_dir,
  };
}

std::filesystem::path res(const Locations& locations, std::string_view name) {
  return locations.resource_dir / std::string(name);
}

}  // namespace zephrel
