// The value of an evaluated script: the part of the WebView2 shell that runs without a web view.

#include "platform/webview2/call_message.h"

#include <gtest/gtest.h>

namespace zephrel::webview2 {
namespace {

TEST(EvaluationTest, ValuesAndExceptionsOfTheWrappedScript) {
  struct Case {
    const char* json;
    bool readable;
    bool truthy;
    std::optional<std::string> text;
    std::optional<std::string> error;
  } cases[] = {
      {R"("1sready")", true, true, "ready", std::nullopt},
      {R"("0s")", true, false, "", std::nullopt},
      {R"("1n")", true, true, std::nullopt, std::nullopt},
      {R"("0n")", true, false, std::nullopt, std::nullopt},
      {R"("1s\u65e5\n")", true, true, "\xe6\x97\xa5\n", std::nullopt},
      {R"("xReferenceError: nope is not defined")", true, false, std::nullopt, "ReferenceError: nope is not defined"},
      // What ExecuteScript gives when the wrapper itself could not run.
      {"null", false, false, std::nullopt, std::nullopt},
      {R"("")", false, false, std::nullopt, std::nullopt},
      {R"("2n")", false, false, std::nullopt, std::nullopt},
      {R"("1q")", false, false, std::nullopt, std::nullopt},
      {R"("1n" 1)", false, false, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    const std::optional<EvaluationResult> result = read_evaluation(c.json);
    ASSERT_EQ(result.has_value(), c.readable) << c.json;
    if (!result) continue;
    EXPECT_EQ(result->truthy, c.truthy) << c.json;
    EXPECT_EQ(result->text, c.text) << c.json;
    EXPECT_EQ(result->error, c.error) << c.json;
  }
}

}  // namespace
}  // namespace zephrel::webview2
