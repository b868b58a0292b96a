// The page's calls and the host's replies as text, as every transport carries them.

#include "core/page_calls.h"

#include <gtest/gtest.h>

#include "core/operations.h"

namespace zephrel {
namespace {

TEST(PageCallsTest, CallsAsTheHostObjectWritesThem) {
  struct Case {
    const char* text;
    std::uint64_t id;
    const char* op;
    std::vector<TextArg> args;
  } cases[] = {
      {R"({"id":1,"op":"info","args":[]})", 1, "info", {}},
      {R"({"id":42,"op":"save_file","args":["a.csv",null]})", 42, "save_file", {"a.csv", std::nullopt}},
      {R"( { "id" : 7 , "op" : "open_url" , "args" : [ "x" ] } )", 7, "open_url", {"x"}},
      {R"({"id":3,"op":"write_data","args":["{\"ls\":{}}\n\t\\\/"]})", 3, "write_data", {"{\"ls\":{}}\n\t\\/"}},
      {R"({"id":4,"op":"write_data","args":["\u00e9\u5728\ud83d\ude00"]})",
       4,
       "write_data",
       {"\xc3\xa9\xe5\x9c\xa8\xf0\x9f\x98\x80"}},
      // A lone surrogate cannot be UTF-8; it becomes U+FFFD and the rest stays.
      {R"({"id":5,"op":"write_data","args":["a\ud800b","\udc00"]})",
       5,
       "write_data",
       {"a\xef\xbf\xbd"
        "b",
        "\xef\xbf\xbd"}},
      // Extra or missing arguments pass as sent: the dispatcher counts them.
      {R"({"id":6,"op":"info","args":[null,null,"z"]})", 6, "info", {std::nullopt, std::nullopt, "z"}},
      {R"({"id":18446744073709551615,"op":"Info","args":[]})", 18446744073709551615u, "Info", {}},
  };
  for (const auto& c : cases) {
    const std::optional<CallMessage> message = parse_call_message(c.text);
    ASSERT_TRUE(message) << c.text;
    EXPECT_EQ(message->id, c.id) << c.text;
    ASSERT_TRUE(message->call) << c.text;
    EXPECT_EQ(message->call->op, c.op) << c.text;
    EXPECT_EQ(message->call->args, c.args) << c.text;
  }
}

TEST(PageCallsTest, MalformedCallsAreAnsweredOnlyWhenTheyCarryAnId) {
  // No usable id: no reply can reach anybody.
  for (const char* text :
       {"", "null", "[]", R"({"op":"info","args":[]})", R"({"id":-1,"op":"info","args":[]})",
        R"({"id":"1","op":"info","args":[]})", R"({"id":18446744073709551616,"op":"info","args":[]})"}) {
    EXPECT_FALSE(parse_call_message(text)) << text;
  }
  // An id, but no call: answered as a malformed call.
  for (const char* text : {R"({"id":9})", R"({"id":9,"op":1,"args":[]})", R"({"id":9,"op":"info","args":[1]})",
                           R"({"id":9,"op":"info","args":[true]})", R"({"id":9,"op":"info","args":{}})",
                           R"({"id":9,"op":"info","args":["a",]})", R"({"id":9,"op":"info","args":[]} x)",
                           R"({"id":9,"op":"in\qfo","args":[]})", "{\"id\":9,\"op\":\"in\x01\",\"args\":[]}",
                           R"({"id":9,"op":"info","args":["\u12"]})", R"({"id":9,"op":"info","args":["open)"}) {
    const std::optional<CallMessage> message = parse_call_message(text);
    ASSERT_TRUE(message) << text;
    EXPECT_EQ(message->id, 9u) << text;
    EXPECT_FALSE(message->call) << text;
  }
}

TEST(PageCallsTest, RepliesNameTheirCall) {
  EXPECT_EQ(reply_message(7, {true, R"({"path": "C:\\x", "version": "0.3.0"})"}),
            R"({"zephrelReply":7,"ok":true,"value":{"path": "C:\\x", "version": "0.3.0"}})");
  EXPECT_EQ(reply_message(8, {true, "true"}), R"({"zephrelReply":8,"ok":true,"value":true})");
  struct Case {
    const char* error;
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
    const char* lang;
  } cases[] = {
      {R"({"id":1,"op":"info","args":[],"lang":"ja"})", "ja"},
      {R"({"id":1,"op":"info","args":[],"lang":"en-US"})", "en-US"},
      {R"({"id":1,"op":"info","args":[],"lang":""})", ""},
      {R"({"id":1,"op":"info","args":[]})", ""},
      {R"({"id":1,"op":"info","args":[],"lang":7})", ""},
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
  EXPECT_NE(script.find("((receive) => null)(receive)"), std::string::npos);
  for (const Operation& operation : page_operations()) {
    EXPECT_NE(script.find("['" + std::string(operation.name) + "', " + std::to_string(operation.arity) + "]"),
              std::string::npos)
        << operation.name;
  }
  EXPECT_EQ(script.find("OPERATIONS"), std::string::npos);
  EXPECT_EQ(script.find("TRANSPORT"), std::string::npos);
}

}  // namespace
}  // namespace zephrel
