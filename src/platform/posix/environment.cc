// The process environment on POSIX systems, where its bytes are taken as UTF-8 as they are.

#include "core/environment.h"

#include <cstdlib>

namespace zephrel::os {

std::optional<std::string> environment_variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::vector<std::string> command_line_arguments(int argc, char** argv) { return {argv, argv + argc}; }

}  // namespace zephrel::os
