#include "core/page_assembly.h"

#include <gtest/gtest.h>

#include "core/atomic_write.h"
#include "unit/temp_folder.h"

namespace zephrel {
namespace {

using testing::read_file;
using testing::TempFolder;
using testing::write_file;
namespace fs = std::filesystem;

constexpr std::string_view kBridge = "window.__NATIVE = {};";

std::string script_with(std::string_view seed, std::string_view bridge = kBridge) {
  return "<script>window.__SEED=" + std::string(seed) + ";window.__APPVER=\"" ZEPHREL_EXPECTED_VERSION "\";\n" + std::string(bridge) +
         "\n</script>\n";
}

TEST(StartupScriptTest, PiecesInOrderWithNothingBetween) {
  EXPECT_EQ(startup_script("null", "B"),
            "<script>window.__SEED=null;window.__APPVER=\"" ZEPHREL_EXPECTED_VERSION "\";\nB\n</script>\n");
}

TEST(InsertBeforeHeadEndTest, OnlyTheFirstExactLowerCaseEndTag) {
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

class BuildAppHtmlTest : public ::testing::Test {
 protected:
  BuildAppHtmlTest() : locations_(make_locations(dir_ / "home", dir_ / "res")) {
    write_file(res(locations_, "zephrel.html"), "<html><head><title>L</title></head><body></body></html>");
    write_file(res(locations_, "bridge.js"), kBridge);
  }

  std::string built() { return read_file(build_app_html(locations_)); }

  TempFolder dir_;
  Locations locations_;
};

TEST_F(BuildAppHtmlTest, FirstRunHasNullSeedAndGivesThePathInAppDir) {
  const fs::path page = build_app_html(locations_);
  EXPECT_EQ(page, locations_.APP_DIR / "index.html");
  EXPECT_EQ(read_file(page), "<html><head><title>L</title>" + script_with("null") + "</head><body></body></html>");
  EXPECT_FALSE(fs::exists(temporary_sibling(page)));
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
    EXPECT_NE(built().find(script_with("null")), std::string::npos) << bytes;
    EXPECT_EQ(read_file(locations_.DATA_FILE), bytes) << "the record file is left as it was";
  }
  fs::remove(locations_.DATA_FILE);
  fs::create_directories(locations_.DATA_FILE);
  EXPECT_NE(built().find(script_with("null")), std::string::npos) << "a folder at the record file's place";
}

TEST_F(BuildAppHtmlTest, SeedIsTheWholeDocumentWithEndTagsBroken) {
  write_file(locations_.DATA_FILE,
             "{ \"ls\" : {\"名前</script>\": \"</script>在庫\", \"n\": 1.50, \"m\": 1E2, \"k\": 10},\n"
             "  \"extra\": [true, null] }");
  EXPECT_NE(built().find(script_with("{\"ls\": {\"名前<\\/script>\": \"<\\/script>在庫\", \"n\": 1.5, \"m\": 100.0, "
                                     "\"k\": 10}, \"extra\": [true, null]}")),
            std::string::npos);
}

TEST_F(BuildAppHtmlTest, LineEndsBecomeLfAndALeadingBomStays) {
  write_file(res(locations_, "zephrel.html"), "\xEF\xBB\xBF<head>\r\n<p>\r</p>\n\r\n</head>\r");
  write_file(res(locations_, "bridge.js"), "a();\r\nb();\rc();\r\n");
  EXPECT_EQ(built(), "\xEF\xBB\xBF<head>\n<p>\n</p>\n\n" + script_with("null", "a();\nb();\nc();\n") + "</head>\n");
}

TEST_F(BuildAppHtmlTest, PageWithoutHeadEndIsWrittenWithoutScript) {
  write_file(res(locations_, "zephrel.html"), "<HEAD></HEAD><body>日本語</body>");
  EXPECT_EQ(built(), "<HEAD></HEAD><body>日本語</body>");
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

}  // namespace
}  // namespace zephrel
