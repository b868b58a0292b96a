/*
 * Checks that a file is replaced as a whole or not at all. A write puts the new content into a
 * temporary sibling in the target's folder and then moves it onto the target, so a failure before
 * the move leaves the old content standing. The tests go through that path step by step: the
 * sibling's name, the creation of folders, obstacles at either name, a write cut short, and
 * several threads at once. Each works in its own TempFolder, but two of them change settings of
 * the whole process and must put them back.
 */
#include "core/atomic_write.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <functional>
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
  // The length of 11 is given because the content holds a NUL, which would otherwise end it after
  // "new". Old content longer than the new would show up as a leftover tail if the target were
  // overwritten in place without being cut.
  atomic_write(target, std::string_view("new\0bytes\r\n", 11));
  EXPECT_EQ(read_file(target), std::string("new\0bytes\r\n", 11));
  EXPECT_FALSE(fs::exists(temporary_sibling(target)));
}

TEST(AtomicWriteTest, ZeroBytesGiveAnEmptyFile) {
  TempFolder dir;
  const fs::path target = dir / "empty.csv";
  write_file(target, "something");
  // Empty content is still a write: the target becomes an empty file and is neither deleted nor
  // left as it was.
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

// A regular file stands where the folder a is needed, so creating the chain throws and that file
// keeps its content.
TEST(AtomicWriteTest, FileInTheFolderChainFailsBeforeWriting) {
  TempFolder dir;
  write_file(dir / "a", "a file, not a folder");
  EXPECT_THROW(atomic_write(dir / "a" / "b" / "x.json", "{}"), fs::filesystem_error);
  EXPECT_EQ(read_file(dir / "a"), "a file, not a folder");
}

TEST(AtomicWriteTest, StaleSiblingIsOverwrittenAndConsumed) {
  TempFolder dir;
  const fs::path target = dir / "data.json";
  // The stale text is longer than the new one, so reusing the old file without emptying it would
  // leave a tail behind "fresh".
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
  // A file cannot be renamed onto a folder, so this fails at the last step, when the sibling is
  // already complete. It is kept then, unlike the partial sibling of a write that was cut short.
  EXPECT_THROW(atomic_write(target, "the new content"), fs::filesystem_error);
  EXPECT_TRUE(fs::is_directory(target));
  EXPECT_EQ(read_file(target / "inside"), "kept");
  EXPECT_EQ(read_file(temporary_sibling(target)), "the new content");
}

TEST(AtomicWriteTest, SiblingNameTakenByAFolderFailsAndLeavesTheTarget) {
  TempFolder dir;
  const fs::path target = dir / "data.json";
  write_file(target, "previous");
  // Links and old files at this name are replaced, but a folder is not, even an empty one. The
  // failure comes before the move, so the target keeps its content.
  fs::create_directory(temporary_sibling(target));
  EXPECT_THROW(atomic_write(target, "new"), fs::filesystem_error);
  EXPECT_EQ(read_file(target), "previous");
}

// Whatever was left or planted at the sibling's name, the write goes to a new file of its own:
// a link is never written through, so nothing outside the target's folder changes or appears.
TEST(AtomicWriteTest, WhateverStandsAtTheSiblingNameIsReplacedNotWrittenThrough) {
  struct Case {
    const char* what;
    std::function<void(const fs::path& sibling, const fs::path& outside)> plant;
    // Whether the file outside exists before the write; it must be the same afterwards.
    bool outside_exists;
  } cases[] = {
      {"a link to a file elsewhere", [](const fs::path& s, const fs::path& o) { fs::create_symlink(o, s); }, true},
      {"a link to no file yet", [](const fs::path& s, const fs::path& o) { fs::create_symlink(o, s); }, false},
      {"a hard link to a file elsewhere", [](const fs::path& s, const fs::path& o) { fs::create_hard_link(o, s); }, true},
      {"a link to a folder", [](const fs::path& s, const fs::path& o) { fs::create_directory_symlink(o.parent_path(), s); },
       true},
  };
  for (const auto& c : cases) {
    TempFolder dir;
    const fs::path target = dir / "home" / "data.json";
    const fs::path outside = dir / "elsewhere" / "precious.txt";
    write_file(target, "previous");
    fs::create_directories(outside.parent_path());
    if (c.outside_exists) write_file(outside, "precious");
    // Planting comes after the outside file is written, since a hard link can only be made to a
    // file that exists.
    c.plant(temporary_sibling(target), outside);

    atomic_write(target, "new content");
    EXPECT_EQ(read_file(target), "new content") << c.what;
    // symlink_status looks at the entry itself. Plain status would follow a link and report a
    // regular file even if the target had become a link.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(target))) << c.what;
    // For the same reason a dangling link left at the sibling's name is noticed here, which
    // fs::exists on the path alone would report as absent.
    EXPECT_FALSE(fs::exists(fs::symlink_status(temporary_sibling(target)))) << c.what;
    EXPECT_EQ(fs::exists(outside), c.outside_exists) << c.what;
    if (c.outside_exists) {
      EXPECT_EQ(read_file(outside), "precious") << c.what;
    }
    // In the case with the link to a folder, moving or writing into that folder would leave a file
    // of the sibling's name there.
    EXPECT_FALSE(fs::exists(outside.parent_path() / "data.json.tmp")) << c.what;
  }
}

TEST(AtomicWriteTest, NewFilesGetTheUsualPermissions) {
  TempFolder dir;
  // The mask decides the result: 0666 without the bits of 022 is 0644. It belongs to the whole
  // process and is put back before the check.
  const mode_t mask = ::umask(022);
  atomic_write(dir / "data.json", "{}");
  ::umask(mask);
  EXPECT_EQ(fs::status(dir / "data.json").permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
}

// A write that runs out of room (here: the process's file size limit, which cuts the write short
// as a full disk does) removes its partial sibling: left there, it would keep the disk full and
// every later save would fail too.
TEST(AtomicWriteTest, WriteCutShortRemovesItsPartialSiblingAndLeavesTheTarget) {
  TempFolder dir;
  const fs::path target = dir / "data.json";
  write_file(target, "previous");
  // 1 MiB against a limit of 64 KiB, so the write begins and then fails partway.
  const std::string big(1 << 20, 'x');

  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  // By default SIGXFSZ ends the process when the limit is passed; ignored, it lets the write fail
  // with an error instead.
  const auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
  // Only the soft limit is lowered. The hard limit stays, because an unprivileged process could
  // not raise it again.
  rlimit small = saved;
  small.rlim_cur = 64 * 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // The outcome is kept in a flag so that the limit and the signal handler are restored before any
  // expectation is checked.
  bool threw = false;
  try {
    atomic_write(target, big);
  } catch (const fs::filesystem_error&) {
    threw = true;
  }
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, old_handler);

  EXPECT_TRUE(threw);
  EXPECT_EQ(read_file(target), "previous");
  EXPECT_FALSE(fs::exists(fs::symlink_status(temporary_sibling(target))));
  // Room again: the next write goes through.
  atomic_write(target, big);
  EXPECT_EQ(read_file(target), big);
}

// Several threads write whole, distinct contents to one target, some through another spelling
// of the same path; a reader watches the target meanwhile. Every write must succeed, and the
// target must only ever hold one complete content.
TEST(AtomicWriteTest, ConcurrentWritersToOneTargetNeverMixOrFail) {
  TempFolder dir;
  const fs::path target = dir / "data.json";
  const fs::path other_spelling = dir / "." / "data.json";
  constexpr int WRITERS = 4;
  constexpr int ROUNDS = 20;
  std::vector<std::string> contents;
  // Each content has its own letter and length (262144 bytes of a, 263144 of b and so on), so a
  // mixed or shortened file equals none of them.
  for (int i = 0; i < WRITERS; ++i) contents.push_back(std::string(256 * 1024 + i * 1000, static_cast<char>('a' + i)));
  // The target has to exist before the reader starts, or its first reads could find no file and
  // count as mixed.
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
  for (int i = 0; i < WRITERS; ++i) {
    writers.emplace_back([&, i] {
      for (int round = 0; round < ROUNDS; ++round) {
        try {
          // Writers 0 and 2 use one spelling, 1 and 3 the other. Both lead to the same sibling
          // file, so writers have to be kept apart by the file meant, not by the text of the path.
          // An exception that left the thread would end the program, so it is counted instead.
          atomic_write(i % 2 == 0 ? target : other_spelling, contents[i]);
        } catch (const std::exception&) {
          ++failures;
        }
      }
    });
  }
  // The writers are joined first so that the reader watches until the last write; only then is
  // done set, without which the reader's loop would not end.
  for (auto& w : writers) w.join();
  done = true;
  reader.join();

  EXPECT_EQ(failures, 0);
  EXPECT_EQ(mixed, 0);
  const std::string last = read_file(target);
  // Which writer comes last is open, so any one of the contents is right.
  EXPECT_NE(std::find(contents.begin(), contents.end(), last), contents.end());
  EXPECT_FALSE(fs::exists(temporary_sibling(target)));
}

}  // namespace
}  // namespace zephrel
