// zephrel-records: looks at record files with the host's own reader.
//
//   zephrel-records check FILE...   one verdict line per file; exit 0 when all are valid, else 1
//   zephrel-records seed FILE       the seed text page assembly would write for FILE, no line end
//   zephrel-records --help | --version
//
// Bad usage prints the usage line to stderr and exits 2.

#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "core/constants.h"
#include "core/environment.h"
#include "core/path_text.h"
#include "core/record_reader.h"

namespace {

constexpr std::string_view USAGE = "usage: zephrel-records check FILE... | zephrel-records seed FILE\n";

constexpr std::string_view HELP =
    "Usage: zephrel-records check FILE...\n"
    "       zephrel-records seed FILE\n"
    "       zephrel-records --help | --version\n"
    "\n"
    "Looks at Zephrel record files (data.json and its backups) with the program's own reader.\n"
    "\n"
    "  check FILE...  one line per file, \"FILE: valid\" or \"FILE: invalid: REASON\";\n"
    "                 exit status 0 when every file is valid, else 1\n"
    "  seed FILE      the seed text that Zephrel would hand its page for FILE (null when FILE\n"
    "                 holds no valid record document), without a line end\n"
    "\n"
    "Exit status 2 for bad usage. See zephrel-records(1).\n";

int usage() {
  std::cerr << USAGE;
  return 2;
}

std::string describe(const zephrel::ParseError& error) {
  if (error.line == 0) return error.message;
  return error.message + " at line " + std::to_string(error.line) + ", column " + std::to_string(error.column);
}

int check(const std::vector<std::string>& args) {
  bool all_valid = true;
  for (std::size_t i = 2; i < args.size(); ++i) {
    zephrel::ParseError error;
    if (zephrel::check_record_file(zephrel::path_from_utf8(args[i]), &error)) {
      std::cout << args[i] << ": valid\n";
    } else {
      all_valid = false;
      std::cout << args[i] << ": invalid: " << describe(error) << '\n';
    }
  }
  return all_valid ? 0 : 1;
}

int seed(const std::string& path) {
  std::string text;
  try {
    zephrel::append_seed_of_file(text, zephrel::path_from_utf8(path));
  } catch (const std::filesystem::filesystem_error& error) {
    // There but unreadable: no seed at all, rather than the "null" of a file that reads as nothing.
    std::cerr << path << ": cannot read: " << error.code().message() << "\n";
    return 1;
  }
  std::cout.write(text.data(), static_cast<std::streamsize>(text.size()));
  std::cout.flush();
  return std::cout ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // File names as UTF-8 text, whatever the platform hands main.
  const std::vector<std::string> args = zephrel::os::command_line_arguments(argc, argv);
  if (args.size() < 2) return usage();
  const std::string_view command = args[1];
  if (args.size() == 2 && (command == "--help" || command == "-h")) {
    std::cout << HELP << std::flush;
    return std::cout ? 0 : 1;
  }
  if (args.size() == 2 && command == "--version") {
    std::cout << "zephrel-records " << zephrel::VERSION << '\n' << std::flush;
    return std::cout ? 0 : 1;
  }
  if (command == "check" && args.size() >= 3) return check(args);
  if (command == "seed" && args.size() == 3) return seed(args[2]);
  return usage();
}
