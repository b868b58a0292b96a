// The platform's Env at what the core asks of folders and paths: made one level at a time, listed
// by name, looked at; and a folder is never opened as a file.

#include "core/env.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/path_text.h"
#include "unit/temp_folder.h"

namespace zephrel {
namespace {

using testing::TempFolder;
using testing::write_file;
namespace fs = std::filesystem;

// An empty error code in the table means success, so a folder already standing at the path counts
// as made, while a plain file of that name gives file_exists. A missing parent is an error and is
// not made on the way.
TEST(EnvTest, CreateFolderMakesOneLevelAndAcceptsAFolderThere) {
  TempFolder dir;
  write_file(dir / "file", "x");
  fs::create_directory(dir / "there");
  struct Case {
    fs::path path;
    std::error_code expected;
  } cases[] = {
      {dir / "new", {}},
      {dir / "there", {}},
      {dir / "file", std::make_error_code(std::errc::file_exists)},
      {dir / "missing" / "inner", std::make_error_code(std::errc::no_such_file_or_directory)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform_env().create_folder(c.path), c.expected) << c.path;
  }
  EXPECT_TRUE(fs::is_directory(dir / "new"));
  // Creating `missing/inner` must fail without side effects; making the parents too, as
  // fs::create_directories does, would leave `missing` behind.
  EXPECT_FALSE(fs::exists(dir / "missing"));
}

TEST(EnvTest, ListFolderGivesEveryNameOnce) {
  TempFolder dir;
  write_file(dir / "a.json", "1");
  write_file(dir / path_from_utf8("\xe5\x9c\xa8\xe5\xba\xab.json"), "2");  // 在庫.json
  fs::create_directory(dir / "sub");
  std::vector<fs::path> names;
  // A set error code converts to true, so ASSERT_FALSE demands success and ends the test before
  // `names` is read.
  ASSERT_FALSE(platform_env().list_folder(dir.path(), names));
  std::vector<std::string> texts;
  for (const fs::path& name : names) texts.push_back(utf8_text(name));
  // Folder order is unspecified, so the names are sorted first. std::string compares bytes as
  // unsigned, which puts the name starting with 0xE5 after "sub".
  std::sort(texts.begin(), texts.end());
  EXPECT_EQ(texts, (std::vector<std::string>{"a.json", "sub", "\xe5\x9c\xa8\xe5\xba\xab.json"}));
  EXPECT_EQ(platform_env().list_folder(dir / "missing", names), std::errc::no_such_file_or_directory);
}

TEST(EnvTest, StatusSaysWhatStandsThere) {
  TempFolder dir;
  write_file(dir / "ten", "0123456789");
  FileStatus status;
  ASSERT_FALSE(platform_env().status(dir / "ten", status));
  EXPECT_EQ(status.type, FileStatus::Type::kRegular);
  EXPECT_EQ(status.size, 10u);
  // The same `status` object is used again, so the call has to overwrite the kRegular left by the
  // file before it.
  ASSERT_FALSE(platform_env().status(dir.path(), status));
  EXPECT_EQ(status.type, FileStatus::Type::kFolder);
  EXPECT_EQ(platform_env().status(dir / "missing", status), std::errc::no_such_file_or_directory);

  fs::path full;
  // The test makes no entry called `relative`: the path is completed from its text, and its last
  // component must survive.
  ASSERT_FALSE(platform_env().absolute("relative", full));
  EXPECT_TRUE(full.is_absolute());
  EXPECT_EQ(full.filename(), "relative");
}

// Files `a` and `b` hold the same content yet are different entries, whereas a detour through
// `sub/..` reaches the same one.
TEST(EnvTest, SameEntryByIdentityAndCanonicalByName) {
  TempFolder dir;
  write_file(dir / "a", "1");
  write_file(dir / "b", "1");
  fs::create_directory(dir / "sub");
  struct Case {
    fs::path left, right;
    std::error_code expected;
    bool same;
  } cases[] = {
      {dir / "a", dir / "sub" / ".." / "a", {}, true},
      {dir / "a", dir / "b", {}, false},
      {dir.path(), dir / "sub" / "..", {}, true},
      // One missing is no answer at all: the caller then compares the names.
      {dir / "a", dir / "missing", std::make_error_code(std::errc::no_such_file_or_directory), false},
      {dir / "missing", dir / "a", std::make_error_code(std::errc::no_such_file_or_directory), false},
  };
  for (const Case& c : cases) {
    bool same = false;
    EXPECT_EQ(platform_env().same_entry(c.left, c.right, same), c.expected) << c.left << " " << c.right;
    // `same` counts only when the comparison succeeded; for the rows that expect an error, the
    // code alone is checked.
    if (!c.expected) EXPECT_EQ(same, c.same) << c.left << " " << c.right;
  }

  fs::path resolved;
  // Neither `missing` nor `x` exists, yet resolving succeeds: `sub/..` collapses and the absent
  // tail is kept as written.
  ASSERT_FALSE(platform_env().canonical(dir / "sub" / ".." / "missing" / "x", resolved));
  fs::path folder;
  // The temporary folder's own path may run through a symbolic link, so the expected value is
  // built on its resolved form.
  ASSERT_FALSE(platform_env().canonical(dir.path(), folder));
  EXPECT_EQ(resolved, folder / "missing" / "x");
}

TEST(EnvTest, AFolderIsNeverOpenedAsAFile) {
  TempFolder dir;
  for (const OpenAs as : {OpenAs::kAnyFile, OpenAs::kRegularFile}) {
    std::unique_ptr<ReadableFile> file;
    EXPECT_EQ(platform_env().open_file(dir.path(), as, file), std::errc::is_a_directory);
  }
}

}  // namespace
}  // namespace zephrel
