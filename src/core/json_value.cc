#include "core/json_value.h"

namespace zephrel::json {

const Value* Value::find(std::string_view name) const {
  const auto* members = std::get_if<Object>(&v);
  if (members == nullptr) return nullptr;
  // Names are unique within an Object (the reader merges repeats), so the first match is the one.
  for (const auto& [key, value] : *members) {
    if (key == name) return &value;
  }
  return nullptr;
}

}  // namespace zephrel::json
