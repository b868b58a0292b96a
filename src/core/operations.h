#pragma once

// The page's operations: one table. The dispatcher looks the page's calls up in it and counts
// their arguments (dispatcher.h), and the page's host object is made from its names and arities
// (page_calls.h), so a new operation is one entry here and its method on Api.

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


}  // namespace zephrel
