// The page's calls and the host's replies as text, as every transport carries them.

#include "core/page_calls.h"

#include <gtest/gtest.h>

#include "core/operations.h"
#include "unit/call_text.h"

namespace zephrel {
namespace {

// A call is one line of JSON, the head, then a line feed, then the argument texts back to back
// with nothing between them. Only the head's lengths say where one text stops and the next begins,
// so [3,2] over the five bytes a, NUL, b, line feed, NUL gives a three-byte text and a two-byte
// one. The literal holding those bytes needs its explicit size of 47, 42 for the head with its
// line feed and 5 for the texts, because a plain C string would end at the first NUL.
TEST(PageCallsTest, CallsAsTheHostObjectWritesThem) {
  struct Case {
    std::string text;
    std::uint64_t id;
    const char* op;
    // A null length gives an absent argument and a length of 0 gives an empty text. The two must
    // stay distinct, so the expected values use std::nullopt for one and "" for the other.
    std::vector<TextArg> args;
  } cases[] = {
      {"{\"id\":1,\"op\":\"info\",\"lengths\":[]}\n", 1, "info", {}},
      {"{\"id\":42,\"op\":\"save_file\",\"lengths\":[5,null]}\na.csv", 42, "save_file", {"a.csv", std::nullopt}},
      {" { \"id\" : 7 , \"op\" : \"open_url\" , \"lengths\" : [ 1 ] } \nx", 7, "open_url", {"x"}},
      // The texts pass as they are: quotes, backslashes, line breaks, U+0000 and the head's own
      // characters mean nothing there.
      {"{\"id\":3,\"op\":\"write_data\",\"lengths\":[19]}\n{\"ls\":{}}\n\t\\\"\\u0041",
       3,
       "write_data",
       {"{\"ls\":{}}\n\t\\\"\\u0041"}},
      {std::string("{\"id\":3,\"op\":\"save_file\",\"lengths\":[3,2]}\na\0b\n\0", 47),
       3,
       "save_file",
       {std::string("a\0b", 3), std::string("\n\0", 2)}},
      // Lengths count UTF-16 code units: two for a character beyond U+FFFF, one for the others.
      {"{\"id\":4,\"op\":\"save_file\",\"lengths\":[4,1]}\n\xc3\xa9\xe5\x9c\xa8\xf0\x9f\x98\x80\xef\xbf\xbd",
       4,
       "save_file",
       {"\xc3\xa9\xe5\x9c\xa8\xf0\x9f\x98\x80", "\xef\xbf\xbd"}},
      {"{\"id\":5,\"op\":\"write_data\",\"lengths\":[0,null,0]}\n", 5, "write_data", {"", std::nullopt, ""}},
      // Extra or missing arguments pass as sent: the dispatcher counts them.
      {"{\"id\":6,\"op\":\"info\",\"lengths\":[null,null,1]}\nz", 6, "info", {std::nullopt, std::nullopt, "z"}},
      {"{\"id\":18446744073709551615,\"op\":\"Info\",\"lengths\":[]}\n", 18446744073709551615u, "Info", {}},
      // An escaped lone surrogate in the head cannot be UTF-8; it becomes U+FFFD.
      {"{\"id\":8,\"op\":\"a\\ud800b\",\"lengths\":[]}\n",
       8,
       "a\xef\xbf\xbd"
       "b",
       {}},
  };
  for (const auto& c : cases) {
    const std::optional<CallMessage> message = parse_call_message(c.text);
    // The result has two levels: the outer optional says whether an id was read, and the inner
    // call says whether the rest made sense. Both are asserted before use, because reading through
    // an empty optional is undefined.
    ASSERT_TRUE(message) << c.text;
    EXPECT_EQ(message->id, c.id) << c.text;
    ASSERT_TRUE(message->call) << c.text;
    EXPECT_EQ(message->call->op, c.op) << c.text;
    EXPECT_EQ(message->call->args, c.args) << c.text;
  }
}

// Parsing falls into two kinds of failure, and the split decides whether the page gets an answer.
// An id must be a whole number that fits 64 unsigned bits: -1, 1.5, the string "1" and
// 18446744073709551616, one above the largest value, all count as no id.
TEST(PageCallsTest, MalformedCallsAreAnsweredOnlyWhenTheyCarryAnId) {
  // No usable id: no reply can reach anybody.
  for (const char* text :
       {"", "\n", "null\n", "[]\n", "{\"op\":\"info\",\"lengths\":[]}\n",
        "{\"id\":-1,\"op\":\"info\",\"lengths\":[]}\n", "{\"id\":\"1\",\"op\":\"info\",\"lengths\":[]}\n",
        "{\"id\":18446744073709551616,\"op\":\"info\",\"lengths\":[]}\n", "{\"id\":1.5,\"lengths\":[]}\n"}) {
    EXPECT_FALSE(parse_call_message(text)) << text;
  }
  // An id, but no call: answered as a malformed call.
  struct Case {
    // Names the broken rule in failure output, where the raw text with its invalid bytes would be
    // hard to read.
    const char* why;
    std::string text;
  } cases[] = {
      {"no head's end", "{\"id\":9,\"op\":\"info\",\"lengths\":[]}"},
      {"the head cut", "{\"id\":9,\"op\":\"info\",\"leng\nths\":[]}"},
      {"no operation", "{\"id\":9}\n"},
      {"an operation that is no text", "{\"id\":9,\"op\":1,\"lengths\":[]}\n"},
      {"the old form's arguments", "{\"id\":9,\"op\":\"info\",\"args\":[\"x\"]}\n"},
      {"lengths no list", "{\"id\":9,\"op\":\"info\",\"lengths\":{}}\n"},
      {"a length that is no number", "{\"id\":9,\"op\":\"open_url\",\"lengths\":[\"1\"]}\nx"},
      {"a negative length", "{\"id\":9,\"op\":\"open_url\",\"lengths\":[-1]}\nx"},
      {"a fractional length", "{\"id\":9,\"op\":\"open_url\",\"lengths\":[0.5]}\nx"},
      {"a length beyond 64 bits", "{\"id\":9,\"op\":\"open_url\",\"lengths\":[18446744073709551616]}\nx"},
      {"a length past the end", "{\"id\":9,\"op\":\"open_url\",\"lengths\":[2]}\nx"},
      {"a length far past the end", "{\"id\":9,\"op\":\"open_url\",\"lengths\":[18446744073709551615]}\nx"},
      {"lengths that leave bytes over", "{\"id\":9,\"op\":\"open_url\",\"lengths\":[1]}\nxy"},
      {"a text where the head says none", "{\"id\":9,\"op\":\"open_url\",\"lengths\":[null]}\nx"},
      {"a line break after the head", "{\"id\":9,\"op\":\"info\",\"lengths\":[]}\n\n"},
      {"lengths that lie: the texts swapped", "{\"id\":9,\"op\":\"save_file\",\"lengths\":[3,1]}\nabcd\xc3\xa9"},
      // Lengths in UTF-8 bytes where code units are meant.
      {"a byte count", "{\"id\":9,\"op\":\"open_url\",\"lengths\":[2]}\n\xc3\xa9"},
      {"half of a character beyond U+FFFF", "{\"id\":9,\"op\":\"open_url\",\"lengths\":[1]}\n\xf0\x9f\x98\x80"},
      {"the last character cut", "{\"id\":9,\"op\":\"open_url\",\"lengths\":[2]}\na\xe5\x9c"},
      {"a continuation byte first", "{\"id\":9,\"op\":\"open_url\",\"lengths\":[1]}\n\x80"},
      {"an encoded surrogate", "{\"id\":9,\"op\":\"open_url\",\"lengths\":[1]}\n\xed\xa0\x80"},
      {"an overlong form", "{\"id\":9,\"op\":\"open_url\",\"lengths\":[1]}\n\xc0\xaf"},
      {"a byte that is never UTF-8", "{\"id\":9,\"op\":\"open_url\",\"lengths\":[9]}\nabcdefgh\xff"},
      {"invalid UTF-8 after eight ASCII bytes", "{\"id\":9,\"op\":\"open_url\",\"lengths\":[10]}\nabcdefgh\xe5\x9c"},
      {"a stray byte past the ASCII run", "{\"id\":9,\"op\":\"open_url\",\"lengths\":[8]}\nabcdefgh!"},
  };
  for (const auto& c : cases) {
    const std::optional<CallMessage> message = parse_call_message(c.text);
    ASSERT_TRUE(message) << c.why;
    // The id must survive whatever is wrong after it, since a refusal can be sent back only under
    // that number. For example, a length of 2 over the two bytes of U+00E9 asks for two code units
    // where there is one, so the call is refused but id 9 is still reported.
    EXPECT_EQ(message->id, 9u) << c.why;
    EXPECT_FALSE(message->call) << c.why;
  }
}

// Texts of every kind and length, side by side: each comes back whole and alone, and any message
// cut short, or with a byte added, is no call.
TEST(PageCallsTest, TextsComeBackWholeAndEveryCutIsRefused) {
  // The pieces cover characters of one to four UTF-8 bytes, the NUL, and the line feed, quote,
  // backslash and brace that have a meaning in the head. The run of 13 x's makes longer ASCII
  // stretches, so multi-byte characters land at many different offsets.
  const std::vector<std::string> pieces = {
      "a",  "\xc3\xa9", "\xe5\x9c\xa8",      "\xf0\x9f\x98\x80", std::string(1, '\0'), "\n", "\"",
      "\\", "}",        std::string(13, 'x')};
  std::uint32_t state = 20251217;
  // A fixed seed and unsigned arithmetic, which wraps by definition, give the same sequence on
  // each run, so a failing round can be repeated.
  const auto next = [&] { return state = state * 1664525u + 1013904223u; };
  for (int round = 0; round < 300; ++round) {
    std::vector<TextArg> args;
    // Zero to three arguments; zero leaves a message that is a head alone.
    const std::size_t count = next() % 4;
    for (std::size_t k = 0; k < count; ++k) {
      if (next() % 5 == 0) {
        args.emplace_back(std::nullopt);
        continue;
      }
      std::string text;
      // Joins 0 to 11 pieces. Zero pieces leaves an empty text, which must come back as a text and
      // not as an absent argument.
      for (std::size_t n = next() % 12; n > 0; --n) text += pieces[next() % pieces.size()];
      args.emplace_back(std::move(text));
    }
    const std::string message = testing::call_text(round, "save_file", args);
    const std::optional<CallMessage> read = parse_call_message(message);
    ASSERT_TRUE(read && read->call) << message;
    EXPECT_EQ(read->call->args, args) << message;
    // The first line feed ends the head; later ones belong to the texts. Cutting starts just
    // behind it, so the id stays readable in each shortened message and only the call may be lost.
    // If all texts are empty or absent, this equals the message size and the loop below does not
    // run.
    const std::size_t texts_at = message.find('\n') + 1;
    for (std::size_t cut = texts_at; cut < message.size(); ++cut) {
      const std::optional<CallMessage> cut_short = parse_call_message(std::string_view(message).substr(0, cut));
      ASSERT_TRUE(cut_short) << message << " cut at " << cut;
      EXPECT_FALSE(cut_short->call) << message << " cut at " << cut;
    }
    // An ordinary character, a lone continuation byte and a NUL: the lengths must use up the
    // message exactly, whatever kind of byte is left over.
    for (const std::string& extra : {std::string("a"), std::string("\x80"), std::string(1, '\0')}) {
      const std::optional<CallMessage> longer = parse_call_message(message + extra);
      ASSERT_TRUE(longer) << message;
      EXPECT_FALSE(longer->call) << message << " with a byte added";
    }
  }
}

TEST(PageCallsTest, RepliesNameTheirCall) {
  // A successful value is already JSON and goes in as it stands, spaces included, without being
  // quoted again. An error is plain text and is turned into a JSON string.
  EXPECT_EQ(reply_message(7, {true, R"({"path": "C:\\x", "version": "0.3.0"})"}),
            R"({"zephrelReply":7,"ok":true,"value":{"path": "C:\\x", "version": "0.3.0"}})");
  EXPECT_EQ(reply_message(8, {true, "true"}), R"({"zephrelReply":8,"ok":true,"value":true})");
  struct Case {
    const char* error;
    // The expected JSON string, with its quotes. The less-than sign is escaped, so the result
    // can't close a script element or open an HTML comment, while the greater-than sign stays.
    // U+2028 and U+2029, which older JavaScript treats as line ends inside string literals, are
    // escaped too; other non-ASCII text passes unchanged.
    const char* quoted;
  } cases[] = {
      {"the page is being reloaded", R"("the page is being reloaded")"},
      {"cannot \"open\" C:\\x\n", R"("cannot \"open\" C:\\x\n")"},
      {"</script><!--", R"("\u003c/script>\u003c!--")"},
      {"a\x01\x1f"
       "b",
       R"("a\u0001\u001fb")"},
      {"line\xe2\x80\xa8"
       "sep\xe2\x80\xa9",
       R"("line\u2028sep\u2029")"},
      {"\xe6\x97\xa5\xe2\x80\x94", "\"\xe6\x97\xa5\xe2\x80\x94\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(reply_message(1, {false, c.error}),
              std::string(R"({"zephrelReply":1,"ok":false,"error":)") + c.quoted + "}")
        << c.error;
  }
}

// The transport adds the page's language; it reaches the call, and a call without one has none.
TEST(PageCallsTest, TheLanguageComesWithTheCall) {
  struct Case {
    const char* text;
    // Missing, empty and non-text languages all read as "". A language of the wrong type, such as
    // 7, does not spoil the call, unlike a wrong operation or length.
    const char* lang;
  } cases[] = {
      {"{\"id\":1,\"op\":\"info\",\"lengths\":[],\"lang\":\"ja\"}\n", "ja"},
      {"{\"id\":1,\"op\":\"info\",\"lengths\":[],\"lang\":\"en-US\"}\n", "en-US"},
      {"{\"id\":1,\"op\":\"info\",\"lengths\":[],\"lang\":\"\"}\n", ""},
      {"{\"id\":1,\"op\":\"info\",\"lengths\":[]}\n", ""},
      {"{\"id\":1,\"op\":\"info\",\"lengths\":[],\"lang\":7}\n", ""},
      // Where the transports put it: at the head's end, after the lengths.
      {"{\"id\":1,\"op\":\"open_url\",\"lengths\":[2],\"lang\":\"ja\"}\n\"}", "ja"},
  };
  for (const auto& c : cases) {
    const std::optional<CallMessage> message = parse_call_message(c.text);
    ASSERT_TRUE(message && message->call) << c.text;
    EXPECT_EQ(message->call->lang, c.lang) << c.text;
  }
}

// One method per operation of the table, with its arity, on whichever transport is given.
TEST(PageCallsTest, TheHostObjectOffersTheTableOnTheTransport) {
  const std::string script = host_object_script("(receive) => null");
  // The transport is JavaScript source for a function. It is wrapped in parentheses and called
  // with receive, so an arrow function can be passed as it is.
  EXPECT_NE(script.find("((receive) => null)(receive)"), std::string::npos);
  for (const Operation& operation : page_operations()) {
    // Looks for each table row as a name and arity pair, for instance ['info', 0] for an operation
    // of that name and arity, so a changed arity fails here as well as a missing name.
    EXPECT_NE(script.find("['" + std::string(operation.name) + "', " + std::to_string(operation.arity) + "]"),
              std::string::npos)
        << operation.name;
  }
  // Neither of these words may be left anywhere in the finished script, not even in a script
  // comment or as part of a longer upper-case name.
  EXPECT_EQ(script.find("OPERATIONS"), std::string::npos);
  EXPECT_EQ(script.find("TRANSPORT"), std::string::npos);
}

}  // namespace
}  // namespace zephrel
