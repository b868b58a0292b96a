#include "core/seed_writer.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <string>

#include "core/record_reader.h"
#include "unit/temp_folder.h"

namespace zephrel {
namespace {

using namespace std::string_literals;

// The seed text of a document given as JSON text.
std::string seed_of(const std::string& text) {
  ParseError error;
  const auto document = parse_record_document(text, &error);
  EXPECT_TRUE(document) << text << ": " << error.message;
  return seed_text(document);
}

// The seed text of `value` standing as "ls"'s member "v".
std::string seed_of_value(const std::string& value) { return seed_of(R"({"ls":{"v":)" + value + "}}"); }

std::string expected_for_value(const std::string& written) { return R"({"ls": {"v": )" + written + "}}"; }

TEST(SeedWriter, NothingIsNull) { EXPECT_EQ(seed_text(std::nullopt), "null"); }

TEST(SeedWriter, OneLineWithCommaSpaceAndColonSpace) {
  EXPECT_EQ(seed_of("{\n  \"ls\" :{ },\n\t\"a\":[ 1,2 ,[ ] ,{}],\"b\" : {\"c\":true,\"d\":false,\"e\":null}\r\n}"),
            R"({"ls": {}, "a": [1, 2, [], {}], "b": {"c": true, "d": false, "e": null}})");
}

TEST(SeedWriter, RepeatedNameOnceAtItsFirstPlaceWithItsLastValue) {
  EXPECT_EQ(seed_of(R"({"a": 1, "ls": {"x": 1, "y": 2, "x": [3]}, "a": "last"})"),
            R"({"a": "last", "ls": {"x": [3], "y": 2}})");
}

TEST(SeedWriter, Numbers) {
  const struct {
    const char* stored;
    const char* written;
  } numbers[] = {
      // Integers as they stand, however long; -0 is the integer 0.
      {"10", "10"},
      {"-6", "-6"},
      {"-0", "0"},
      {"123456789012345678901234567890", "123456789012345678901234567890"},
      // Other numbers: shortest round trip, always with a point or an exponent (as Python's repr).
      {"1.50", "1.5"},
      {"1E2", "100.0"},
      {"1.0", "1.0"},
      {"-0.0", "-0.0"},
      {"0.1", "0.1"},
      {"2.5e-3", "0.0025"},
      {"1e-4", "0.0001"},
      {"1e-5", "1e-05"},
      {"1.25e-7", "1.25e-07"},
      {"1e15", "1000000000000000.0"},
      {"123456789012345.6", "123456789012345.6"},
      {"1e16", "1e+16"},
      {"1.5e16", "1.5e+16"},
      {"12345678901234567890.0", "1.2345678901234567e+19"},
      {"1.7976931348623157e308", "1.7976931348623157e+308"},
      {"4.9e-324", "5e-324"},
      {"0.30000000000000004", "0.30000000000000004"},
      // Beyond a double's range, and the words.
      {"1e400", "Infinity"},
      {"-1e400", "-Infinity"},
      {"1e-400", "0.0"},
      {"-1e-400", "-0.0"},
      {"NaN", "NaN"},
      {"Infinity", "Infinity"},
      {"-Infinity", "-Infinity"},
  };
  for (const auto& n : numbers) {
    EXPECT_EQ(seed_of_value(n.stored), expected_for_value(n.written)) << n.stored;
  }
}

TEST(SeedWriter, Strings) {
  const struct {
    std::string stored;  // a JSON string literal
    std::string written;
  } strings[] = {
      // Only the quote, the backslash and C0 controls are escaped.
      {R"("a\"b\\c")", R"("a\"b\\c")"},
      {R"("\n\r\t\b\f")", R"("\n\r\t\b\f")"},
      {R"("\u0000\u0001\u001f\u001F")", R"("\u0000\u0001\u001f\u001f")"},
      {R"("\/ / \u007f")", "\"/ / \x7f\""},
      // Non-ASCII as itself, escaped or not in the source.
      {"\"ボールペン\"", "\"ボールペン\""},
      {R"("\u30dc\u30fc\u30eb")", "\"ボール\""},
      {R"("\u2028\u2029")", "\"\xE2\x80\xA8\xE2\x80\xA9\""},
      {R"("\ud83d\ude00")", "\"\xF0\x9F\x98\x80\""},
      // A lone surrogate has no UTF-8 form: it stays an escape.
      {R"("\uD800")", R"("\ud800")"},
      {R"("x\udfffy")", R"("x\udfffy")"},
      {R"("\udc00\ud83d\ude00\ud800")", "\"\\udc00\xF0\x9F\x98\x80\\ud800\""},
      // The end of a script element never appears.
      {R"("</script>")", R"("<\/script>")"},
      {R"("<\/script></SCRIPT><<//")", R"("<\/script><\/SCRIPT><<\//")"},
      {R"("a<b / c<")", R"("a<b / c<")"},
      // Nor a comment or script start, which would move the HTML tokenizer into its escaped states.
      {R"("<!--<script>")", R"("\u003c!--\u003cscript>")"},
      {R"("<script><!--")", R"("\u003cscript>\u003c!--")"},
      {R"("<SCRIPT <ScRiPt <scrip <scripts")", R"("\u003cSCRIPT \u003cScRiPt <scrip \u003cscripts")"},
      {R"("<!-- <!- <! <!--> <<!--")", R"("\u003c!-- <!- <! \u003c!--> <\u003c!--")"},
      {R"("\u003c!--\u003c/script")", R"("\u003c!--<\/script")"},
      {R"("<\/script><!--")", R"("<\/script>\u003c!--")"},
      {R"("-->")", R"("-->")"},
  };
  for (const auto& s : strings) {
    EXPECT_EQ(seed_of_value(s.stored), expected_for_value(s.written)) << s.stored;
  }
}

TEST(SeedWriter, NamesAreWrittenLikeStrings) {
  EXPECT_EQ(seed_of(R"({"ls": {"</script>": 1, "品\n名": 2, "\ud800": 3, "<!--<Script": 4}})"),
            R"({"ls": {"<\/script>": 1, "品\n名": 2, "\ud800": 3, "\u003c!--\u003cScript": 4}})");
}

TEST(SeedWriter, JsonTextKeepsEndTagsAndReadsBack) {
  const auto document = parse_record_document(R"({"ls": {"a": "</b>", "n": [1.50, 1E2, -0, NaN]}})");
  ASSERT_TRUE(document);
  const std::string text = to_json_text(*document);
  EXPECT_EQ(text, R"({"ls": {"a": "</b>", "n": [1.5, 100.0, 0, NaN]}})");
  const auto again = parse_record_document(text);
  ASSERT_TRUE(again);
  EXPECT_EQ(to_json_text(*again), text);
}

TEST(SeedWriter, DeepTreeWithoutRecursion) {
  // Deeper than the reader allows: only the writer's own stack handling keeps this alive.
  json::Value root{json::Array{}};
  json::Value* innermost = &root;
  constexpr int DEPTH = 100000;
  for (int i = 1; i < DEPTH; ++i) {
    auto& array = std::get<json::Array>(innermost->v);
    array.push_back(json::Value{json::Array{}});
    innermost = &array.back();
  }
  const std::string text = to_json_text(root);
  EXPECT_EQ(text, std::string(DEPTH, '[') + std::string(DEPTH, ']'));
  // Take the tree apart from the inside, since its destructor recurses once per level.
  while (!std::get<json::Array>(root.v).empty()) {
    json::Value child = std::move(std::get<json::Array>(root.v).back());
    root = std::move(child);
  }
}

// The seed written straight from the text must be the tree's seed, byte for byte.
std::string direct_seed(std::string_view text) {
  std::string out = "prefix:";
  append_seed_text(out, text);
  EXPECT_EQ(out.rfind("prefix:", 0), 0u);
  return out.substr(7);
}

TEST(SeedFromText, IsTheTreesSeed) {
  const struct {
    std::string text;
    std::string seed;
  } cases[] = {
      // Repeated names: the tree's merge decides, at any depth and in large objects.
      {R"({"a": 1, "ls": {"x": 1, "y": 2, "x": [3]}, "a": "last"})", R"({"a": "last", "ls": {"x": [3], "y": 2}})"},
      {R"({"ls": [], "ls": {"k": {"z": 0, "z": {"z": 1}}}})", R"({"ls": {"k": {"z": {"z": 1}}}})"},
      {R"({"ls": {}, "ls": 1})", "null"},
      {R"({"ls": {"\u0061": 1, "a": 2}})", R"({"ls": {"a": 2}})"},
      {R"({"ls": {"a1":1,"a2":2,"a3":3,"a4":4,"a5":5,"a6":6,"a7":7,"a8":8,"a9":9,"b1":1,"b2":2,"b3":3,)"
       R"("b4":4,"b5":5,"b6":6,"b7":7,"b8":8,"a5":"again"}})",
       R"({"ls": {"a1": 1, "a2": 2, "a3": 3, "a4": 4, "a5": "again", "a6": 6, "a7": 7, "a8": 8, "a9": 9, )"
       R"("b1": 1, "b2": 2, "b3": 3, "b4": 4, "b5": 5, "b6": 6, "b7": 7, "b8": 8}})"},
      // Names that differ only after their escapes are resolved, or only in the escape's form.
      {R"({"ls": {"<\/": 1, "</": 2, "\u003c/": 3}})", R"({"ls": {"<\/": 3}})"},
      {R"({"ls": {"x": {"a": 1}, "y": {"a": 2}}})", R"({"ls": {"x": {"a": 1}, "y": {"a": 2}}})"},
      // The script-element forms, whatever escapes spell them.
      {R"({"ls": {"v": "<\/ \u003c/ <\u002f <\u0021-- \u003c!\u002d- <\u0053cRIPT <scrip\u0074x <\n!-- <\"/"}})",
       R"({"ls": {"v": "<\/ <\/ <\/ \u003c!-- \u003c!-- \u003cScRIPT \u003cscriptx <\n!-- <\"/"}})"},
      {R"({"ls": {"v": "<", "w": "<!-", "x": "<scrip", "y": "<\ud800", "z": "<<!--"}})",
       R"({"ls": {"v": "<", "w": "<!-", "x": "<scrip", "y": "<\ud800", "z": "<\u003c!--"}})"},
      // Escapes, controls, surrogates and numbers come out as the tree writer writes them.
      {R"({"ls": {"s": "\"\\\/\b\f\n\r\t\u0001\u001F\u007f\u00e9\ud83d\ude00\udc00x\ud800"}})",
       "{\"ls\": {\"s\": \"\\\"\\\\/\\b\\f\\n\\r\\t\\u0001\\u001f\x7f\xC3\xA9\xF0\x9F\x98\x80\\udc00x\\ud800\"}}"},
      {" {\"ls\":{\"n\":[-0,1.50,1E2,-1e400,NaN,-Infinity,123456789012345678901234567890]}}\r\n",
       R"({"ls": {"n": [0, 1.5, 100.0, -Infinity, NaN, -Infinity, 123456789012345678901234567890]}})"},
      // Not a record document.
      {"", "null"},
      {"[]", "null"},
      {R"({"ls": {"a": 1}} x)", "null"},
      {"\xEF\xBB\xBF{\"ls\": {}}", "null"},
      {R"({"ls": {"a": "\ud800\u12"}})", "null"},
      {R"({"ls": {"a": "x)", "null"},
      {"{\"ls\": {\"a\": \"\xC0\xAF\"}}", "null"},
      {R"({"ls": {"a": 1, "a": 2}, "b": [1,]})", "null"},
      {R"({"a": {}})", "null"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(direct_seed(c.text), c.seed) << c.text;
    EXPECT_EQ(seed_text(parse_record_document(c.text)), c.seed) << c.text;
  }
}

// Random documents with many escapes and '<' forms; half of them draw names from a few (so objects
// often repeat one and the tree decides), half never repeat one (so the direct writer does).
class DocumentMaker {
 public:
  explicit DocumentMaker(unsigned seed) : rng_(seed) {}

  std::string document() {
    unique_names_ = pick(2) == 0;
    std::string s = "{\"ls\":";
    value(s, 0);
    if (pick(3) == 0) {
      s += ",";
      string(s);
      s += ":";
      value(s, 0);
    }
    return s + "}";
  }

 private:
  int pick(int n) { return static_cast<int>(rng_() % static_cast<unsigned>(n)); }

  void string(std::string& s) {
    static const char* const PIECES[] = {"a", "b", "<", "/", "!", "-", "script", "SCRIPT", "\\/", "\\u003c",
                                          "\\u003C", "\\u002f", "\\u0021", "\\u002d", "\\u0053", "\\n", "\\\"",
                                          "\\\\", "\\u0000", "\\u001f", "\\ud800", "\\udc00", "\\ud83d\\ude00",
                                          "é", "品", "\xF0\x9F\x98\x80", "\\u00e9", " ", "\x7f", "\\t"};
    s += '"';
    for (int n = pick(7); n > 0; --n) s += PIECES[pick(static_cast<int>(std::size(PIECES)))];
    s += '"';
  }

  void value(std::string& s, int depth) {
    const int kind = depth == 0 ? 6 : depth > 4 ? pick(4) : pick(7);
    static const char* const SCALARS[] = {"0", "-0", "12", "1.50", "1E2", "-2.5e-7", "1e400", "NaN",
                                           "-Infinity", "true", "false", "null", "123456789012345678901"};
    if (kind <= 1) {
      s += SCALARS[pick(static_cast<int>(std::size(SCALARS)))];
    } else if (kind <= 3) {
      string(s);
    } else if (kind == 4) {
      s += '[';
      for (int n = pick(4), i = 0; i < n; ++i) {
        if (i != 0) s += pick(2) ? "," : " , ";
        value(s, depth + 1);
      }
      s += ']';
    } else {
      s += '{';
      for (int n = pick(depth == 0 ? 20 : 5), i = 0; i < n; ++i) {
        if (i != 0) s += ',';
        if (unique_names_) {
          s += "\"u" + std::to_string(next_name_++) + (pick(3) == 0 ? "<!--\"" : "\"");
        } else if (pick(4) == 0) {
          string(s);
        } else {
          s += "\"k" + std::to_string(pick(depth == 0 ? 24 : 4)) + "\"";
        }
        s += pick(2) ? ":" : " : ";
        value(s, depth + 1);
      }
      s += '}';
    }
  }

  std::mt19937 rng_;
  bool unique_names_ = false;
  int next_name_ = 0;
};

TEST(SeedFromText, IsTheTreesSeedOnGeneratedDocuments) {
  DocumentMaker maker(20251216);
  for (int i = 0; i < 3000; ++i) {
    const std::string text = maker.document();
    const auto document = parse_record_document(text);
    ASSERT_TRUE(document) << text;  // the maker writes record documents; else this proves little
    ASSERT_EQ(direct_seed(text), seed_text(document)) << text;
  }
}

// A file's seed is written while the file streams through a buffer of 256 KiB: whatever stands
// at the buffer's end, the seed is the tree's.
TEST(SeedFromText, SeedOfAFileWhereverItsBufferEnds) {
  const std::string in_string[] = {
      R"(<\/a <!-- <sCript \u003c!\u002d- <\u0073cript <\/)",
      R"(\ud83d\ude00\ud800 \u00e9\"\\\/\n\u0001)",
      "\xF0\x9F\x98\x80\xE6\x97\xA5 <",
      "\xC0\xAF",
  };
  const std::string after[] = {
      "\", \"n\": -" + std::string(200, '7') + ".25e-3, \"i\": " + std::string(200, '9'),
      "\", \"ws\":" + std::string(200, ' ') + "[true, NaN]",
      "\", \"pad\": 1",                     // a repeated name after the buffer's end
      "\", \"big\": " + std::string(200000, '1'),  // a number longer than half the buffer
  };
  constexpr std::size_t BUFFER = std::size_t{256} << 10;
  const std::string head = R"({"ls": {"pad": ")";
  testing::TempFolder folder;
  const auto path = folder / "data.json";
  for (std::size_t shift = 0; shift < 70; shift += 3) {
    for (const std::string& inner : in_string) {
      for (const std::string& tail : after) {
        SCOPED_TRACE(inner + " | " + tail.substr(0, 12) + " | shift " + std::to_string(shift));
        const std::string text = head + std::string(BUFFER - head.size() - 60 + shift, 'x') + inner + tail + "}}";
        testing::write_file(path, text);
        std::string seed = "prefix:";
        append_seed_of_file(seed, path);
        ASSERT_EQ(seed, "prefix:" + seed_text(read_json_text(path)));
      }
    }
  }
}

TEST(JsonQuote, EscapesAsTheSeedDoes) {
  EXPECT_EQ(json_quote(""), R"("")");
  EXPECT_EQ(json_quote("C:\\Users\\me\\Zephrel"), R"("C:\\Users\\me\\Zephrel")");
  EXPECT_EQ(json_quote("say \"ok\"\n\x01"), R"("say \"ok\"\n\u0001")");
  EXPECT_EQ(json_quote("在庫.xlsx"), "\"在庫.xlsx\"");
  EXPECT_EQ(json_quote("</x><!--<script>"), R"("</x><!--<script>")");
}

}  // namespace
}  // namespace zephrel
