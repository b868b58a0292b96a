#include "core/locations.h"

#include <cstdlib>

#include "core/constants.h"

namespace zephrel {

std::optional<std::string> process_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

std::filesystem::path data_folder(const EnvLookup& env, const std::filesystem::path& user_home) {
  if (auto home = env("ZEPHREL_HOME")) return std::filesystem::path(*home);
  std::filesystem::path base;
  if (auto appdata = env("APPDATA")) {
    base = *appdata;
  } else if (auto xdg = env("XDG_DATA_HOME"); xdg && std::filesystem::path(*xdg).is_absolute()) {
    base = *xdg;
  } else {
    base = user_home / ".local" / "share";
  }
  return base / std::string(APP_NAME);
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
