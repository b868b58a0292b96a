// Reading files that anyone may have put there: only regular files, within a limit.

#include "core/file_bytes.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "unit/temp_folder.h"

namespace zephrel {
namespace {

using testing::TempFolder;
using testing::write_file;
namespace fs = std::filesystem;

TEST(ReadRegularFileBytesTest, OnlyRegularFilesWithinTheLimit) {
  TempFolder dir;
  write_file(dir / "ten.json", "0123456789");
  write_file(dir / "empty.json", "");
  fs::create_directory(dir / "folder");
  // Opening a FIFO to read normally blocks until a writer opens it, so a reader that opened this
  // path before looking at its kind could hang the test instead of failing it.
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  fs::create_symlink(dir / "ten.json", dir / "link.json");

  struct Case {
    fs::path path;
    // The limit is inclusive: the ten bytes of ten.json pass at 10 and are refused at 9, and an
    // empty file passes even at 0.
    std::size_t limit;
    std::optional<std::string> expected;  // nothing: refused
  } cases[] = {
      {dir / "ten.json", 10, "0123456789"},
      {dir / "ten.json", 9, std::nullopt},
      {dir / "empty.json", 0, ""},
      {dir / "link.json", 10, "0123456789"},  // a link to a regular file is that file
      {dir / "missing.json", 10, std::nullopt},
      {dir / "folder", 10, std::nullopt},
      {dir / "pipe", 10, std::nullopt},  // nobody writes to it: must not wait for a writer
      {"/dev/zero", 1 << 20, std::nullopt},  // never ends
      {"/dev/null", 10, std::nullopt},
  };
  for (const auto& c : cases) {
    // An empty file must come back as a present, empty string; nullopt would mean it was refused.
    EXPECT_EQ(try_read_regular_file_bytes(c.path, c.limit), c.expected) << c.path;
    if (c.expected) {
      EXPECT_EQ(read_regular_file_bytes(c.path, c.limit), *c.expected) << c.path;
    } else {
      // The throwing form has to refuse exactly the cases for which the optional form gives
      // nothing.
      EXPECT_THROW(read_regular_file_bytes(c.path, c.limit), fs::filesystem_error) << c.path;
    }
  }
}

TEST(ReadRegularFileBytesTest, RefusalSaysWhich) {
  TempFolder dir;
  write_file(dir / "ten.json", "0123456789");
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  struct Case {
    fs::path path;
    std::size_t limit;
    std::errc code;
  } cases[] = {
      {dir / "ten.json", 9, std::errc::file_too_large},
      {dir / "pipe", 10, std::errc::invalid_argument},
      {dir.path(), 10, std::errc::is_a_directory},
      {dir / "missing", 10, std::errc::no_such_file_or_directory},
  };
  for (const auto& c : cases) {
    try {
      read_regular_file_bytes(c.path, c.limit);
      // Reached when the call returns; without it a file wrongly accepted would skip the handler
      // and the case would pass unchecked.
      ADD_FAILURE() << c.path << " was read";
    } catch (const fs::filesystem_error& error) {
      EXPECT_EQ(error.code(), c.code) << c.path << ": " << error.what();
      // The error carries the path as the caller gave it.
      EXPECT_EQ(error.path1(), c.path);
    }
  }
}

}  // namespace
}  // namespace zephrel
