// What reaches the disk: this binary stands in for fsync(2), so the tests see which folders were
// flushed with which entries in them, and can make a flush fail as a failing disk does.

#include <dlfcn.h>
#include <errno.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "core/atomic_write.h"
#include "core/page_assembly.h"
#include "unit/api_fixture.h"

namespace {

struct Flush {
  std::string path;
  std::set<std::string> entries;  // for a folder: the names in it when it was flushed
};

std::mutex flushes_mutex;
std::vector<Flush> flushes;
std::string fail_flushes_ending_in;  // a flush of a path ending so fails with EIO

}  // namespace

extern "C" int fsync(int fd) {
  std::error_code ec;
  const std::filesystem::path path = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), ec);
  {
    std::lock_guard hold(flushes_mutex);
    if (!ec && !fail_flushes_ending_in.empty() && path.native().ends_with(fail_flushes_ending_in)) {
      errno = EIO;
      return -1;
    }
    Flush flush{path.native(), {}};
    if (!ec && std::filesystem::is_directory(path, ec)) {
      for (const auto& entry : std::filesystem::directory_iterator(path, ec)) flush.entries.insert(entry.path().filename());
    }
    flushes.push_back(std::move(flush));
  }
  static auto* real = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fsync"));
  return real(fd);
}

namespace zephrel {
namespace {

using testing::ApiTest;
using testing::read_file;
using testing::write_file;
namespace fs = std::filesystem;

class DurableWriteTest : public ApiTest {
 protected:
  DurableWriteTest() {
    std::lock_guard hold(flushes_mutex);
    flushes.clear();
    fail_flushes_ending_in.clear();
  }
  ~DurableWriteTest() override {
    std::lock_guard hold(flushes_mutex);
    fail_flushes_ending_in.clear();
  }

  // Whether `folder` was flushed at a moment when `entry` stood in it.
  static bool flushed_with(const fs::path& folder, const std::string& entry) {
    const std::string wanted = fs::canonical(folder).native();
    std::lock_guard hold(flushes_mutex);
    for (const Flush& flush : flushes) {
      if (flush.path == wanted && flush.entries.count(entry)) return true;
    }
    return false;
  }
};

// A new folder is only an entry in its parent until the parent is flushed; a save reported done
// must not vanish with its folder in a power cut.
TEST_F(DurableWriteTest, EveryNewFolderIsFlushedInItsParent) {
  atomic_write(dir_ / "a" / "b" / "c" / "x.json", "{}");
  EXPECT_TRUE(flushed_with(dir_.path(), "a"));
  EXPECT_TRUE(flushed_with(dir_ / "a", "b"));
  EXPECT_TRUE(flushed_with(dir_ / "a" / "b", "c"));
  EXPECT_TRUE(flushed_with(dir_ / "a" / "b" / "c", "x.json"));

  // The first save makes the data folder and the backups folder; the first start the app folder.
  ASSERT_TRUE(api_.write_data("{\"ls\": {}}"));
  EXPECT_TRUE(flushed_with(dir_.path(), "home"));
  EXPECT_TRUE(flushed_with(locations_.HOME, "backups"));
  EXPECT_TRUE(flushed_with(locations_.BACKUP_DIR, "Zephrel_data_2025-03-14.json"));
  build_app_html(locations_);
  EXPECT_TRUE(flushed_with(locations_.HOME, "app"));
}

TEST_F(DurableWriteTest, FailedFlushRemovesThePartialSiblingAndLeavesTheTarget) {
  const fs::path target = dir_ / "data.json";
  write_file(target, "previous");
  {
    std::lock_guard hold(flushes_mutex);
    fail_flushes_ending_in = ".tmp";
  }
  EXPECT_THROW(atomic_write(target, "new content"), fs::filesystem_error);
  EXPECT_EQ(read_file(target), "previous");
  EXPECT_FALSE(fs::exists(fs::symlink_status(temporary_sibling(target))));
}

}  // namespace
}  // namespace zephrel
