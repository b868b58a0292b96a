// The command object's dispatch and its three small operations.

#include "core/api.h"

#include <gtest/gtest.h>

#include "core/dispatcher.h"
#include "unit/api_fixture.h"

namespace zephrel {
namespace {

using testing::ApiTest;
using testing::write_file;
namespace fs = std::filesystem;

// Each operation is called with one argument too few and one too many, so save_file, which takes
// two, gets lists of one and three. The arguments are empty TextArgs, and since write_data answers
// a lone empty argument with false instead of throwing, it is the count that causes the exception
// here.
TEST_F(ApiTest, CallChecksNamesAndArgumentCounts) {
  struct Case {
    std::string_view op;
    std::size_t arity;
  } ops[] = {{"write_data", 1}, {"info", 0}, {"open_folder", 0}, {"open_url", 1}, {"save_file", 2}, {"pick_backup", 0}};
  for (const auto& c : ops) {
    // With an arity of 0, arity - 1 would wrap round to the largest std::size_t, and the vector's
    // constructor would throw before the operation was even called.
    if (c.arity > 0) {
      EXPECT_THROW(run_operation(api_, c.op, std::vector<TextArg>(c.arity - 1)), std::invalid_argument) << c.op;
    }
    EXPECT_THROW(run_operation(api_, c.op, std::vector<TextArg>(c.arity + 1)), std::invalid_argument) << c.op;
  }
  EXPECT_THROW(run_operation(api_, "unknown", {}), std::invalid_argument);
  // Names are compared with case: "info" is an operation, "Info" is not.
  EXPECT_THROW(run_operation(api_, "Info", {}), std::invalid_argument);
  EXPECT_THROW(run_operation(api_, "", {}), std::invalid_argument);
  // A refused call did nothing.
  EXPECT_FALSE(fs::exists(locations_.HOME));
  EXPECT_TRUE(window().dialogs.empty());
  EXPECT_TRUE(shell_.opened_folders.empty());
}

// Results come back as JSON text: booleans as bare true or false, paths as quoted strings.
TEST_F(ApiTest, CallGivesResultsAsJson) {
  EXPECT_EQ(run_operation(api_, "write_data", {"{\"ls\": {}}"}), "true");
  // An argument that is not text is no error for write_data; the call answers false.
  EXPECT_EQ(run_operation(api_, "write_data", {std::nullopt}), "false");
  EXPECT_EQ(run_operation(api_, "open_url", {"https://example.org/"}), "true");
  EXPECT_EQ(run_operation(api_, "open_url", {"ftp://example.org/"}), "false");
  EXPECT_EQ(run_operation(api_, "open_folder", {}), "true");
  // One answer is queued for each of the next two calls that ask for a path. An answer without a
  // path becomes the empty JSON string, not null and not an exception.
  window().answers = {std::nullopt, std::nullopt};
  EXPECT_EQ(run_operation(api_, "save_file", {"a.csv", "QUJD"}), "\"\"");
  EXPECT_EQ(run_operation(api_, "pick_backup", {}), "\"\"");
  // The chosen name holds a double quote, which would end the JSON string early if it were copied
  // as it is. The expected text therefore has a backslash before it: out"put.csv becomes
  // out\"put.csv.
  window().answers = {dir_ / "out\"put.csv"};
  EXPECT_EQ(run_operation(api_, "save_file", {"a.csv", "QUJD"}), "\"" + (dir_ / "out\\\"put.csv").string() + "\"");
}

TEST_F(ApiTest, InfoNamesTheFoldersAndVersionWithoutTouchingTheDisk) {
  const Info info = api_.info();
  EXPECT_EQ(info.path, locations_.HOME.string());
  EXPECT_EQ(info.backups, (locations_.HOME / "backups").string());
  EXPECT_EQ(info.version, ZEPHREL_EXPECTED_VERSION);
  EXPECT_FALSE(fs::exists(locations_.HOME));
  // The comparison is on the exact text, so the order of the keys and the blanks after colons and
  // commas are fixed too.
  EXPECT_EQ(run_operation(api_, "info", {}), "{\"path\": \"" + info.path + "\", \"backups\": \"" + info.backups +
                                       "\", \"version\": \"" ZEPHREL_EXPECTED_VERSION "\"}");
  // The same texts after the data folder has come and gone.
  fs::create_directories(locations_.BACKUP_DIR);
  // Creating and then removing the folder shows that the texts do not depend on whether it exists.
  fs::remove_all(locations_.HOME);
  const Info again = api_.info();
  EXPECT_EQ(again.path, info.path);
  EXPECT_EQ(again.backups, info.backups);
}

// The cases fit one rule: the text before the first colon, or the whole text if there is none,
// must equal http, https or mailto, with case and blanks counting. So "https ://example.org/"
// fails on the blank before its colon, while "http:not a url at all" passes because what follows
// the scheme is not checked here.
TEST_F(ApiTest, OpenUrlPassesOnlyTheThreeSchemesExactly) {
  struct Case {
    TextArg url;
    bool opened;
  } cases[] = {
      {"http://example.org/a?b=c", true},
      {"https://example.org/", true},
      {"mailto:someone@example.org", true},
      {"http", true},
      {"https", true},
      {"mailto", true},
      {"https:", true},
      {"http:not a url at all", true},
      {"HTTP://example.org/", false},
      {"Https://example.org/", false},
      {"MAILTO:someone@example.org", false},
      {"ftp://example.org/", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {" https://example.org/", false},
      {"xhttps://example.org/", false},
      {"https ://example.org/", false},
      {"httpsx", false},
      {"example.org", false},
      {"", false},
      {std::nullopt, false},
  };
  for (const auto& c : cases) {
    // The fake shell lives for the whole test, so its record is emptied before each case;
    // otherwise a refused URL would seem to have been opened by an earlier one.
    shell_.opened_urls.clear();
    const std::string shown = c.url ? "\"" + *c.url + "\"" : "not text";
    EXPECT_EQ(api_.open_url(c.url), c.opened) << shown;
    if (c.opened) {
      // An accepted URL reaches the shell once and unchanged.
      EXPECT_EQ(shell_.opened_urls, std::vector<std::string>{*c.url}) << shown;
    } else {
      EXPECT_TRUE(shell_.opened_urls.empty()) << shown;
    }
  }
}

// A control character anywhere refuses the whole URL, whatever its scheme: the codes below 0x20,
// 0x7F, and U+0080 to U+009F, which UTF-8 writes as 0xC2 followed by 0x80 to 0x9F. The explicit
// length of 24 keeps the NUL in its string, after the 20 characters of the address and before
// three more; without it the text would end at the NUL and be a valid link.
TEST_F(ApiTest, OpenUrlRefusesControlCharacters) {
  const std::string refused[] = {
      "https://example.org/\r\nX-Injected: 1",
      "mailto:a@example.org?subject=hi\nbcc=b@example.org",
      std::string("https://example.org/\0rest", 24),
      "https://example.org/\ttab",
      "https://example.org/\x1F",
      "https://example.org/\x7F",
      "https://example.org/\xC2\x85next-line",  // U+0085, C1
      "https://example.org/\xC2\x9F",
      "http\n",
  };
  for (const std::string& url : refused) {
    EXPECT_FALSE(api_.open_url(url)) << url;
  }
  EXPECT_TRUE(shell_.opened_urls.empty());
  // Neighbours of the refused ranges pass: U+00A0, escaped CR LF.
  EXPECT_TRUE(api_.open_url("https://example.org/\xC2\xA0"));
  EXPECT_TRUE(api_.open_url("mailto:a@example.org?body=line%0D%0Aline"));
}

// Parameter names are compared after percent-decoding and without regard to case, and both & and ;
// separate parameters. In "?%41TTACHMENT=/a;subject=s" the first name decodes to ATTACHMENT and
// goes, leaving "?subject=s". Values are not looked at, so subject=attach stays. When no parameter
// is left, the question mark goes too, and where one is cut out between others, the rest are
// joined with &.
TEST_F(ApiTest, OpenUrlDropsAttachParametersFromMailLinks) {
  struct Case {
    std::string url;
    std::string handed;
  } cases[] = {
      {"mailto:a@example.org?attach=/etc/passwd", "mailto:a@example.org"},
      {"mailto:a@example.org?subject=Hi&attachment=file:///home/u/data.json&body=x",
       "mailto:a@example.org?subject=Hi&body=x"},
      {"mailto:a@example.org?ATTACH=/a&Attachment=/b&attachments=/c", "mailto:a@example.org"},
      {"mailto:a@example.org?%61ttach=/a&subject=s", "mailto:a@example.org?subject=s"},
      {"mailto:a@example.org?%41TTACHMENT=/a;subject=s", "mailto:a@example.org?subject=s"},
      {"mailto:a@example.org?subject=s;attach=/a&body=b", "mailto:a@example.org?subject=s&body=b"},
      {"mailto:a@example.org?subject=attach&body=attachment", "mailto:a@example.org?subject=attach&body=attachment"},
      {"mailto:?to=a@example.org&attach", "mailto:?to=a@example.org"},
      {"mailto:a@example.org?subject=Hi%20there", "mailto:a@example.org?subject=Hi%20there"},
      {"mailto:a@example.org", "mailto:a@example.org"},
      {"mailto", "mailto"},
      // Web links keep their parameters: only mail programs read them as files.
      {"https://example.org/?attach=1", "https://example.org/?attach=1"},
  };
  for (const auto& c : cases) {
    shell_.opened_urls.clear();
    // Dropping a parameter is not a refusal: the call still answers true and the shortened link is
    // opened.
    EXPECT_TRUE(api_.open_url(c.url)) << c.url;
    EXPECT_EQ(shell_.opened_urls, std::vector<std::string>{c.handed}) << c.url;
  }
}

TEST_F(ApiTest, OpenFolderCreatesTheDataFolderAndShowsIt) {
  EXPECT_TRUE(api_.open_folder());
  EXPECT_TRUE(fs::is_directory(locations_.HOME));
  EXPECT_EQ(shell_.opened_folders, std::vector<fs::path>{locations_.HOME});

  // The second call finds the folder already there; it must neither fail nor disturb the data
  // file.
  write_file(locations_.DATA_FILE, "kept");
  EXPECT_TRUE(api_.open_folder());
  EXPECT_EQ(testing::read_file(locations_.DATA_FILE), "kept");
}

// A regular file at the folder's path makes creating the folder throw, and this has to happen
// before the shell is asked to show anything.
TEST_F(ApiTest, OpenFolderWithAFileInTheWayFailsBeforeAskingTheShell) {
  write_file(locations_.HOME, "a file where the data folder belongs");
  EXPECT_THROW(api_.open_folder(), fs::filesystem_error);
  EXPECT_TRUE(shell_.opened_folders.empty());
}

TEST_F(ApiTest, OpenFolderRefusedByTheDesktopFailsAfterCreatingTheFolder) {
  shell_.refuse_open_folder = true;
  // EXPECT_THROW also accepts derived types, and fs::filesystem_error is one, so the check that
  // the folder exists is what shows that creating it succeeded and the refusal came afterwards.
  EXPECT_THROW(api_.open_folder(), std::runtime_error);
  EXPECT_TRUE(fs::is_directory(locations_.HOME));
}

}  // namespace
}  // namespace zephrel
