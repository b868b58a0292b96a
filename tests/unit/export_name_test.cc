/*
 * Checks proposed_name against a table of names and the file name each should yield, comparing
 * text only, so no file or folder is touched. Both slashes separate components, and a drive or a
 * share root is set aside before the last component is taken.
 */
#include "core/export_name.h"

#include <gtest/gtest.h>

namespace zephrel {
namespace {

TEST(ProposedNameTest, LastComponentUnderWindowsRules) {
  struct Case {
    std::string_view name;
    std::string_view proposed;
  } cases[] = {
      {"inventory.xlsx", "inventory.xlsx"},
      {"exports/2025/inventory.csv", "inventory.csv"},
      {"C:\\Users\\u\\Desktop\\inventory.csv", "inventory.csv"},
      {"a\\b/c\\d.json", "d.json"},
      {"a/b\\c/d.json", "d.json"},
      {"C:inventory.csv", "inventory.csv"},
      {"z:", ""},
      {"C:\\", ""},
      {"1:x.csv", "1:x.csv"},  // only a letter makes a drive
      {"", ""},
      {"folder/", ""},
      {"folder\\", ""},
      {"\\\\server\\share", ""},
      {"//server/share", ""},
      {"\\\\server/share\\", ""},
      {"\\\\server\\share\\sub\\report.csv", "report.csv"},
      {"\\\\server", "server"},  // no share: no root to set aside
      {"\\\\server\\", ""},
      {"  spaced name .csv ", "  spaced name .csv "},
      {"what?<>|*.csv", "what?<>|*.csv"},
      {"..", ".."},
      {"在庫/一覧.csv", "一覧.csv"},
  };
  // Nothing else is cleaned: spaces, `?<>|*` and `..` come back unchanged, and an empty result
  // means no file name was left.
  for (const auto& c : cases) EXPECT_EQ(proposed_name(c.name), c.proposed) << c.name;
}

}  // namespace
}  // namespace zephrel
