// The zephrel-records tool, run as built.

#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "unit/temp_folder.h"

namespace zephrel {
namespace {

struct ToolRun {
  int status;
  std::string out;
  std::string err;
};

class RecordsTool : public ::testing::Test {
 protected:
  // Goes through the shell, with each argument in single quotes, so an argument must not contain a
  // single quote itself. Both output files are overwritten by each run and lie beside the inputs,
  // so no input may be named "out" or "err". std::system returns a wait status, from which the
  // exit code has to be extracted.
  ToolRun run(const std::vector<std::string>& args) {
    std::string command = "'" ZEPHREL_RECORDS_BIN "'";
    for (const auto& arg : args) command += " '" + arg + "'";
    command += " >'" + (folder_ / "out").string() + "' 2>'" + (folder_ / "err").string() + "'";
    const int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status)) << command;
    return {WEXITSTATUS(status), testing::read_file(folder_ / "out"), testing::read_file(folder_ / "err")};
  }

  std::string file(const std::string& name, const std::string& bytes) {
    const auto path = folder_ / name;
    testing::write_file(path, bytes);
    return path.string();
  }

  testing::TempFolder folder_;
};

// One invalid file makes the exit status 1, yet every file still gets its line, in the order
// given. The comma in [1,] is at column 17, so the missing value is reported at 18. Reasons
// without a place end without "at line".
TEST_F(RecordsTool, CheckGivesOneVerdictPerFile) {
  const std::string good = file("good.json", R"({"ls": {"a": NaN}})");
  const std::string bad = file("bad.json", "{\n  \"ls\": {\"a\": [1,]}\n}");
  const std::string bom = file("bom.json", "\xEF\xBB\xBF{\"ls\": {}}");
  const std::string no_ls = file("no_ls.json", R"({"a": {}})");
  const std::string missing = (folder_ / "missing.json").string();
  const ToolRun r = run({"check", good, bad, bom, no_ls, missing});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, good + ": valid\n" +                                          //
                       bad + ": invalid: expected a value at line 2, column 18\n" +  //
                       bom + ": invalid: begins with a byte-order mark (U+FEFF) at line 1, column 1\n" +
                       no_ls + ": invalid: member \"ls\" is missing\n" +  //
                       missing + ": invalid: cannot read the file: No such file or directory\n");
  EXPECT_EQ(r.err, "");
}

TEST_F(RecordsTool, CheckSucceedsWhenAllAreValid) {
  const ToolRun r = run({"check", file("a.json", R"({"ls": {}})"), file("b.json", " {\"ls\": {}, \"x\": 1}\n")});
  EXPECT_EQ(r.status, 0);
  // Searches for "invalid" because "valid" is contained in it and would match either verdict.
  EXPECT_EQ(r.out.find("invalid"), std::string::npos) << r.out;
}

// Numbers are written anew: 1.50 becomes 1.5 and 1E2 becomes 100.0, while the integer 10 stays. In
// JSON \/ means a plain slash, so the string is unchanged but can no longer close a script
// element.
TEST_F(RecordsTool, SeedPrintsTheSeedTextWithoutLineEnd) {
  const ToolRun r = run({"seed", file("data.json", "{\"ls\": {\"品名\": \"</script>\", \"n\": [1.50, 1E2, 10]}}\n")});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, R"({"ls": {"品名": "<\/script>", "n": [1.5, 100.0, 10]}})");
}

// Neither an array nor a missing file is an error for seed: the status stays 0.
TEST_F(RecordsTool, SeedOfNoDocumentIsNull) {
  for (const std::string& path : {file("array.json", "[]"), (folder_ / "missing.json").string()}) {
    const ToolRun r = run({"seed", path});
    EXPECT_EQ(r.status, 0) << path;
    EXPECT_EQ(r.out, "null") << path;
  }
}

TEST_F(RecordsTool, HelpAndVersionGoToStdout) {
  const ToolRun help = run({"--help"});
  EXPECT_EQ(help.status, 0);
  // rfind with position 0 can match only at the start, so this tests for a prefix.
  EXPECT_EQ(help.out.rfind("Usage: zephrel-records check FILE...\n", 0), 0u) << help.out;
  EXPECT_EQ(help.err, "");
  const ToolRun version = run({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "zephrel-records " ZEPHREL_EXPECTED_VERSION "\n");
  EXPECT_EQ(version.err, "");
}

// Status 2 keeps wrong usage apart from the 1 of an invalid file. The first entry is a call with
// no arguments at all.
TEST_F(RecordsTool, BadUsage) {
  const std::string data = file("data.json", R"({"ls": {}})");
  const std::vector<std::vector<std::string>> usages = {
      {}, {"check"}, {"seed"}, {"seed", data, data}, {"verify", data}, {"--help", data}, {"--bogus"}};
  for (const auto& args : usages) {
    const ToolRun r = run(args);
    EXPECT_EQ(r.status, 2) << ::testing::PrintToString(args);
    EXPECT_EQ(r.out, "") << ::testing::PrintToString(args);
    EXPECT_EQ(r.err.rfind("usage: zephrel-records", 0), 0u) << r.err;
  }
}

}  // namespace
}  // namespace zephrel
