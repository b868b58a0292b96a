#pragma once

// The parsed record document: a tree of JSON values that keeps what the page must get back
// unchanged through its seed (member order, exact integers, NaN and the infinities).

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace zephrel::json {

struct Value;

// A number written without fraction or exponent, held as its exact decimal text ("-12").
struct Integer {
  std::string digits;
  bool operator==(const Integer&) const = default;
};

struct Null {
  bool operator==(const Null&) const = default;
};

using Array = std::vector<Value>;
// Members in document order; a repeated name sits at its first place with its last value.
using Object = std::vector<std::pair<std::string, Value>>;

// Strings are UTF-8. An escaped lone surrogate (\uD800..\uDFFF without its partner) is held in
// the generalised UTF-8 form of its code point (three bytes ED A0 80..ED BF BF), so the seed
// writer can give it back as its escape.
//
// Copying and destroying a tree recurse once per level of nesting; the reader never builds a tree
// deeper than MAX_DEPTH (record_reader.h), which keeps that far from any thread's stack limit.
// The writer (seed_writer.h) does not recurse at all.
struct Value {
  std::variant<Null, bool, Integer, double, std::string, Array, Object> v;

  bool is_object() const { return std::holds_alternative<Object>(v); }
  const Object& object() const { return std::get<Object>(v); }
  // The member `name` of an object, or nullptr.
  const Value* find(std::string_view name) const;
};

// Makes every user of this header settle Value's own special members before std::pair<std::string,
// Value> asks about them: clang with libstdc++ otherwise stumbles on the recursive type.
inline void settle_value_type() { Value settled; }

}  // namespace zephrel::json
