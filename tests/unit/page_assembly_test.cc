/*
 * Checks how the start page is put together: the record file becomes a seed, which joins the
 * version and the bridge script in one script element, placed before the page's first head end tag
 * and written to index.html in the app folder. The text functions are tested alone first.
 * BuildAppHtmlTest then runs the whole path in a temporary folder with small resources, and
 * BuildStartPageTest adds the step before it, where an unreadable record file is copied to the
 * backups folder and named to the page. Tests change the files on disk and build again, so a
 * result rests on what lies there at that call.
 */
#include "core/page_assembly.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <functional>
#include <vector>

#include "core/atomic_write.h"
#include "core/base64.h"
#include "core/seed_writer.h"
#include "unit/temp_folder.h"

namespace zephrel {
namespace {

using testing::read_file;
using testing::TempFolder;
using testing::write_file;
namespace fs = std::filesystem;

constexpr std::string_view BRIDGE = "window.__NATIVE = {};";

// Spells the expected element out by hand instead of calling startup_script, so a change in the
// real one shows up as a difference. A line end is added after the bridge even if the bridge
// already ends in one.
std::string script_with(std::string_view seed, std::string_view bridge = BRIDGE) {
  return "<script>window.__SEED=" + std::string(seed) + ";window.__APPVER=\"" ZEPHREL_EXPECTED_VERSION "\";\n" + std::string(bridge) +
         "\n</script>\n";
}

TEST(StartupScriptTest, PiecesInOrderWithNothingBetween) {
  EXPECT_EQ(startup_script("null", "B"),
            "<script>window.__SEED=null;window.__APPVER=\"" ZEPHREL_EXPECTED_VERSION "\";\nB\n</script>\n");
}

TEST(StartupScriptTest, UnreadableNoticeFollowsTheVersionWithNoAngleBracketLeft) {
  UnreadableRecordFile unreadable{"/home/u/</script><!--<SCRIPT>\"x\"\\/backups/unreadable_data_1.json",
                                  "line 1, column 1: begins with a byte-order mark (U+FEFF)", std::nullopt,
                                  std::nullopt};
  // Bytes that are not there leave out the "data" member altogether, while a backup that is not
  // there is written as null.
  EXPECT_EQ(startup_script("null", "B", &unreadable),
            "<script>window.__SEED=null;window.__APPVER=\"0.3.0\";window.__UNREADABLE={\"kept\": "
            "\"/home/u/\\u003c/script>\\u003c!--\\u003cSCRIPT>\\\"x\\\"\\\\/backups/unreadable_data_1.json\", "
            "\"reason\": \"line 1, column 1: begins with a byte-order mark (U+FEFF)\", \"backup\": null};\nB\n"
            "</script>\n");

  // The bytes travel as Base64, whatever they hold; so does the offered backup.
  unreadable.bytes = std::string("\xEF\xBB\xBF</script>", 12);
  unreadable.backup = DailyBackupOffer{"Zephrel_data_2025-03-13.json", "2025-03-13", "{\"ls\": {}}"};
  // Base64 has no "<" in its alphabet, so the contents need no further escaping. The 12 bytes (3
  // of the mark, 9 of the tag) give 16 characters without padding; the 10 bytes of the backup give
  // 16 with "==".
  EXPECT_EQ(startup_script("null", "B", &unreadable),
            "<script>window.__SEED=null;window.__APPVER=\"0.3.0\";window.__UNREADABLE={\"kept\": "
            "\"/home/u/\\u003c/script>\\u003c!--\\u003cSCRIPT>\\\"x\\\"\\\\/backups/unreadable_data_1.json\", "
            "\"reason\": \"line 1, column 1: begins with a byte-order mark (U+FEFF)\", \"data\": \"77u/PC9zY3JpcHQ+\", "
            "\"backup\": {\"name\": \"Zephrel_data_2025-03-13.json\", \"date\": \"2025-03-13\", "
            "\"data\": \"eyJscyI6IHt9fQ==\"}};\nB\n</script>\n");
}

TEST(InsertBeforeHeadEndTest, OnlyTheFirstExactLowerCaseEndTag) {
  // The page is searched as plain text, not parsed: a different case or a space before ">" is no
  // match, and a page without a match comes back unchanged.
  struct Case {
    std::string_view page;
    std::string_view expected;
  } cases[] = {
      {"<head></head><body></body>", "<head>S</head><body></body>"},
      {"<head></head></head>", "<head>S</head></head>"},
      {"<head></HEAD>", "<head></HEAD>"},
      {"<head></head >", "<head></head >"},
      {"</Head></head>", "</Head>S</head>"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(insert_before_head_end(c.page, "S"), c.expected) << c.page;
  // The inserted text is never searched.
  EXPECT_EQ(insert_before_head_end("<head></head>", "</head>"), "<head></head></head>");
}

// Starts each test as a first run: both resources exist, but there is no record file, app folder
// or backups folder.
class BuildAppHtmlTest : public ::testing::Test {
 protected:
  BuildAppHtmlTest() : locations_(make_locations(dir_ / "home", dir_ / "res")) {
    write_file(res(locations_, "zephrel.html"), "<html><head><title>L</title></head><body></body></html>");
    write_file(res(locations_, "bridge.js"), BRIDGE);
  }

  // Reads the page back through the returned path, so the tests judge the file on disk.
  std::string built() { return read_file(build_app_html(locations_)); }

  // Must stay declared before locations_, which is initialised from it; members are initialised in
  // the order of their declaration.
  TempFolder dir_;
  Locations locations_;
};

TEST_F(BuildAppHtmlTest, FirstRunHasNullSeedAndGivesThePathInAppDir) {
  const fs::path page = build_app_html(locations_);
  EXPECT_EQ(page, locations_.APP_DIR / "index.html");
  EXPECT_EQ(read_file(page), "<html><head><title>L</title>" + script_with("null") + "</head><body></body></html>");
  EXPECT_FALSE(fs::exists(temporary_sibling(page)));
  // Building reads the record file but must not create one on a first run.
  EXPECT_FALSE(fs::exists(locations_.DATA_FILE));
}

TEST_F(BuildAppHtmlTest, RecordFilesThatAreNoDocumentGiveNullSeed) {
  // A seed needs well-formed UTF-8 without a byte-order mark, holding one JSON object and nothing
  // after it, whose member "ls" is itself an object. Each entry breaks one of these conditions.
  const std::string_view files[] = {
      "",
      "   \n",
      "\xEF\xBB\xBF{\"ls\": {}}",
      "[{\"ls\": {}}]",
      "{\"items\": {}}",
      "{\"ls\": []}",
      "{\"ls\": {}} x",
      "{\"ls\": {\"a\": \"\xC0\xAF\"}}",
  };
  for (std::string_view bytes : files) {
    write_file(locations_.DATA_FILE, bytes);
    EXPECT_NE(built().find(script_with("null")), std::string::npos) << bytes;
    EXPECT_EQ(read_file(locations_.DATA_FILE), bytes) << "the record file is left as it was";
  }
  // The file has to go first, since a folder cannot be created over it.
  fs::remove(locations_.DATA_FILE);
  fs::create_directories(locations_.DATA_FILE);
  EXPECT_NE(built().find(script_with("null")), std::string::npos) << "a folder at the record file's place";
}

TEST_F(BuildAppHtmlTest, SeedIsTheWholeDocumentWithEndTagsBroken) {
  // The seed is written anew from the parsed document, not copied: spacing is made uniform, 1.50
  // becomes 1.5 and 1E2 becomes 100.0, while the integer 10 stays an integer. Members beside "ls"
  // are kept. "</" becomes "<\/" in names as well as values, which JavaScript reads back as the
  // same text.
  write_file(locations_.DATA_FILE,
             "{ \"ls\" : {\"名前</script>\": \"</script>在庫\", \"n\": 1.50, \"m\": 1E2, \"k\": 10},\n"
             "  \"extra\": [true, null] }");
  EXPECT_NE(built().find(script_with("{\"ls\": {\"名前<\\/script>\": \"<\\/script>在庫\", \"n\": 1.5, \"m\": 100.0, "
                                     "\"k\": 10}, \"extra\": [true, null]}")),
            std::string::npos);
}

TEST_F(BuildAppHtmlTest, LineEndsBecomeLfAndALeadingBomStays) {
  // A CR LF pair counts as one line end and a lone CR as another, so "\n\r\n" becomes two line
  // feeds, not three.
  write_file(res(locations_, "zephrel.html"), "\xEF\xBB\xBF<head>\r\n<p>\r</p>\n\r\n</head>\r");
  write_file(res(locations_, "bridge.js"), "a();\r\nb();\rc();\r\n");
  // The bridge's own last line end and the one the script adds both stay, which leaves an empty
  // line before the closing tag.
  EXPECT_EQ(built(), "\xEF\xBB\xBF<head>\n<p>\n</p>\n\n" + script_with("null", "a();\nb();\nc();\n") + "</head>\n");
}

TEST_F(BuildAppHtmlTest, PageWithoutHeadEndIsWrittenWithoutScript) {
  // The upper-case tag gives no place to insert, so seed and bridge are left out, yet the build
  // succeeds.
  write_file(res(locations_, "zephrel.html"), "<HEAD></HEAD><body>日本語</body>");
  EXPECT_EQ(built(), "<HEAD></HEAD><body>日本語</body>");
}

TEST_F(BuildAppHtmlTest, ReplacesAnEarlierPageAndConsumesAStaleSibling) {
  const fs::path index = locations_.APP_DIR / "index.html";
  write_file(index, "an earlier page, longer than anything the new one holds ........................");
  // A sibling left by a write that broke off must neither stop the next build nor stay behind.
  write_file(temporary_sibling(index), "stale");
  build_app_html(locations_);
  EXPECT_EQ(read_file(index).find("earlier"), std::string::npos);
  EXPECT_FALSE(fs::exists(temporary_sibling(index)));
}

TEST_F(BuildAppHtmlTest, BrokenResourceFailsBeforeAnythingIsCreated) {
  // The bytes given here are not well-formed UTF-8; the last entry ends after two bytes of a
  // three-byte character.
  struct Case {
    const char* name;
    std::optional<std::string_view> bytes;  // nothing: the file is missing
  } cases[] = {
      {"zephrel.html", std::nullopt},
      {"bridge.js", std::nullopt},
      {"zephrel.html", "<head>\xFF</head>"},
      {"bridge.js", "\xC0\xAF"},           // overlong "/"
      {"bridge.js", "\xED\xA0\x80"},       // an encoded surrogate
      {"zephrel.html", "<head>\xE3\x81"},  // truncated at the end
  };
  for (const auto& c : cases) {
    // Both resources are made good again first, because the case before removed or spoiled one of
    // them and would otherwise cause this failure too.
    write_file(res(locations_, "zephrel.html"), "<head></head>");
    write_file(res(locations_, "bridge.js"), BRIDGE);
    if (c.bytes) {
      write_file(res(locations_, c.name), *c.bytes);
    } else {
      fs::remove(res(locations_, c.name));
    }
    EXPECT_ANY_THROW(build_app_html(locations_)) << c.name;
    // Both resources must be read and checked before the app folder is made; this holds for each
    // case because no earlier one creates the folder.
    EXPECT_FALSE(fs::exists(locations_.APP_DIR)) << c.name;
  }
}

TEST_F(BuildAppHtmlTest, AppDirThatCannotBeCreatedFails) {
  // A regular file at this path makes creating the folder fail; it must not be removed to make
  // room.
  write_file(locations_.APP_DIR, "a file where the app folder belongs");
  EXPECT_THROW(build_app_html(locations_), fs::filesystem_error);
  EXPECT_EQ(read_file(locations_.APP_DIR), "a file where the app folder belongs");
}

// The first start after a record file became unreadable keeps its bytes before any page exists
// that could save over them, and tells the page where they are.
class BuildStartPageTest : public BuildAppHtmlTest {
 protected:
  // Runs a start with a fixed clock. The fields of std::tm count years from 1900 and months from
  // 0, so this is 2025-03-14 09:30 and second_ seconds; with 5, a copy is named
  // unreadable_data_20250314_093005.json.
  fs::path start() {
    return build_start_page(locations_, [this] {
      ++clock_reads_;
      std::tm t{};
      t.tm_year = 2025 - 1900;
      t.tm_mon = 2;
      t.tm_mday = 14;
      t.tm_hour = 9;
      t.tm_min = 30;
      t.tm_sec = second_;
      return t;
    });
  }

  std::vector<std::string> kept_names() const {
    std::vector<std::string> names;
    // Iterating a folder that does not exist would throw; here it simply means that nothing was
    // kept.
    if (!fs::exists(locations_.BACKUP_DIR)) return names;
    for (const auto& entry : fs::directory_iterator(locations_.BACKUP_DIR)) names.push_back(entry.path().filename());
    // Directory iteration has no defined order, so the names are sorted before they are compared.
    std::sort(names.begin(), names.end());
    return names;
  }

  // Goes into the copy's name, so a test that changes it between starts can tell which start made
  // a copy.
  int second_ = 5;
  int clock_reads_ = 0;
};

TEST_F(BuildStartPageTest, UnreadableRecordFileIsKeptByteForByteAndNamedToThePage) {
  struct Case {
    std::string_view bytes;
    // Columns count from 1 and point at the place of the trouble: the second text has 14
    // characters and breaks off, so its reason names column 15, just past the end.
    std::string_view reason;
  } cases[] = {
      {"\xEF\xBB\xBF{\"ls\": {}}", "line 1, column 1: begins with a byte-order mark (U+FEFF)"},
      {"{\"ls\": {\"a\": 1", "line 1, column 15: "},
      {"{\"ls\": {\"a\": \"\xFF\"}}", "line 1, column 15: not well-formed UTF-8"},
      {"", "line 1, column 1: "},
      {"[{\"ls\": {}}]", "line 1, column 1: the value is not an object"},
      {"{\"items\": {}}", "member \"ls\" is missing"},
      {"{\"ls\": []}", "line 1, column 8: member \"ls\" is not an object"},
  };
  for (const auto& c : cases) {
    // Clears the copy of the case before, so that the single name expected below belongs to this
    // one.
    fs::remove_all(locations_.BACKUP_DIR);
    write_file(locations_.DATA_FILE, c.bytes);
    const std::string page = read_file(start());
    const fs::path kept = fs::absolute(locations_.BACKUP_DIR / "unreadable_data_20250314_093005.json");
    EXPECT_EQ(kept_names(), std::vector<std::string>{"unreadable_data_20250314_093005.json"}) << c.bytes;
    EXPECT_EQ(read_file(kept), c.bytes);
    EXPECT_EQ(read_file(locations_.DATA_FILE), c.bytes);
    // The search text begins with the version, so it also pins that the notice follows directly
    // after it, and that the path given to the page is absolute.
    const std::size_t at = page.find("window.__APPVER=\"0.3.0\";window.__UNREADABLE={\"kept\": \"" + kept.native());
    ASSERT_NE(at, std::string::npos) << c.bytes;
    std::string reason = json_quote(c.reason);
    reason.pop_back();  // the reasons above may be the beginning only
    EXPECT_NE(page.find("\", \"reason\": " + reason), std::string::npos) << c.bytes << "\n" << page;
    EXPECT_NE(page.find("<script>window.__SEED=null;"), std::string::npos);
  }
}

TEST_F(BuildStartPageTest, SameBytesAreKeptOnceChangedBytesAgain) {
  write_file(locations_.DATA_FILE, "{\"ls\": {\"a\": 1");
  start();
  // A second copy would now be named after second 6, so finding just the name with 05 shows that
  // the same bytes were recognised and not copied again.
  second_ = 6;
  const std::string page = read_file(start());
  EXPECT_EQ(kept_names(), std::vector<std::string>{"unreadable_data_20250314_093005.json"});
  EXPECT_NE(page.find(fs::absolute(locations_.BACKUP_DIR / "unreadable_data_20250314_093005.json").native()),
            std::string::npos)
      << "the copy kept earlier is named again";

  write_file(locations_.DATA_FILE, "{\"ls\": {\"a\": 1}");  // a longer, still broken text
  second_ = 7;
  // Changed bytes get a copy of their own under the new time, and the earlier copy stays.
  start();
  EXPECT_EQ(kept_names(), (std::vector<std::string>{"unreadable_data_20250314_093005.json",
                                                    "unreadable_data_20250314_093007.json"}));
  EXPECT_EQ(read_file(locations_.BACKUP_DIR / "unreadable_data_20250314_093007.json"), "{\"ls\": {\"a\": 1}");
}

TEST_F(BuildStartPageTest, NothingToKeepGivesThePageExactlyAsBefore) {
  // None of these leaves unreadable bytes to keep: the path is empty, holds a good document, or is
  // a folder, a pipe or a link to nothing.
  const auto prepare = std::vector<std::function<void()>>{
      [] {},  // no record file
      [this] { write_file(locations_.DATA_FILE, "{\"ls\": {\"n\": 1}}"); },
      [this] { fs::create_directories(locations_.DATA_FILE); },
      [this] { ASSERT_EQ(::mkfifo(locations_.DATA_FILE.c_str(), 0600), 0); },
      [this] { fs::create_symlink(dir_ / "nowhere", locations_.DATA_FILE); },
  };
  for (std::size_t i = 0; i < prepare.size(); ++i) {
    // The whole data folder is cleared because each case puts a different kind of entry at the
    // same path.
    fs::remove_all(locations_.HOME);
    fs::create_directories(locations_.HOME);
    prepare[i]();
    // Read into a string before built() runs, since that call writes the same index.html again.
    const std::string started = read_file(start());
    EXPECT_EQ(started, built()) << "case " << i;
    EXPECT_EQ(started.find("__UNREADABLE"), std::string::npos) << "case " << i;
    EXPECT_FALSE(fs::exists(locations_.BACKUP_DIR)) << "case " << i;
  }
  // The clock is asked only when a copy needs a name.
  EXPECT_EQ(clock_reads_, 0);
}

// The page is offered what it can recover from: the kept bytes, and the newest daily backup that
// still reads, with its date.
TEST_F(BuildStartPageTest, KeptBytesAndNewestReadableDailyBackupGoToThePage) {
  // Without the byte-order mark this would be a good document; the mark alone makes it unreadable.
  const std::string broken = "\xEF\xBB\xBF{\"ls\": {\"a\": \"1\"}}";
  write_file(locations_.DATA_FILE, broken);
  write_file(locations_.BACKUP_DIR / "Zephrel_data_2025-03-11.json", "{\"ls\": {\"day\": \"11\"}}");
  write_file(locations_.BACKUP_DIR / "Zephrel_data_2025-03-12.json", "{\"ls\": {\"day\": \"12\"}}");
  // The newest by date, but it does not parse, so the offer has to go back one day to the 12th.
  write_file(locations_.BACKUP_DIR / "Zephrel_data_2025-03-13.json", "{\"ls\": {\"day\": ");  // cut short
  write_file(locations_.BACKUP_DIR / "Zephrel_data_copy.json", "{\"ls\": {}}");  // no date in its name
  const std::string page = read_file(start());
  EXPECT_NE(page.find("\"data\": \"" + encode_base64(broken) + "\""), std::string::npos) << page;
  EXPECT_NE(page.find("\"backup\": {\"name\": \"Zephrel_data_2025-03-12.json\", \"date\": \"2025-03-12\", \"data\": \"" +
                      encode_base64("{\"ls\": {\"day\": \"12\"}}") + "\"}};"),
            std::string::npos)
      << page;

  // None that reads: no offer.
  fs::remove(locations_.BACKUP_DIR / "Zephrel_data_2025-03-11.json");
  fs::remove(locations_.BACKUP_DIR / "Zephrel_data_2025-03-12.json");
  // What remains is the backup cut short and the one without a date, and neither can be offered.
  EXPECT_NE(read_file(start()).find("\"backup\": null};"), std::string::npos);
}

// Without a copy, the first save would replace the only one: the start ends before the page.
TEST_F(BuildStartPageTest, CopyThatCannotBeMadeEndsTheStartBeforeThePage) {
  write_file(locations_.DATA_FILE, "\xEF\xBB\xBF{\"ls\": {}}");
  write_file(locations_.BACKUP_DIR, "a file where the backups folder belongs");
  EXPECT_THROW(start(), fs::filesystem_error);
  // The missing app folder shows that the copy is attempted before any part of the page is
  // written.
  EXPECT_FALSE(fs::exists(locations_.APP_DIR));
  EXPECT_EQ(read_file(locations_.DATA_FILE), "\xEF\xBB\xBF{\"ls\": {}}");
}

}  // namespace
}  // namespace zephrel
