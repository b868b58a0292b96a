#pragma once

// The process environment, as UTF-8 text. Each platform reads it in its own encoding (wide text on
// Windows, where getenv would pass a Japanese folder name through the ANSI code page as "??").

#include <optional>
#include <string>
#include <vector>

namespace zephrel::os {

// The value of the environment variable `name` (ASCII) as UTF-8 text, or nothing when it is not
// set. An empty value is given as it is; callers decide what it means.
std::optional<std::string> environment_variable(const char* name);

// The program's command-line arguments as UTF-8 text, the program's name first: `argv` as it is
// on POSIX; on Windows the wide command line (main's argv holds ANSI text there, and a Japanese
// file name would arrive as "??").
std::vector<std::string> command_line_arguments(int argc, char** argv);

}  // namespace zephrel::os
