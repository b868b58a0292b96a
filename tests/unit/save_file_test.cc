// Exporting a file through the save dialog.

#include <gtest/gtest.h>

#include "core/atomic_write.h"
#include "core/export_target.h"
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
  // dir_ belongs to the base class and so exists before this initialiser runs. The exports folder
  // is not created here; save_file has to do it.
  fs::path out_ = dir_ / "exports" / "inventory.csv";
};

// QUJD decodes to ABC and REVG to DEF, with the line break between them skipped. From the page's
// full Windows path only the last part is proposed to the user. The new content goes through a
// sibling file, which must be gone afterwards.
TEST_F(SaveFileTest, WritesTheDecodedBytesWhereTheUserChose) {
  window().answers = {out_};
  EXPECT_EQ(api_.save_file("C:\\Users\\u\\inventory.csv", "QUJD\r\nREVG"), out_.string());
  EXPECT_EQ(read_file(out_), "ABCDEF");
  EXPECT_FALSE(fs::exists(temporary_sibling(out_)));
  ASSERT_EQ(window().dialogs.size(), 1u);
  EXPECT_EQ(window().dialogs[0].kind, ShownDialog::Kind::Save);
  EXPECT_EQ(window().dialogs[0].proposed_name, "inventory.csv");
}

// The old content is longer than the new, so writing over it without truncation would leave a tail
// behind. A sibling from an earlier failure must not block the export.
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

// Each of the three calls uses up one answer, and nullopt cancels the dialog, so only its start
// folder matters. That is the home folder until something named Downloads exists, even a plain
// file.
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

// Both nullopt and an empty path count as cancelling, hence two answers and two calls for each
// content. Broken or absent base64 must not throw here, since it is looked at only once a target
// is chosen.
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

// QUI lacks its padding and QQ= has one sign too few; the others are a non-ASCII character and no
// content at all. Decoding has to come before the folder is created, or a failed call would leave
// an empty exports folder.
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

// A missing name and an unknown home folder must fail before the user is asked for anything. The
// dialogs are counted before the window is reset.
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
  // A file cannot be renamed over a folder, so the failure comes at the last step, when the
  // sibling is already complete.
  EXPECT_THROW(api_.save_file("inventory.csv", "QUJD"), fs::filesystem_error);
  EXPECT_EQ(read_file(out_ / "inside"), "kept");
  EXPECT_EQ(read_file(temporary_sibling(out_)), "ABC");
}

// A plain file holds the name of the parent folder, so creating that folder fails and the file
// must survive.
TEST_F(SaveFileTest, FolderThatCannotBeCreatedFails) {
  write_file(dir_ / "exports", "a file where the folder would go");
  window().answers = {out_};
  EXPECT_THROW(api_.save_file("inventory.csv", "QUJD"), fs::filesystem_error);
  EXPECT_EQ(read_file(dir_ / "exports"), "a file where the folder would go");
}

// The program's own files are no place for an export: the call fails with a message in the
// page's language, and nothing is written or removed anywhere.
class OwnFileTest : public SaveFileTest {
 protected:
  // Puts one of each protected kind in place: the record file, the page and a daily backup.
  OwnFileTest() {
    write_file(locations_.DATA_FILE, RECORDS);
    write_file(locations_.APP_DIR / "index.html", "<html>page</html>");
    write_file(locations_.BACKUP_DIR / "Zephrel_data_2025-03-13.json", RECORDS);
  }

  // Tries an export to `target` and checks that it was refused for `file`'s reason.
  void expect_refused(const fs::path& target, OwnFile file) {
    // The snapshot covers the whole test folder, so a leftover sibling would show as well as a
    // changed file. A filesystem_error is also a runtime_error and would be caught below;
    // comparing the message with export_refusal tells a refusal from a failed write.
    const auto before = tree(dir_.path());
    for (const std::string lang : {"en", "ja", "ja-JP", ""}) {
      window().page_lang = lang;
      window().answers = {target};
      try {
        api_.save_file("inventory.csv", "QUJD");
        ADD_FAILURE() << "written: " << target;
      } catch (const std::runtime_error& error) {
        EXPECT_EQ(error.what(), export_refusal(file, lang)) << target;
      }
      EXPECT_EQ(tree(dir_.path()), before) << target;
    }
  }

  static constexpr std::string_view RECORDS = "{\"ls\": {\"k\": \"v\"}}";
};

// The paths with . and .. show that a target is not judged by its spelling. In the backup folder
// the name alone decides: Zephrel_data_ in front and .json at the end, in any case, even with
// nothing between.
TEST_F(OwnFileTest, ExportsOverTheProgramsOwnFilesAreRefused) {
  const fs::path home = locations_.HOME;
  const fs::path backups = locations_.BACKUP_DIR;
  const struct {
    fs::path target;
    OwnFile file;
  } cases[] = {
      {locations_.DATA_FILE, OwnFile::kRecordFile},
      {home / "." / "data.json", OwnFile::kRecordFile},
      {home / "backups" / ".." / "data.json", OwnFile::kRecordFile},
      {locations_.APP_DIR / "index.html", OwnFile::kPage},
      {home / "app" / "." / "index.html", OwnFile::kPage},
      // Retention's names, whatever their case, those there and those not there yet.
      {backups / "Zephrel_data_2025-03-13.json", OwnFile::kDailyBackup},
      {backups / "Zephrel_data_2025-03-14.json", OwnFile::kDailyBackup},
      {backups / "zephrel_DATA_copy.JSON", OwnFile::kDailyBackup},
      {backups / "Zephrel_data_.json", OwnFile::kDailyBackup},
      {home / "app" / ".." / "backups" / "Zephrel_data_x.json", OwnFile::kDailyBackup},
  };
  for (const auto& c : cases) expect_refused(c.target, c.file);

  // Not there yet, the record file is still its own place.
  fs::remove(locations_.DATA_FILE);
  // With the file gone there is nothing on disk to compare the target with, so the place itself
  // has to be recognised.
  expect_refused(locations_.DATA_FILE, OwnFile::kRecordFile);
  EXPECT_TRUE(window().loaded_pages.empty());
}

// A hard link has a path of its own, so resolving links cannot reveal it; only the file's identity
// can. The last target does not exist yet, so its folder has to be resolved through the link
// before the name is judged.
TEST_F(OwnFileTest, ThroughLinksTheyAreRefusedToo) {
  const fs::path elsewhere = dir_ / "elsewhere";
  fs::create_directories(elsewhere);
  fs::create_symlink(locations_.DATA_FILE, elsewhere / "records.csv");
  fs::create_hard_link(locations_.DATA_FILE, elsewhere / "hard.csv");
  fs::create_directory_symlink(locations_.HOME, elsewhere / "home-link");
  expect_refused(elsewhere / "records.csv", OwnFile::kRecordFile);
  expect_refused(elsewhere / "hard.csv", OwnFile::kRecordFile);
  expect_refused(elsewhere / "home-link" / "data.json", OwnFile::kRecordFile);
  expect_refused(elsewhere / "home-link" / "app" / "index.html", OwnFile::kPage);
  expect_refused(elsewhere / "home-link" / "backups" / "Zephrel_data_new.json", OwnFile::kDailyBackup);
}

// The limits of the refusal: a further .csv ending, another .json name among the backups, and the
// protected names in a different folder are all allowed. The own files are read again at the end
// to show that no export touched them.
TEST_F(OwnFileTest, EveryOtherPlaceInTheDataFolderTakesExportsAsBefore) {
  const fs::path home = locations_.HOME;
  const fs::path backups = locations_.BACKUP_DIR;
  const fs::path targets[] = {
      home / "data.json.csv",
      home / "inventory.csv",
      locations_.APP_DIR / "index.html.csv",
      backups / "inventory.csv",
      backups / "before_restore_20250314_093005.json",
      backups / "Zephrel_data_2025-03-14.json.csv",
      dir_ / "elsewhere" / "data.json",
      dir_ / "elsewhere" / "Zephrel_data_2025-03-14.json",
  };
  for (const fs::path& target : targets) {
    window().answers = {target};
    EXPECT_EQ(api_.save_file("inventory.csv", "QUJD"), target.string());
    EXPECT_EQ(read_file(target), "ABC") << target;
  }
  EXPECT_EQ(read_file(locations_.DATA_FILE), RECORDS);
  EXPECT_EQ(read_file(locations_.APP_DIR / "index.html"), "<html>page</html>");
  EXPECT_EQ(read_file(backups / "Zephrel_data_2025-03-13.json"), RECORDS);
}

// A language without its own text, or none at all, falls back to English, and ja-JP is treated as
// ja.
TEST(ExportRefusalTest, SpeaksThePagesLanguage) {
  for (OwnFile file : {OwnFile::kRecordFile, OwnFile::kPage, OwnFile::kDailyBackup}) {
    const std::string english = export_refusal(file, "en");
    EXPECT_NE(english.find("Nothing was saved."), std::string::npos);
    EXPECT_EQ(export_refusal(file, ""), english);
    EXPECT_EQ(export_refusal(file, "fr"), english);
    EXPECT_NE(export_refusal(file, "ja"), english);
    EXPECT_EQ(export_refusal(file, "ja-JP"), export_refusal(file, "ja"));
    EXPECT_NE(export_refusal(file, "ja").find("何も保存していません"), std::string::npos);
  }
}

}  // namespace
}  // namespace zephrel
