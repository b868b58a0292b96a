// zephrel-records: looks at record files with the host's own reader.
//
//   zephrel-records check FILE...   one verdict line per file; exit 0 when all are valid, else 1
//   zephrel-records seed FILE       the seed text page assembly would write for FILE, no line end
//
// Bad usage prints the usage line to stderr and exits 2.

#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>

#include "core/record_reader.h"

namespace {

constexpr std::string_view kUsage = "usage: zephrel-records check FILE... | zephrel-records seed FILE\n";

int usage() {
  std::cerr << kUsage;
  return 2;
}

std::string describe(const zephrel::ParseError& error) {
  if (error.line == 0) return error.message;
  return error.message + " at line " + std::to_string(error.line) + ", column " + std::to_string(error.column);
}

int check(int argc, char** argv) {
  bool all_valid = true;
  for (int i = 2; i < argc; ++i) {
    zephrel::ParseError error;
    if (zephrel::check_record_file(argv[i], &error)) {
      std::cout << argv[i] << ": valid\n";
    } else {
      all_valid = false;
      std::cout << argv[i] << ": invalid: " << describe(error) << '\n';
    }
  }
  return all_valid ? 0 : 1;
}

int seed(const char* path) {
  std::string text;
  zephrel::append_seed_of_file(text, path);
  std::cout.write(text.data(), static_cast<std::streamsize>(text.size()));
  std::cout.flush();
  return std::cout ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const std::string_view command = argv[1];
  if (command == "check" && argc >= 3) return check(argc, argv);
  if (command == "seed" && argc == 3) return seed(argv[2]);
  return usage();
}
