/*
 * Checks how the program's arguments are read and answered. Parsing turns them into an action and
 * a list of ignored words; answering writes the text for that action and returns an exit status,
 * or no status when the program should go on and start. The tests pass string streams in place of
 * the standard ones, so text and status can be compared exactly.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace zephrel {
namespace {

TEST(CommandLineTest, HelpOrVersionDecidesAndEverythingElseIsIgnored) {
  using Ignored = std::vector<std::string>;
  struct Case {
    std::vector<const char*> args;
    CommandLineAction action;
    Ignored ignored;
  } cases[] = {
      {{}, CommandLineAction::kRun, {}},
      {{"--help"}, CommandLineAction::kHelp, {}},
      {{"-h"}, CommandLineAction::kHelp, {}},
      {{"--version"}, CommandLineAction::kVersion, {}},
      {{"--version", "--help"}, CommandLineAction::kVersion, {}},
      {{"--help", "extra"}, CommandLineAction::kHelp, {}},
      {{"data.json", "--help"}, CommandLineAction::kHelp, {}},
      {{"--verbose"}, CommandLineAction::kRun, {"--verbose"}},
      {{"--help=all"}, CommandLineAction::kRun, {"--help=all"}},
      {{"-", "--"}, CommandLineAction::kRun, {"-", "--"}},
      {{"/home/u/在庫.json", ""}, CommandLineAction::kRun, {"/home/u/在庫.json", ""}},
  };
  for (const auto& c : cases) {
    const CommandLine line = parse_command_line(c.args);
    const std::string shown = ::testing::PrintToString(c.args);
    EXPECT_EQ(line.action, c.action) << shown;
    EXPECT_EQ(line.ignored, c.ignored) << shown;
  }
}

struct Answer {
  // No value means that the program should start; a number is the status to exit with.
  std::optional<int> status;
  std::string out;
  std::string err;
};

Answer answer(std::vector<const char*> args) {
  // answer_command_line expects the program's name first, as main receives it, while
  // parse_command_line above is given the arguments without it.
  args.insert(args.begin(), "/usr/bin/any-name");
  std::ostringstream out;
  std::ostringstream err;
  const std::optional<int> status = answer_command_line(static_cast<int>(args.size()), args.data(), out, err);
  return {status, out.str(), err.str()};
}

TEST(CommandLineTest, AnswersGoToTheirStreamsWithTheirStatus) {
  const Answer run = answer({});
  EXPECT_EQ(run.status, std::nullopt);
  // An ordinary start prints nothing on either stream.
  EXPECT_EQ(run.out + run.err, "");

  const Answer help = answer({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out, help_text());
  EXPECT_EQ(help.err, "");

  const Answer version = answer({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "zephrel " ZEPHREL_EXPECTED_VERSION "\n");
  EXPECT_EQ(version.err, "");

  // A launcher that hands over a file gets a program that starts, and a word why the file is not
  // opened.
  const Answer other = answer({"--nope", "ledger.json"});
  EXPECT_EQ(other.status, std::nullopt);
  EXPECT_EQ(other.out, "");
  // Each ignored word is quoted on its own, and the notice goes to the error stream while the
  // program still starts.
  EXPECT_EQ(other.err, "zephrel: ignoring '--nope' 'ledger.json': Zephrel takes no arguments (see 'zephrel --help')\n");
}

TEST(CommandLineTest, NoArgumentsAtAllStartsTheProgram) {
  // A program started with an empty argv (no program name) still starts.
  std::ostringstream out;
  std::ostringstream err;
  // The null array must not be read when the count is 0.
  EXPECT_EQ(answer_command_line(0, nullptr, out, err), std::nullopt);
}

TEST(CommandLineTest, AnOutputThatCannotBeWrittenFails) {
  // As "zephrel --help > /dev/full": the text did not arrive, so the status says so.
  std::ostream broken(nullptr);
  std::ostringstream err;
  const char* args[] = {"zephrel", "--version"};
  // A stream without a buffer is bad from the start, so the version text is lost and the status is
  // 1 instead of 0.
  EXPECT_EQ(answer_command_line(2, args, broken, err), 1);
}

TEST(CommandLineTest, HelpTextFitsATerminal) {
  std::istringstream lines(help_text());
  // size() counts bytes, so a character outside ASCII would take up more than one of the 80; the
  // line break is not counted, as getline removes it.
  for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80u) << line;
  EXPECT_EQ(help_text().back(), '\n');
}

}  // namespace
}  // namespace zephrel
