#pragma once

// The process environment, as UTF-8 text. Each platform reads it in its own encoding (wide text on
// Windows, where getenv would pass a Japanese folder name through the ANSI code page as "??").

#include <optional>
#include <string>

namespace zephrel::os {

// The value of the environment variable `name` (ASCII) as UTF-8 text, or nothing when it is not
// set. An empty value is given as it is; callers decide what it means.
std::optional<std::string> environment_variable(const char* name);

}  // namespace zephrel::os
