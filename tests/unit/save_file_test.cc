// Exporting a file through the save dialog.

#include <gtest/gtest.h>

#include "core/atomic_write.h"
#include "unit/api_fixture.h"

namespace zephrel {
namespace {

using testing::ApiTest;
using testing::read_file;
using testing::ShownDialog;
using testing::tree;
using testing::write_file;
namespace fs = std::filesystem;

class SaveFileTest : public ApiTest {
 protected:
  fs::path out_ = dir_ / "exports" / "inventory.csv";
};

TEST_F(SaveFileTest, WritesTheDecodedBytesWhereTheUserChose) {
  window().answers = {out_};
  EXPECT_EQ(api_.save_file("C:\\Users\\u\\inventory.csv", "QUJD\r\nREVG"), out_.string());
  EXPECT_EQ(read_file(out_), "ABCDEF");
  EXPECT_FALSE(fs::exists(temporary_sibling(out_)));
  ASSERT_EQ(window().dialogs.size(), 1u);
  EXPECT_EQ(window().dialogs[0].kind, ShownDialog::Kind::Save);
  EXPECT_EQ(window().dialogs[0].proposed_name, "inventory.csv");
}

TEST_F(SaveFileTest, ReplacesAnExistingFileAndConsumesAStaleSibling) {
  write_file(out_, "an older and longer export ..................");
  write_file(temporary_sibling(out_), "left from a failed export");
  window().answers = {out_};
  EXPECT_EQ(api_.save_file("inventory.csv", "QUJD"), out_.string());
  EXPECT_EQ(read_file(out_), "ABC");
  EXPECT_FALSE(fs::exists(temporary_sibling(out_)));
}

TEST_F(SaveFileTest, EmptyBase64WritesAnEmptyFile) {
  window().answers = {out_};
  EXPECT_EQ(api_.save_file("", ""), out_.string());
  EXPECT_EQ(window().dialogs[0].proposed_name, "");
  EXPECT_TRUE(fs::is_regular_file(out_));
  EXPECT_EQ(fs::file_size(out_), 0u);
}

TEST_F(SaveFileTest, DialogStartsInDownloadsWhenAnythingIsThere) {
  window().answers = {std::nullopt, std::nullopt, std::nullopt};
  api_.save_file("a.csv", "");
  EXPECT_EQ(window().dialogs.back().start_folder, shell_.home);

  write_file(shell_.home / "Downloads", "a plain file counts too");
  api_.save_file("a.csv", "");
  EXPECT_EQ(window().dialogs.back().start_folder, shell_.home / "Downloads");

  fs::remove(shell_.home / "Downloads");
  fs::create_directories(shell_.home / "Downloads");
  api_.save_file("a.csv", "");
  EXPECT_EQ(window().dialogs.back().start_folder, shell_.home / "Downloads");
}

TEST_F(SaveFileTest, CancelGivesEmptyTextAndDecodesNothing) {
  const auto before = tree(dir_.path());
  const TextArg contents[] = {"QUJD", "not base64!", "QQ", "日本", std::nullopt};
  for (const TextArg& b64 : contents) {
    window().answers = {std::nullopt, fs::path()};
    EXPECT_EQ(api_.save_file("a.csv", b64), "");
    EXPECT_EQ(api_.save_file("a.csv", b64), "");
  }
  EXPECT_EQ(tree(dir_.path()), before);
}

TEST_F(SaveFileTest, UndecodableContentFailsAfterTheDialogAndCreatesNothing) {
  const auto before = tree(dir_.path());
  const TextArg contents[] = {"QUI", "QQ=", "QUJD\xC3\xA9", std::nullopt};
  for (const TextArg& b64 : contents) {
    window().answers = {out_};
    EXPECT_THROW(api_.save_file("a.csv", b64), std::invalid_argument);
  }
  EXPECT_EQ(window().dialogs.size(), std::size(contents));
  EXPECT_EQ(tree(dir_.path()), before);
  EXPECT_FALSE(fs::exists(out_.parent_path()));
}

TEST_F(SaveFileTest, FailuresBeforeTheDialogShowNone) {
  EXPECT_THROW(api_.save_file(std::nullopt, "QUJD"), std::invalid_argument);
  shell_.home_unknown = true;
  EXPECT_THROW(api_.save_file("a.csv", "QUJD"), std::runtime_error);
  EXPECT_TRUE(window().dialogs.empty());
  shell_.window.reset();
  EXPECT_THROW(api_.save_file("a.csv", "QUJD"), std::runtime_error);
}

// A target that cannot be replaced keeps its content, and the sibling with the new content stays
// beside it. (A folder at the chosen path stands in for a read-only file: the tests run as root,
// where permissions do not stop a replace.)
TEST_F(SaveFileTest, TargetThatCannotBeReplacedKeepsItsContentAndTheSibling) {
  fs::create_directories(out_);
  write_file(out_ / "inside", "kept");
  window().answers = {out_};
  EXPECT_THROW(api_.save_file("inventory.csv", "QUJD"), fs::filesystem_error);
  EXPECT_EQ(read_file(out_ / "inside"), "kept");
  EXPECT_EQ(read_file(temporary_sibling(out_)), "ABC");
}

TEST_F(SaveFileTest, FolderThatCannotBeCreatedFails) {
  write_file(dir_ / "exports", "a file where the folder would go");
  window().answers = {out_};
  EXPECT_THROW(api_.save_file("inventory.csv", "QUJD"), fs::filesystem_error);
  EXPECT_EQ(read_file(dir_ / "exports"), "a file where the folder would go");
}

}  // namespace
}  // namespace zephrel
