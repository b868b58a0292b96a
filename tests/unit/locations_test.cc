/*
 * Checks which data folder is chosen from the environment and from the folders that exist, and
 * which paths are then derived from it. The choice is tested with a lookup over a map and, for
 * earlier folders, a list that plays the file system. One test sets a real variable, to pin the
 * rule about empty values that the map lookup copies.
 */
#include "core/locations.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <map>
#include <vector>

namespace zephrel {
namespace {

namespace fs = std::filesystem;

// An environment of the given variables; like process_env, it reports empty values as not set.
EnvLookup environment(std::map<std::string, std::string> vars) {
  // The map moves into the lambda, so the lookup stays valid after this function returns.
  return [vars = std::move(vars)](const char* name) -> std::optional<std::string> {
    auto it = vars.find(name);
    // With ZEPHREL_HOME empty and APPDATA "/a", the choice therefore falls through to
    // "/a/Zephrel".
    if (it == vars.end() || it->second.empty()) return std::nullopt;
    return it->second;
  };
}

// ZEPHREL_HOME wins and is taken as it stands, even when relative; APPDATA comes next and gets
// "Zephrel" appended.
TEST(DataFolderTest, ChoosesByEnvironment) {
  const fs::path user = "/home/user";
  struct Case {
    std::map<std::string, std::string> vars;
    fs::path expected;
  } cases[] = {
      {{{"ZEPHREL_HOME", "/srv/zh"}, {"APPDATA", "/a"}, {"XDG_DATA_HOME", "/x"}}, "/srv/zh"},
      {{{"ZEPHREL_HOME", "relative/zh"}}, "relative/zh"},
      {{{"ZEPHREL_HOME", ""}, {"APPDATA", "/a"}}, "/a/Zephrel"},
      {{{"APPDATA", "/a"}, {"XDG_DATA_HOME", "/x"}}, "/a/Zephrel"},
      {{{"APPDATA", ""}, {"XDG_DATA_HOME", "/x"}}, "/home/user/Zephrel"},
      {{{"XDG_DATA_HOME", ""}}, "/home/user/Zephrel"},
      {{}, "/home/user/Zephrel"},
  };
  for (const auto& c : cases) EXPECT_EQ(data_folder(environment(c.vars), user), c.expected) << c.expected;
}

// A data folder made where earlier versions put it stays in use until ~/Zephrel exists.
TEST(DataFolderTest, EarlierDefaultFolderIsKeptWhileTheNewOneIsMissing) {
  const fs::path user = "/home/user";
  // XDG_DATA_HOME matters only as the place of an earlier folder: "/x" is chosen when "/x/Zephrel"
  // exists, and otherwise the default is used without a look at ~/.local/share. A relative value
  // counts as not set, so ~/.local/share is looked at again.
  struct Case {
    std::map<std::string, std::string> vars;
    std::vector<fs::path> folders;  // what exists
    fs::path expected;
  } cases[] = {
      {{}, {}, "/home/user/Zephrel"},
      {{}, {"/home/user/.local/share/Zephrel"}, "/home/user/.local/share/Zephrel"},
      {{}, {"/home/user/.local/share/Zephrel", "/home/user/Zephrel"}, "/home/user/Zephrel"},
      {{{"XDG_DATA_HOME", "/x"}}, {"/x/Zephrel"}, "/x/Zephrel"},
      {{{"XDG_DATA_HOME", "/x"}}, {"/home/user/.local/share/Zephrel"}, "/home/user/Zephrel"},
      {{{"XDG_DATA_HOME", "relative/x"}}, {"/home/user/.local/share/Zephrel"}, "/home/user/.local/share/Zephrel"},
      {{{"APPDATA", "/a"}}, {"/home/user/.local/share/Zephrel"}, "/a/Zephrel"},
      {{{"ZEPHREL_HOME", "/z"}}, {"/home/user/.local/share/Zephrel"}, "/z"},
  };
  for (const auto& c : cases) {
    // Compares whole paths, so a folder counts as existing only under the spelling listed in the
    // case.
    const auto is_folder = [&c](const fs::path& path) {
      return std::find(c.folders.begin(), c.folders.end(), path) != c.folders.end();
    };
    EXPECT_EQ(data_folder(environment(c.vars), user, is_folder), c.expected) << c.expected;
  }
}

TEST(DataFolderTest, ProcessEnvironmentDropsEmptyValues) {
  ::setenv("ZEPHREL_LOCATIONS_TEST", "", 1);
  EXPECT_EQ(process_env("ZEPHREL_LOCATIONS_TEST"), std::nullopt);
  ::setenv("ZEPHREL_LOCATIONS_TEST", "v", 1);
  EXPECT_EQ(process_env("ZEPHREL_LOCATIONS_TEST"), "v");
  ::unsetenv("ZEPHREL_LOCATIONS_TEST");
  EXPECT_EQ(process_env("ZEPHREL_LOCATIONS_TEST"), std::nullopt);
}

TEST(LocationsTest, EverythingLiesDirectlyInTheDataFolder) {
  // A relative home stays relative in the paths derived from it.
  const Locations l = make_locations("rel/home", "/usr/share/zephrel");
  EXPECT_EQ(l.HOME, fs::path("rel/home"));
  EXPECT_EQ(l.DATA_FILE, fs::path("rel/home/data.json"));
  EXPECT_EQ(l.BACKUP_DIR, fs::path("rel/home/backups"));
  EXPECT_EQ(l.APP_DIR, fs::path("rel/home/app"));
  EXPECT_EQ(l.WV_DIR, fs::path("rel/home/webview"));
  EXPECT_EQ(res(l, "zephrel.html"), fs::path("/usr/share/zephrel/zephrel.html"));
  // A path is given for a missing resource too; the failure comes when it is read.
  EXPECT_EQ(res(l, "missing.js"), fs::path("/usr/share/zephrel/missing.js"));
}

}  // namespace
}  // namespace zephrel
