#pragma once

// A command object on a fake shell, a data folder and resources in a fresh temporary folder, and
// a clock that the test sets.

#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <map>
#include <string>

#include "core/api.h"
#include "core/locations.h"
#include "core/record_keeper.h"
#include "unit/fake_shell.h"
#include "unit/temp_folder.h"

namespace zephrel::testing {

inline std::tm local_time(int year, int month, int day, int hour = 12, int minute = 0, int second = 0) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  return t;
}

// Every entry below `root` with its content ("<folder>" for folders), to compare whole trees.
inline std::map<std::string, std::string> tree(const std::filesystem::path& root) {
  std::map<std::string, std::string> entries;
  if (!std::filesystem::exists(root)) return entries;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    const std::string name = generic_utf8_text(std::filesystem::relative(entry.path(), root));
    entries[name] = entry.is_directory() ? "<folder>" : read_file(entry.path());
  }
  return entries;
}

class ApiTest : public ::testing::Test {
 protected:
  ApiTest()
      : locations_(make_locations(dir_ / "home", dir_ / "res")),
        records_(locations_, shell_),
        api_(locations_, shell_, records_, [this] {
          ++clock_reads_;
          if (on_clock_read_) on_clock_read_();
          return now_;
        }) {
    write_file(res(locations_, "zephrel.html"), "<html><head></head><body></body></html>");
    write_file(res(locations_, "bridge.js"), "bridge();");
    shell_.home = dir_ / "user";
    std::filesystem::create_directories(shell_.home);
  }

  FakeWindow& window() { return *shell_.window; }

  TempFolder dir_;
  Locations locations_;
  FakeShell shell_;
  std::tm now_ = local_time(2025, 3, 14, 9, 30, 5);
  int clock_reads_ = 0;
  std::function<void()> on_clock_read_;
  RecordKeeper records_;
  Api api_;
};

}  // namespace zephrel::testing
