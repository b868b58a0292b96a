#include "core/atomic_write.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "unit/temp_folder.h"

namespace zephrel {
namespace {

using testing::read_file;
using testing::TempFolder;
using testing::write_file;
namespace fs = std::filesystem;

TEST(AtomicWriteTest, SiblingIsTheFullNameFollowedByTmp) {
  EXPECT_EQ(temporary_sibling("/d/data.json"), fs::path("/d/data.json.tmp"));
  EXPECT_EQ(temporary_sibling("index.html"), fs::path("index.html.tmp"));
}

TEST(AtomicWriteTest, ReplacesTheTargetAndConsumesTheSibling) {
  TempFolder dir;
  const fs::path target = dir / "data.json";
  write_file(target, "old content that is longer than the new one");
  atomic_write(target, std::string_view("new\0bytes\r\n", 11));
  EXPECT_EQ(read_file(target), std::string("new\0bytes\r\n", 11));
  EXPECT_FALSE(fs::exists(temporary_sibling(target)));
}

TEST(AtomicWriteTest, ZeroBytesGiveAnEmptyFile) {
  TempFolder dir;
  const fs::path target = dir / "empty.csv";
  write_file(target, "something");
  atomic_write(target, "");
  EXPECT_TRUE(fs::is_regular_file(target));
  EXPECT_EQ(fs::file_size(target), 0u);
}

TEST(AtomicWriteTest, CreatesTheMissingFolderChain) {
  TempFolder dir;
  const fs::path target = dir / "a" / "b" / "c" / "index.html";
  atomic_write(target, "<html>");
  EXPECT_EQ(read_file(target), "<html>");
}

TEST(AtomicWriteTest, FileInTheFolderChainFailsBeforeWriting) {
  TempFolder dir;
  write_file(dir / "a", "a file, not a folder");
  EXPECT_THROW(atomic_write(dir / "a" / "b" / "x.json", "{}"), fs::filesystem_error);
  EXPECT_EQ(read_file(dir / "a"), "a file, not a folder");
}

TEST(AtomicWriteTest, StaleSiblingIsOverwrittenAndConsumed) {
  TempFolder dir;
  const fs::path target = dir / "data.json";
  write_file(temporary_sibling(target), "stale bytes from a failed write, longer than the new content");
  atomic_write(target, "fresh");
  EXPECT_EQ(read_file(target), "fresh");
  EXPECT_FALSE(fs::exists(temporary_sibling(target)));
}

TEST(AtomicWriteTest, TargetThatIsAFolderFailsAndLeavesTheCompleteSibling) {
  TempFolder dir;
  const fs::path target = dir / "data.json";
  fs::create_directory(target);
  write_file(target / "inside", "kept");
  EXPECT_THROW(atomic_write(target, "the new content"), fs::filesystem_error);
  EXPECT_TRUE(fs::is_directory(target));
  EXPECT_EQ(read_file(target / "inside"), "kept");
  EXPECT_EQ(read_file(temporary_sibling(target)), "the new content");
}

TEST(AtomicWriteTest, SiblingNameTakenByAFolderFailsAndLeavesTheTarget) {
  TempFolder dir;
  const fs::path target = dir / "data.json";
  write_file(target, "previous");
  fs::create_directory(temporary_sibling(target));
  EXPECT_THROW(atomic_write(target, "new"), fs::filesystem_error);
  EXPECT_EQ(read_file(target), "previous");
}

// Several threads write whole, distinct contents to one target, some through another spelling
// of the same path; a reader watches the target meanwhile. Every write must succeed, and the
// target must only ever hold one complete content.
TEST(AtomicWriteTest, ConcurrentWritersToOneTargetNeverMixOrFail) {
  TempFolder dir;
  const fs::path target = dir / "data.json";
  const fs::path other_spelling = dir / "." / "data.json";
  constexpr int kWriters = 4;
  constexpr int kRounds = 20;
  std::vector<std::string> contents;
  for (int i = 0; i < kWriters; ++i) contents.push_back(std::string(256 * 1024 + i * 1000, static_cast<char>('a' + i)));
  atomic_write(target, contents[0]);

  std::atomic<int> failures{0};
  std::atomic<int> mixed{0};
  std::atomic<bool> done{false};
  std::thread reader([&] {
    while (!done) {
      const std::string now = read_file(target);
      bool whole = false;
      for (const auto& c : contents) whole = whole || now == c;
      if (!whole) ++mixed;
    }
  });
  std::vector<std::thread> writers;
  for (int i = 0; i < kWriters; ++i) {
    writers.emplace_back([&, i] {
      for (int round = 0; round < kRounds; ++round) {
        try {
          atomic_write(i % 2 == 0 ? target : other_spelling, contents[i]);
        } catch (const std::exception&) {
          ++failures;
        }
      }
    });
  }
  for (auto& w : writers) w.join();
  done = true;
  reader.join();

  EXPECT_EQ(failures, 0);
  EXPECT_EQ(mixed, 0);
  const std::string last = read_file(target);
  EXPECT_NE(std::find(contents.begin(), contents.end(), last), contents.end());
  EXPECT_FALSE(fs::exists(temporary_sibling(target)));
}

}  // namespace
}  // namespace zephrel
