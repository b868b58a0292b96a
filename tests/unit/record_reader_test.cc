/*
 * Pins down which texts count as a record document and what the reader makes of them. One table of
 * texts with verdicts runs through the in-memory functions and again, written to disk, through the
 * file functions, so that the ways in cannot drift apart. Other tests look into the parsed value:
 * member order, merged repeats, numbers and strings. The rest concern failures: the reason, its
 * line and column, and the agreement between the reader that takes a file whole and the check that
 * goes through a buffer.
 */
#include "core/record_reader.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "unit/temp_folder.h"

namespace zephrel {
namespace {

using namespace std::string_literals;

// The text is a std::string because some cases hold a NUL byte. Those are written with the s
// suffix, which takes the length from the literal; without it "nul after the object" would end
// early and become a valid document.
struct Case {
  const char* name;
  std::string text;
  bool valid;
};

// The two objects count as levels too, so depth - 2 brackets bring the total to `depth`: nested(4)
// is {"ls": {"d": [[]]}}. The depth must be at least 3. At 2 the member "d" has no value, and
// below that the unsigned subtraction wraps round.
std::string nested(std::size_t depth) {
  return "{\"ls\": {\"d\": " + std::string(depth - 2, '[') + std::string(depth - 2, ']') + "}}";
}

const std::vector<Case>& cases() {
  // Built on the first call and then shared by reference, so that its text of a million brackets
  // is not built again for each test.
  static const std::vector<Case> all = {
      // Shape: an object whose "ls" is an object.
      {"minimal", R"({"ls": {}})", true},
      {"members beside ls", R"({"a": 1, "ls": {"x": [1, 2]}, "z": null})", true},
      {"ls holding items", R"({"ls": {"items": [{"name": "ペン", "cost": 120}]}})", true},
      {"ls missing", R"({"a": {}})", false},
      {"ls with other case", R"({"LS": {}})", false},
      {"ls only in a nested object", R"({"a": {"ls": {}}})", false},
      {"ls an array", R"({"ls": []})", false},
      {"ls a string", R"({"ls": "{}"})", false},
      {"ls a number", R"({"ls": 0})", false},
      {"ls null", R"({"ls": null})", false},
      {"ls true", R"({"ls": true})", false},
      {"ls twice, the later an object", R"({"ls": 1, "ls": {}})", true},
      {"ls twice, the later not an object", R"({"ls": {}, "ls": 1})", false},
      {"ls name written with escapes", R"({"l\u0073": {}})", true},
      {"ls name escaped, later plain but not object", R"({"\u006cs": {}, "ls": []})", false},
      {"top level array", R"([{"ls": {}}])", false},
      {"top level string", R"("ls")", false},
      {"top level number", "1", false},
      {"top level null", "null", false},
      {"top level true", "true", false},
      // Around the value.
      {"empty", "", false},
      {"white space only", " \t\r\n", false},
      {"white space around", " \t\r\n{\"ls\": {}}\r\n\t ", true},
      {"form feed is no JSON white space", "\f{\"ls\": {}}", false},
      {"no-break space is no JSON white space", "\xC2\xA0{\"ls\": {}}", false},
      {"trailing garbage", R"({"ls": {}} x)", false},
      {"second value", R"({"ls": {}} {})", false},
      {"trailing comma after the object", R"({"ls": {}},)", false},
      {"nul after the object", "{\"ls\": {}}\0"s, false},
      {"byte-order mark", "\xEF\xBB\xBF{\"ls\": {}}", false},
      {"byte-order mark after white space is garbage", " \xEF\xBB\xBF{\"ls\": {}}", false},
      {"unclosed object", R"({"ls": {})", false},
      {"unclosed array", R"({"ls": {"a": [1, 2}})", false},
      // Strictness of the grammar.
      {"line comment", "{\"ls\": {}} // note", false},
      {"block comment", R"({/* c */"ls": {}})", false},
      {"trailing comma in object", R"({"ls": {"a": 1,}})", false},
      {"trailing comma in array", R"({"ls": {"a": [1,]}})", false},
      {"missing comma", R"({"ls": {"a": 1 "b": 2}})", false},
      {"single quotes", R"({'ls': {}})", false},
      {"unquoted name", R"({ls: {}})", false},
      {"missing colon", R"({"ls" {}})", false},
      {"empty member", R"({"ls": {}, , "a": 1})", false},
      {"capitalised True", R"({"ls": {"a": True}})", false},
      // The added words.
      {"NaN", R"({"ls": {"a": NaN}})", true},
      {"Infinity and -Infinity", R"({"ls": {"a": [Infinity, -Infinity]}})", true},
      {"nan", R"({"ls": {"a": nan}})", false},
      {"Inf", R"({"ls": {"a": Inf}})", false},
      {"-NaN", R"({"ls": {"a": -NaN}})", false},
      {"+Infinity", R"({"ls": {"a": +Infinity}})", false},
      {"infinity", R"({"ls": {"a": infinity}})", false},
      {"NaN glued to a word", R"({"ls": {"a": NaNa}})", false},
      // Numbers.
      {"integers", R"({"ls": {"a": [0, -0, 7, -12, 1234567890123456789012345678901234567890]}})", true},
      {"fractions and exponents", R"({"ls": {"a": [1.5, -0.25, 1E2, 1e-2, 2.5E+3, 0e0]}})", true},
      {"too large for a double", R"({"ls": {"a": [1e400, -1e400]}})", true},
      {"too small for a double", R"({"ls": {"a": [1e-400, -1e-400]}})", true},
      {"leading zero", R"({"ls": {"a": 01}})", false},
      {"leading plus", R"({"ls": {"a": +1}})", false},
      {"point without digits after", R"({"ls": {"a": 1.}})", false},
      {"point without digits before", R"({"ls": {"a": .5}})", false},
      {"exponent without digits", R"({"ls": {"a": 1e}})", false},
      {"lone minus", R"({"ls": {"a": -}})", false},
      {"hex number", R"({"ls": {"a": 0x10}})", false},
      // Strings.
      {"all short escapes", R"({"ls": {"a": "\" \\ \/ \b \f \n \r \t"}})", true},
      {"unicode escapes", R"({"ls": {"a": "\u00e9\u00E9\u65e5\ud83d\ude00"}})", true},
      {"escaped lone high surrogate", R"({"ls": {"a": "\ud800"}})", true},
      {"escaped lone low surrogate", R"({"ls": {"a": "x\udc00y"}})", true},
      {"escaped surrogates in the wrong order", R"({"ls": {"\udc00\ud800": 1}})", true},
      {"unknown escape", R"({"ls": {"a": "\x41"}})", false},
      {"short unicode escape", R"({"ls": {"a": "\u12"}})", false},
      {"unicode escape with a non-hex digit", R"({"ls": {"a": "\u12G4"}})", false},
      {"raw tab in a string", "{\"ls\": {\"a\": \"x\ty\"}}", false},
      {"raw line feed in a string", "{\"ls\": {\"a\": \"x\ny\"}}", false},
      {"raw nul in a string", "{\"ls\": {\"a\": \"x\0y\"}}"s, false},
      {"raw DEL in a string", "{\"ls\": {\"a\": \"x\x7fy\"}}", true},
      {"raw line and paragraph separators", "{\"ls\": {\"a\": \"\xE2\x80\xA8\xE2\x80\xA9\"}}", true},
      {"unterminated string", R"({"ls": {"a": "abc}})", false},
      {"backslash at the end", R"({"ls": {"a": "abc\)", false},
      // UTF-8.
      {"Japanese text", "{\"ls\": {\"品名\": \"ボールペン\"}}", true},
      {"four-byte character", "{\"ls\": {\"a\": \"\xF0\x9F\x98\x80\"}}", true},
      {"overlong slash", "{\"ls\": {\"a\": \"\xC0\xAF\"}}", false},
      {"overlong three-byte", "{\"ls\": {\"a\": \"\xE0\x80\xAF\"}}", false},
      {"encoded surrogate", "{\"ls\": {\"a\": \"\xED\xA0\x80\"}}", false},
      {"above U+10FFFF", "{\"ls\": {\"a\": \"\xF4\x90\x80\x80\"}}", false},
      {"truncated sequence", "{\"ls\": {\"a\": \"\xE6\x97\"}}", false},
      {"lone continuation byte", "{\"ls\": {\"a\": \"\x80\"}}", false},
      {"Latin-1 byte", "{\"ls\": {\"a\": \"caf\xE9\"}}", false},
      {"invalid byte outside strings", "{\"ls\": {}}\xFF", false},
      // Limits.
      {"nesting at the limit", nested(MAX_DEPTH), true},
      {"nesting beyond the limit", nested(MAX_DEPTH + 1), false},
      {"deep unclosed nesting", std::string(1'000'000, '['), false},
      {"deep nesting inside ls", "{\"ls\": {\"a\": " + std::string(200'000, '{'), false},
  };
  return all;
}

// Both in-memory functions must reach the same verdict, though one builds the document and the
// other gives only a yes or no. The deep texts at the table's end must come back as errors like
// any other.
TEST(RecordReader, VerdictsOnTexts) {
  for (const Case& c : cases()) {
    ParseError error;
    const auto document = parse_record_document(c.text, &error);
    EXPECT_EQ(document.has_value(), c.valid) << c.name << ": " << error.message;
    EXPECT_EQ(is_record_document(c.text), c.valid) << c.name;
    if (!c.valid) {
      EXPECT_FALSE(error.message.empty()) << c.name;
    }
  }
}

// The same table by way of the disk. Each case overwrites one data.json, and the empty text
// becomes a file of length zero.
TEST(RecordReader, VerdictsOnFiles) {
  testing::TempFolder folder;
  for (const Case& c : cases()) {
    const auto path = folder / "data.json";
    testing::write_file(path, c.text);
    EXPECT_EQ(read_json_text(path).has_value(), c.valid) << c.name;
    EXPECT_EQ(check_record_file(path), c.valid) << c.name;
  }
}

// Three paths that give no text to parse. Both file functions must report failure with a reason
// rather than throw, and the reason has to be the same from either.
TEST(RecordReader, NothingForWhatIsNoReadableFile) {
  testing::TempFolder folder;
  std::filesystem::create_directories(folder / "a folder");
  testing::write_file(folder / "empty.json", "");
  for (const auto& path : {folder / "missing.json", folder / "a folder", folder / "empty.json"}) {
    ParseError error;
    EXPECT_FALSE(read_json_text(path, &error)) << path;
    EXPECT_FALSE(error.message.empty()) << path;
    ParseError check_error;
    EXPECT_FALSE(check_record_file(path, &check_error)) << path;
    EXPECT_EQ(check_error.message, error.message) << path;
  }
}

TEST(RecordReader, HugeDocumentIsInvalid) {
  // A sparse file, mapped without reading it: the size alone must decide, at no cost.
  testing::TempFolder folder;
  const auto path = folder / "huge.json";
  testing::write_file(path, R"({"ls": {}})");
  // Growing the file appends zero bytes, and a NUL after the object is an error in its own right.
  // A false result alone would not show that the size decided, so the message is searched for the
  // limit as well.
  std::filesystem::resize_file(path, MAX_DOCUMENT_BYTES + 1);
  ParseError error;
  EXPECT_FALSE(read_json_text(path, &error));
  EXPECT_NE(error.message.find("256 MiB"), std::string::npos) << error.message;
  EXPECT_FALSE(check_record_file(path, &error));
  EXPECT_NE(error.message.find("256 MiB"), std::string::npos) << error.message;

  const int fd = ::open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  // Mapping the file gives a text of this size without allocating it. The mapping outlives the
  // descriptor, which is closed before the assertion so that a failure does not leave it open.
  // mmap reports failure with MAP_FAILED, not with null.
  void* bytes = ::mmap(nullptr, MAX_DOCUMENT_BYTES + 1, PROT_READ, MAP_PRIVATE, fd, 0);
  ::close(fd);
  ASSERT_NE(bytes, MAP_FAILED);
  const std::string_view text(static_cast<const char*>(bytes), MAX_DOCUMENT_BYTES + 1);
  EXPECT_FALSE(parse_record_document(text, &error));
  EXPECT_NE(error.message.find("256 MiB"), std::string::npos) << error.message;
  EXPECT_FALSE(is_record_document(text));
  ::munmap(bytes, MAX_DOCUMENT_BYTES + 1);
}

// A repeated name keeps the place of its first appearance and takes its last value. Here z stays
// at index 0 with 3 in place of 1, and ls stays at index 1 though its object comes last, so five
// members become three. The same holds for k inside ls.
TEST(RecordReader, KeepsMembersInDocumentOrderWithRepeatsMerged) {
  const auto document = parse_record_document(R"({"z": 1, "ls": [], "a": 2, "z": 3, "ls": {"k": 1, "k": 2}})");
  ASSERT_TRUE(document);
  const json::Object& members = document->object();
  ASSERT_EQ(members.size(), 3u);
  EXPECT_EQ(members[0].first, "z");
  EXPECT_EQ(std::get<json::Integer>(members[0].second.v).digits, "3");
  EXPECT_EQ(members[1].first, "ls");
  EXPECT_EQ(members[2].first, "a");
  const json::Object& ls = members[1].second.object();
  ASSERT_EQ(ls.size(), 1u);
  EXPECT_EQ(std::get<json::Integer>(ls[0].second.v).digits, "2");
}

TEST(RecordReader, MergesRepeatsInLargeObjects) {
  // Above a few members the merge goes through a hash table: the same outcome.
  std::string text = R"({"ls": {)";
  // 100 members under 40 names. k0 receives 0, 40 and 80 here and "last" from the line below; k39
  // receives 39 and 79, as 119 is past the loop's end. Each member leaves a comma behind, which
  // the closing k0 needs before it.
  for (int i = 0; i < 100; ++i) text += "\"k" + std::to_string(i % 40) + "\": " + std::to_string(i) + ", ";
  text += R"("k0": "last"}})";
  const auto document = parse_record_document(text);
  ASSERT_TRUE(document);
  const json::Object& ls = document->find("ls")->object();
  ASSERT_EQ(ls.size(), 40u);
  EXPECT_EQ(ls[0].first, "k0");
  EXPECT_EQ(std::get<std::string>(ls[0].second.v), "last");
  // The order is still that of first appearance, whatever order the hash table has.
  EXPECT_EQ(ls[39].first, "k39");
  EXPECT_EQ(std::get<json::Integer>(ls[39].second.v).digits, "79");
}

// Returns a reference into the document, so the caller must keep the document in a variable while
// using it. The document must hold a value with an "ls" object; at() throws if that object is
// empty.
const json::Value& first_in_ls(const std::optional<json::Value>& document) {
  return document->find("ls")->object().at(0).second;
}

// A literal with neither fraction nor exponent stays an integer, held as digits, so that 39 of
// them survive; with either it becomes a double, so 1E2 gives 100.0. Overflow gives an infinity
// and underflow a zero, both keeping the sign, while the integer -0 loses it.
TEST(RecordReader, Numbers) {
  struct NumberCase {
    const char* source;
    std::variant<std::string, double> expected;  // integer digits, or a double
  };
  const double inf = std::numeric_limits<double>::infinity();
  const NumberCase numbers[] = {
      {"10", "10"s},
      {"-6", "-6"s},
      {"-0", "0"s},
      {"123456789012345678901234567890123456789", "123456789012345678901234567890123456789"s},
      {"-98765432109876543210", "-98765432109876543210"s},
      {"1.50", 1.5},
      {"1E2", 100.0},
      {"-2.5e-3", -0.0025},
      {"0.1", 0.1},
      {"1.7976931348623157e308", 1.7976931348623157e308},
      {"1e400", inf},
      {"-1e400", -inf},
      {"123456789e99999999999999999999", inf},
      {"1e-400", 0.0},
      {"-1e-400", -0.0},
      {"0.0000000000000000000000000000000000000000001e-300", 0.0},
      {"0e999999", 0.0},
      {"Infinity", inf},
      {"-Infinity", -inf},
  };
  for (const auto& n : numbers) {
    const auto document = parse_record_document(std::string(R"({"ls": {"n": )") + n.source + "}}");
    ASSERT_TRUE(document) << n.source;
    const auto& v = first_in_ls(document).v;
    if (const auto* digits = std::get_if<std::string>(&n.expected)) {
      ASSERT_TRUE(std::holds_alternative<json::Integer>(v)) << n.source;
      EXPECT_EQ(std::get<json::Integer>(v).digits, *digits) << n.source;
    } else {
      ASSERT_TRUE(std::holds_alternative<double>(v)) << n.source;
      const double expected = std::get<double>(n.expected);
      EXPECT_EQ(std::get<double>(v), expected) << n.source;
      // 0.0 == -0.0 holds, so the comparison above cannot tell -1e-400 from 1e-400; the sign bit
      // can.
      EXPECT_EQ(std::signbit(std::get<double>(v)), std::signbit(expected)) << n.source;
    }
  }
  // NaN is unequal to itself, so it cannot go through the table's EXPECT_EQ.
  const auto document = parse_record_document(R"({"ls": {"n": NaN}})");
  ASSERT_TRUE(document);
  EXPECT_TRUE(std::isnan(std::get<double>(first_in_ls(document).v)));
}

TEST(RecordReader, Strings) {
  const struct {
    const char* source;  // a JSON string literal
    std::string expected;  // its UTF-8
  } strings[] = {
      {R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
      {R"("\u0041\u00e9\u65E5")", "A\xC3\xA9\xE6\x97\xA5"},
      {R"("\u0000")", "\0"s},
      {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
      // Lone surrogates are held as the three-byte form of their code point.
      {R"("\ud800")", "\xED\xA0\x80"},
      {R"("\udfff!")", "\xED\xBF\xBF!"},
      {R"("\ud800\u0041")", "\xED\xA0\x80" "A"},
      {R"("\udc00\ud800")", "\xED\xB0\x80\xED\xA0\x80"},
      {R"("\ud800\ud800\udc00")", "\xED\xA0\x80\xF0\x90\x80\x80"},
      {"\"\xE3\x83\x9A\xE3\x83\xB3\"", "\xE3\x83\x9A\xE3\x83\xB3"},
  };
  for (const auto& s : strings) {
    const auto document = parse_record_document(std::string(R"({"ls": {"s": )") + s.source + "}}");
    ASSERT_TRUE(document) << s.source;
    EXPECT_EQ(std::get<std::string>(first_in_ls(document).v), s.expected) << s.source;
  }
}

// Lines and columns count from 1. {"ls": {} has 9 characters, so its end is reported at column 10;
// for 012 the place is the start of the number, column 14. A missing ls has no place to point at
// and gives 0 and 0.
TEST(RecordReader, ReasonsSayWhere) {
  const struct {
    std::string text;
    // For the nested text, the part before the brackets fills 13 columns. The first bracket is
    // level 3 at column 14, so level n is at column n + 11, and level MAX_DEPTH + 1 at 12 +
    // MAX_DEPTH.
    std::size_t line, column;
    const char* words;  // part of the reason
  } reasons[] = {
      {"{\"ls\": {}", 1, 10, "end of the text"},
      {"{\n  \"ls\": {},\n  \"a\": [1,]\n}", 3, 11, "value"},
      {"{\"ls\": {\"a\": \"caf\xE9\"}}", 1, 18, "UTF-8"},
      {"\xEF\xBB\xBF{}", 1, 1, "byte-order mark"},
      {"{\"ls\": {}}\n\n  x", 3, 3, "after the value"},
      {"\n[1]", 2, 1, "not an object"},
      {"{\"ls\": {},\n \"ls\": [1]}", 2, 8, "\"ls\" is not an object"},
      {"{\"a\": 1}", 0, 0, "\"ls\" is missing"},
      {"", 1, 1, "empty"},
      {"{\"ls\": {\"a\": \"x\ty\"}}", 1, 16, "control character"},
      {"{\"ls\": {\"a\": 012}}", 1, 14, "leading zero"},
      {nested(MAX_DEPTH + 1), 1, 12 + MAX_DEPTH, "nested deeper"},
  };
  testing::TempFolder folder;
  for (const auto& r : reasons) {
    // A new ParseError each round, so that a message left from the round before cannot pass for
    // this one's.
    ParseError error;
    EXPECT_FALSE(parse_record_document(r.text, &error)) << r.text;
    EXPECT_EQ(error.line, r.line) << r.text << " -> " << error.message;
    EXPECT_EQ(error.column, r.column) << r.text << " -> " << error.message;
    EXPECT_NE(error.message.find(r.words), std::string::npos) << r.text << " -> " << error.message;
    // The streamed check of a file names the same reason at the same place.
    testing::write_file(folder / "data.json", r.text);
    ParseError check_error;
    EXPECT_FALSE(check_record_file(folder / "data.json", &check_error)) << r.text;
    EXPECT_EQ(check_error.message, error.message) << r.text;
    EXPECT_EQ(check_error.line, error.line) << r.text;
    EXPECT_EQ(check_error.column, error.column) << r.text;
  }
}

// check_record_file reads a file through a buffer of 256 KiB, refilled as it goes: a fault or a
// token of any kind near the buffer's end, inside a long string or as a long token of its own,
// must give what the whole-file reader gives.
TEST(RecordReader, CheckOfAFileAgreesWhereverItsBufferEnds) {
  // Text that ends a long string which began well before the buffer's end.
  const std::string in_string[] = {
      R"(\u00e9\ud83d\ude00 \"\\ x")",
      "\xF0\x9F\x98\x80\xE6\x97\xA5\"",
      "x\x01\"",
      "\xC0\xAF\"",
      "\xF0\x9F\x98\"",
      R"(\u12x4")",
      R"(\q")",
      "\"",
  };
  // Long tokens of their own that run across the buffer's end.
  const std::string long_tokens[] = {
      std::string(300, '7') + ".5e+7",
      "-" + std::string(300, '1'),
      std::string(300, '1') + ".",
      std::string(300, '1') + "e",
      std::string(300, ' ') + "[1]",
      std::string(300, '\n') + "tru",
  };
  // In order: a correct close, garbage after the document, a missing comma before a second ls, an
  // object left open, and a bad byte behind 300 spaces, well beyond the buffer's end.
  const std::string endings[] = {"}}", "}} x", "} \"ls\": 5}", "}", "}}" + std::string(300, ' ') + "\xFF"};
  // Has to match the buffer size of check_record_file. With another size the test would still
  // pass, but its texts would no longer meet the buffer's end.
  constexpr std::size_t BUFFER = std::size_t{256} << 10;
  const std::string head = R"({"ls": {"pad": ")";
  testing::TempFolder folder;
  const auto path = folder / "data.json";
  // The whole-file reader supplies the expected result, so this shows agreement, not correctness;
  // the tests above hold that reader to fixed results. The errors are compared for valid texts
  // too, so one filled in by just one side fails.
  auto agree = [&](const std::string& text) {
    testing::write_file(path, text);
    ParseError expected, actual;
    const bool valid = read_json_text(path, &expected).has_value();
    EXPECT_EQ(check_record_file(path, &actual), valid);
    EXPECT_EQ(actual.message, expected.message);
    EXPECT_EQ(actual.line, expected.line);
    EXPECT_EQ(actual.column, expected.column);
  };
  // The first ending runs at 20 shifts, the others at 0, 7 and 14. Each text is 256 KiB or more
  // and is written once and read twice, which makes every added shift costly.
  for (const std::string& ending : endings) {
    // Every place within the reader's look-ahead for the first ending, a few for the others.
    for (std::size_t shift = 0; shift < 20; shift += ending == endings[0] ? 1 : 7) {
      // head.size() is 16, so at shift 0 the padding ends at offset 262134, 10 bytes before the
      // buffer does. By shift 19 it ends 9 bytes past it. The buffer's end thus also falls between
      // any two bytes of the four-byte character.
      const std::size_t pad = BUFFER - head.size() - 10 + shift;
      for (const std::string& inner : in_string) {
        SCOPED_TRACE(inner + " | " + ending + " | shift " + std::to_string(shift));
        agree(head + std::string(pad, 'x') + inner + ", \"b\": 1" + ending);
      }
      for (const std::string& token : long_tokens) {
        SCOPED_TRACE(token.substr(token.size() - 5) + " | " + ending + " | shift " + std::to_string(shift));
        // With 150 fewer padding bytes and 8 characters in between, the token starts 152 bytes
        // before the buffer's end at shift 0 and 133 before it at shift 19. Each token is over 300
        // long, so it crosses the end at every shift.
        agree(head + std::string(pad - 150, 'x') + "\", \"t\": " + token + ending);
      }
    }
  }
}

// A file that cannot be opened has no text and so no position. Zero cannot be mistaken for a
// place, as both counts start at 1.
TEST(RecordReader, FileReasonsHaveNoPlace) {
  testing::TempFolder folder;
  ParseError error;
  EXPECT_FALSE(read_json_text(folder / "missing.json", &error));
  EXPECT_EQ(error.line, 0u);
  EXPECT_EQ(error.column, 0u);
  EXPECT_NE(error.message.find("No such file"), std::string::npos) << error.message;
}

// Members beside "ls" are returned as well, names outside ASCII can be looked up, and the line end
// after the object counts as white space.
TEST(RecordReader, FileGivesTheWholeDocument) {
  testing::TempFolder folder;
  testing::write_file(folder / "data.json", "{\"ver\": \"0.3.0\", \"ls\": {\"品名\": [1, 2.5, NaN]}}\n");
  const auto document = read_json_text(folder / "data.json");
  ASSERT_TRUE(document);
  ASSERT_EQ(document->object().size(), 2u);
  EXPECT_EQ(std::get<std::string>(document->find("ver")->v), "0.3.0");
  const auto& items = std::get<json::Array>(document->find("ls")->find("品名")->v);
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(std::get<json::Integer>(items[0].v).digits, "1");
  EXPECT_EQ(std::get<double>(items[1].v), 2.5);
  EXPECT_TRUE(std::isnan(std::get<double>(items[2].v)));
}

}  // namespace
}  // namespace zephrel
