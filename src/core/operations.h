#pragma once

// The page's operations: one table. The dispatcher runs the page's calls through it
// (run_operation), and the shell makes the page's host object from its names and arities, so a new
// operation is one entry here and its method on Api.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/call_handler.h"

namespace zephrel {

class Api;

struct Operation {
  std::string_view name;
  std::size_t arity;  // the page passes exactly this many arguments
  // Runs the operation with arguments already counted; gives its result as JSON text and throws
  // what the operation throws.
  std::string (*run)(Api& api, const std::vector<TextArg>& args);
};

// The operations in the order the page knows them.
std::span<const Operation> page_operations();

// The operation called `name` (exactly, case counted), or nullptr.
const Operation* find_operation(std::string_view name);

// Runs the operation named `op` on `api` with `args` as the page sent them and gives its result as
// JSON text. Throws std::invalid_argument for an unknown name or a missing or extra argument, and
// passes on whatever the operation throws.
std::string run_operation(Api& api, std::string_view op, const std::vector<TextArg>& args);

}  // namespace zephrel
