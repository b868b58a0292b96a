#include "core/page_assembly.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <functional>
#include <vector>

#include "core/atomic_write.h"
#include "core/seed_writer.h"
#include "unit/temp_folder.h"

namespace zephrel {
namespace {

using testing::read_file;
using testing::TempFolder;
using testing::write_file;
namespace fs = std::filesystem;

constexpr std::string_view kBridge = "window.__NATIVE = {};";

std::string script_with(std::string_view seed, std::string_view bridge = kBridge) {
  return "window.__SEED=" + std::string(seed) + ";window.__APPVER=\"" ZEPHREL_EXPECTED_VERSION "\";\n" +
         std::string(bridge) + "\n";
}

TEST(StartupScriptTest, PiecesInOrderWithNothingBetween) {
  EXPECT_EQ(startup_script("null", "B"), "window.__SEED=null;window.__APPVER=\"" ZEPHREL_EXPECTED_VERSION "\";\nB\n");
}

TEST(StartupScriptTest, UnreadableNoticeFollowsTheVersionWithNoAngleBracketLeft) {
  const UnreadableRecordFile unreadable{"/home/u/</script><!--<SCRIPT>\"x\"\\/backups/unreadable_data_1.json",
                                        "line 1, column 1: begins with a byte-order mark (U+FEFF)"};
  const std::string script = startup_script("null", "B", &unreadable);
  EXPECT_EQ(script,
            "window.__SEED=null;window.__APPVER=\"0.3.0\";window.__UNREADABLE={\"kept\": "
            "\"/home/u/\\u003c/script>\\u003c!--\\u003cSCRIPT>\\\"x\\\"\\\\/backups/unreadable_data_1.json\", "
            "\"reason\": \"line 1, column 1: begins with a byte-order mark (U+FEFF)\"};\nB\n");
}

class BuildAppHtmlTest : public ::testing::Test {
 protected:
  BuildAppHtmlTest() : locations_(make_locations(dir_ / "home", dir_ / "res")) {
    write_file(res(locations_, "zephrel.html"), "<html><head><title>L</title></head><body></body></html>");
    write_file(res(locations_, "bridge.js"), kBridge);
  }

  // The page as written and the start-up script handed beside it.
  struct Built {
    std::string page;
    std::string script;
  };
  Built built() {
    const AssembledPage assembled = build_app_html(locations_);
    return {read_file(assembled.path), assembled.startup_script};
  }

  TempFolder dir_;
  Locations locations_;
};

TEST_F(BuildAppHtmlTest, FirstRunHasNullSeedAndGivesThePathInAppDir) {
  const AssembledPage assembled = build_app_html(locations_);
  EXPECT_EQ(assembled.path, locations_.APP_DIR / "index.html");
  EXPECT_EQ(read_file(assembled.path), "<html><head><title>L</title></head><body></body></html>");
  EXPECT_EQ(assembled.startup_script, script_with("null"));
  EXPECT_FALSE(fs::exists(temporary_sibling(assembled.path)));
  EXPECT_FALSE(fs::exists(locations_.DATA_FILE));
}

TEST_F(BuildAppHtmlTest, RecordFilesThatAreNoDocumentGiveNullSeed) {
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
    EXPECT_EQ(built().script, script_with("null")) << bytes;
    EXPECT_EQ(read_file(locations_.DATA_FILE), bytes) << "the record file is left as it was";
  }
  fs::remove(locations_.DATA_FILE);
  fs::create_directories(locations_.DATA_FILE);
  EXPECT_EQ(built().script, script_with("null")) << "a folder at the record file's place";
}

TEST_F(BuildAppHtmlTest, SeedIsTheWholeDocumentWithEndTagsBroken) {
  write_file(locations_.DATA_FILE,
             "{ \"ls\" : {\"名前</script>\": \"</script>在庫\", \"n\": 1.50, \"m\": 1E2, \"k\": 10},\n"
             "  \"extra\": [true, null] }");
  const Built page = built();
  EXPECT_EQ(page.script, script_with("{\"ls\": {\"名前<\\/script>\": \"<\\/script>在庫\", \"n\": 1.5, \"m\": 100.0, "
                                     "\"k\": 10}, \"extra\": [true, null]}"));
  EXPECT_EQ(page.page, "<html><head><title>L</title></head><body></body></html>") << "the seed stays out of the page";
}

TEST_F(BuildAppHtmlTest, LineEndsBecomeLfAndALeadingBomStays) {
  write_file(res(locations_, "zephrel.html"), "\xEF\xBB\xBF<head>\r\n<p>\r</p>\n\r\n</head>\r");
  write_file(res(locations_, "bridge.js"), "a();\r\nb();\rc();\r\n");
  const Built page = built();
  EXPECT_EQ(page.page, "\xEF\xBB\xBF<head>\n<p>\n</p>\n\n</head>\n");
  EXPECT_EQ(page.script, script_with("null", "a();\nb();\nc();\n"));
}

// The script no longer goes into the page, so no head end decides where, or whether, it runs.
TEST_F(BuildAppHtmlTest, PageIsWrittenAsReadWhateverItsHeadEnds) {
  const std::string_view pages[] = {
      "<head></head><body></body>",
      "<head></head></head>",
      "<head></HEAD>",
      "<head></head >",
      "</Head></head>",
      "<HEAD></HEAD><body>日本語</body>",
      "",
  };
  for (std::string_view text : pages) {
    write_file(res(locations_, "zephrel.html"), text);
    const Built page = built();
    EXPECT_EQ(page.page, text);
    EXPECT_EQ(page.script, script_with("null")) << text;
  }
}

TEST_F(BuildAppHtmlTest, ReplacesAnEarlierPageAndConsumesAStaleSibling) {
  const fs::path index = locations_.APP_DIR / "index.html";
  write_file(index, "an earlier page, longer than anything the new one holds ........................");
  write_file(temporary_sibling(index), "stale");
  build_app_html(locations_);
  EXPECT_EQ(read_file(index).find("earlier"), std::string::npos);
  EXPECT_FALSE(fs::exists(temporary_sibling(index)));
}

TEST_F(BuildAppHtmlTest, BrokenResourceFailsBeforeAnythingIsCreated) {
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
    write_file(res(locations_, "zephrel.html"), "<head></head>");
    write_file(res(locations_, "bridge.js"), kBridge);
    if (c.bytes) {
      write_file(res(locations_, c.name), *c.bytes);
    } else {
      fs::remove(res(locations_, c.name));
    }
    EXPECT_ANY_THROW(build_app_html(locations_)) << c.name;
    EXPECT_FALSE(fs::exists(locations_.APP_DIR)) << c.name;
  }
}

TEST_F(BuildAppHtmlTest, AppDirThatCannotBeCreatedFails) {
  write_file(locations_.APP_DIR, "a file where the app folder belongs");
  EXPECT_THROW(build_app_html(locations_), fs::filesystem_error);
  EXPECT_EQ(read_file(locations_.APP_DIR), "a file where the app folder belongs");
}

// The first start after a record file became unreadable keeps its bytes before any page exists
// that could save over them, and tells the page where they are.
class BuildStartPageTest : public BuildAppHtmlTest {
 protected:
  AssembledPage start() {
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
    if (!fs::exists(locations_.BACKUP_DIR)) return names;
    for (const auto& entry : fs::directory_iterator(locations_.BACKUP_DIR)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  static std::string notice(const fs::path& kept, std::string_view reason) {
    return "window.__UNREADABLE={\"kept\": \"" + kept.native() + "\", \"reason\": \"" + std::string(reason) + "\"};\n";
  }

  int second_ = 5;
  int clock_reads_ = 0;
};

TEST_F(BuildStartPageTest, UnreadableRecordFileIsKeptByteForByteAndNamedToThePage) {
  struct Case {
    std::string_view bytes;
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
    fs::remove_all(locations_.BACKUP_DIR);
    write_file(locations_.DATA_FILE, c.bytes);
    const AssembledPage started = start();
    const std::string& page = started.startup_script;
    const fs::path kept = fs::absolute(locations_.BACKUP_DIR / "unreadable_data_20250314_093005.json");
    EXPECT_EQ(kept_names(), std::vector<std::string>{"unreadable_data_20250314_093005.json"}) << c.bytes;
    EXPECT_EQ(read_file(kept), c.bytes);
    EXPECT_EQ(read_file(locations_.DATA_FILE), c.bytes);
    const std::size_t at = page.find("window.__APPVER=\"0.3.0\";window.__UNREADABLE={\"kept\": \"" + kept.native());
    ASSERT_NE(at, std::string::npos) << c.bytes;
    std::string reason = json_quote(c.reason);
    reason.pop_back();  // the reasons above may be the beginning only
    EXPECT_NE(page.find("\", \"reason\": " + reason), std::string::npos) << c.bytes << "\n" << page;
    EXPECT_TRUE(page.starts_with("window.__SEED=null;"));
    EXPECT_EQ(read_file(started.path).find("__UNREADABLE"), std::string::npos) << "the notice stays out of the page";
  }
}

TEST_F(BuildStartPageTest, SameBytesAreKeptOnceChangedBytesAgain) {
  write_file(locations_.DATA_FILE, "{\"ls\": {\"a\": 1");
  start();
  second_ = 6;
  const std::string page = start().startup_script;
  EXPECT_EQ(kept_names(), std::vector<std::string>{"unreadable_data_20250314_093005.json"});
  EXPECT_NE(page.find(fs::absolute(locations_.BACKUP_DIR / "unreadable_data_20250314_093005.json").native()),
            std::string::npos)
      << "the copy kept earlier is named again";

  write_file(locations_.DATA_FILE, "{\"ls\": {\"a\": 1}");  // a longer, still broken text
  second_ = 7;
  start();
  EXPECT_EQ(kept_names(), (std::vector<std::string>{"unreadable_data_20250314_093005.json",
                                                    "unreadable_data_20250314_093007.json"}));
  EXPECT_EQ(read_file(locations_.BACKUP_DIR / "unreadable_data_20250314_093007.json"), "{\"ls\": {\"a\": 1}");
}

TEST_F(BuildStartPageTest, NothingToKeepGivesThePageExactlyAsBefore) {
  const auto prepare = std::vector<std::function<void()>>{
      [] {},  // no record file
      [this] { write_file(locations_.DATA_FILE, "{\"ls\": {\"n\": 1}}"); },
      [this] { fs::create_directories(locations_.DATA_FILE); },
      [this] { ASSERT_EQ(::mkfifo(locations_.DATA_FILE.c_str(), 0600), 0); },
      [this] { fs::create_symlink(dir_ / "nowhere", locations_.DATA_FILE); },
  };
  for (std::size_t i = 0; i < prepare.size(); ++i) {
    fs::remove_all(locations_.HOME);
    fs::create_directories(locations_.HOME);
    prepare[i]();
    const AssembledPage started = start();
    const Built page = built();
    EXPECT_EQ(read_file(started.path), page.page) << "case " << i;
    EXPECT_EQ(started.startup_script, page.script) << "case " << i;
    EXPECT_EQ(started.startup_script.find("__UNREADABLE"), std::string::npos) << "case " << i;
    EXPECT_FALSE(fs::exists(locations_.BACKUP_DIR)) << "case " << i;
  }
  EXPECT_EQ(clock_reads_, 0);
}

// Without a copy, the first save would replace the only one: the start ends before the page.
TEST_F(BuildStartPageTest, CopyThatCannotBeMadeEndsTheStartBeforeThePage) {
  write_file(locations_.DATA_FILE, "\xEF\xBB\xBF{\"ls\": {}}");
  write_file(locations_.BACKUP_DIR, "a file where the backups folder belongs");
  EXPECT_THROW(start(), fs::filesystem_error);
  EXPECT_FALSE(fs::exists(locations_.APP_DIR));
  EXPECT_EQ(read_file(locations_.DATA_FILE), "\xEF\xBB\xBF{\"ls\": {}}");
}

}  // namespace
}  // namespace zephrel
