/*
 * Sorts the arguments after the program name into one action, then either answers it on a stream
 * or lets start-up go on. Parsing prints nothing; the output, the notice about ignored arguments
 * included, comes from answer_command_line.
 */
#include "app/command_line.h"

#include <string_view>

#include "core/constants.h"

namespace zephrel {

CommandLine parse_command_line(std::span<const char* const> args) {
  CommandLine line;
  for (const char* arg : args) {
    const std::string_view text = arg;
    // A fresh result drops what was collected so far: `zephrel a.txt --help` prints the help and
    // no notice about a.txt.
    if (text == "--help" || text == "-h") return {CommandLineAction::kHelp, {}};
    if (text == "--version") return {CommandLineAction::kVersion, {}};
    line.ignored.emplace_back(text);
  }
  return line;
}

std::string help_text() {
  return "Usage: zephrel [--help | --version]\n"
         "\n"
         "Shows the Zephrel inventory ledger in a window of its own. Every change is\n"
         "saved to data.json in the data folder, with one backup per day (the newest 14\n"
         "are kept).\n"
         "Only one Zephrel runs at a time on a machine.\n"
         "\n"
         "Options:\n"
         "  -h, --help     print this help and exit\n"
         "      --version  print the version and exit\n"
         "\n"
         "Environment:\n"
         "  ZEPHREL_HOME      the data folder, used as given; when it is not set, the data\n"
         "                    folder is $APPDATA/Zephrel, else ~/Zephrel\n"
         "  ZEPHREL_SELFTEST  'write' or 'read': drive the page once, write\n"
         "                    selftest_<mode>.json into $ZEPHREL_HOME and exit\n"
         "\n"
         "See zephrel(1) and zephrel-records(1).\n";
}

std::string version_text() { return "zephrel " + std::string(VERSION) + "\n"; }

std::optional<int> answer_command_line(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  // A negative argc would turn into a huge size in the cast, so it counts as 0.
  const std::span<const char* const> args(argv, argc > 0 ? static_cast<std::size_t>(argc) : 0);
  // subspan(1) is undefined on an empty span, which is what an argc of 0 gives.
  const CommandLine line = parse_command_line(args.empty() ? args : args.subspan(1));
  switch (line.action) {
    case CommandLineAction::kRun:
      if (!line.ignored.empty()) {
        err << "zephrel: ignoring";
        for (const std::string& arg : line.ignored) err << " '" << arg << "'";
        err << ": Zephrel takes no arguments (see 'zephrel --help')\n";
        err.flush();
      }
      // Not 0: main exits on any status it is given, 0 included.
      return std::nullopt;
    case CommandLineAction::kHelp: out << help_text(); break;
    case CommandLineAction::kVersion: out << version_text(); break;
  }
  // Flushed before the test, so that a failed write to a full disk, say, shows in the stream's
  // state and gives status 1.
  out.flush();
  return out ? 0 : 1;
}

}  // namespace zephrel
